#include "core/startup.h"

#include <opus/opus.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "amp/alarms.h"
#include "amp/link.h"
#include "config/bandcfg.h"
#include "config/banks.h"
#include "config/filters.h"
#include "config/network.h"
#include "config/save.h"
#include "config/setup.h"
#include "core/init.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/threads.h"
#include "core/wake.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "display/ttf.h"
#include "trx/cat_bridge.h"
#include "trx/extio.h"
#include "trx/ser_params.h"
#include "ui/edit_remote.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/plot.h"
#include "ui/screens.h"
#include "ui/timer.h"

namespace {
constexpr const char* kVersion = "01.007";

// SIGTERM and SIGINT are blocked in every thread and taken here, so the run
// flag drops in an orderly way and main's sleeps end as soon as one arrives.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// True once a stop signal has come: the run ends.
bool StopSignalTaken(works* w) {
    const sigset_t set = StopSignals();
    const timespec now{0, 0};
    int sig;
    while ((sig = sigtimedwait(&set, nullptr, &now)) < 0 && errno == EINTR) {
    }
    if (sig != SIGTERM && sig != SIGINT) return false;
    w->Run = 0;
    return true;
}

// Main's pause, which a stop signal ends as well; true while the run goes on.
bool MainPause(works* w, int ms) {
    return Pause(w, ms, [w] { return StopSignalTaken(w); });
}

// Buffers that live for the whole run and are reached through the record.
struct MainFrame {
    SetupRecord setup;
    int32_t arrays[3][6]{};
    uint8_t specParams[20]{};
    uint32_t specSamples[2][1024]{};
};

void LoadConfiguration(works* w) {
    RemoveStaleSaveFiles();
    ReadConfigFile(w);
    VerifyTemperature(w);
    LoadNameKARVEL(w);
    InitMicroCmd(w);
    for (int curve = 0; curve < 3; ++curve) ReadVentolaFile(w, curve);
    LoadTabFiltri(w);
    readSetup(w);
    // The alarm texts are needed as soon as anything can raise an alarm,
    // long before the menus exist.
    InitTabErrori(w);
    InitGrid(w);
    LoadAllBankTable(w, w->NumBanco);
    w->IdxBanda = -1;
    Trace("ModeWorkIdx %i \n", int(w->ModeWorkIdx));
}

// Loads a full-screen picture and shows it at once, with a line of text from
// x when one is given; nothing without a screen.
void ShowPicture(works* w, const char* name, const char* text, int x) {
    if (!w->fb) return;
    DrawLock lock(w);
    snprintf(w->ImgName, sizeof w->ImgName, "%s", name);
    getPng(w, 1);
    fbSetBack(w->fb);
    if (text) {
        // A line that would run off the right edge is moved left to end
        // inside the screen, since the rest would wrap onto its left edge.
        constexpr int kFont = 9, kMargin = 10;
        const int room = int(w->fb->width) - kMargin - getStringSpace(kFont, text);
        putString(kFont, std::max(0, std::min(x, room)), 400, text, 255, 255, 255, w->fb, 0, 0, 0, 0);
    }
    fbRealize(w->fb);
}

// The screen the display loop takes over: background, menus, button bar.
void PrepareWorkScreen(works* w) {
    ShowPicture(w, "statusB", nullptr, 0);
    SerParams trx;
    getParameters(&trx, w);
    LoadButtons(w, trx);
}

// The splash: the countdown thread draws it while main waits. Without that
// thread main still waits the splash out and tells the fan logic it is over.
void RunSplash(works* w) {
    w->waitVYN = 10;
    w->TempoUltimoTasto = time(nullptr);
    ShowPicture(w, w->eeModel == '1' ? "start120" : "start", nullptr, 0);
    w->startInitThread = 1;
    const bool counting = LaunchThread(w->threads.thInit, "LoadThread", LoadThread, w);
    MainPause(w, (w->waitVYN + 1) * 1000);
    InitMenuNova(w);
    w->startInitThread = 0;
    if (!counting) w->LoadDone = 1;
}

// From the panel thread and its first command to the running state; stops
// early when the run flag drops.
void StartThreads(works* w) {
    // The menu model is complete and the operating screen drawn before the
    // buttons come alive: the display loop wakes them after its first pass.
    w->KeysAsleep = 1;
    StartThreadGPIO(w);
    if (!MainPause(w, 1000)) return;
    PostTinyCmd(w, 0xC5);
    StartThreadLinear(w);
    if (!MainPause(w, 1000)) return;
    RunSplash(w);
    if (!w->Run) return;
    StartThreadLANinfo(w);
    StartThreadAggFW(w);
    PrepareWorkScreen(w);
    SetupOpus(w);
    StartThreadKeyb(w);
    StartThreadSoket(w);
    StartThreadVYN(w);
    StartRemotePaths(w);
    StartThreadCATserial(w);
    // No run of the serial CAT link started with the program: any later one starts at run time.
    if (!IsOn(w->setup->EnableCatSerial)) w->CatSerialAtStart = 0;
    const bool drawing = IsOn(w->setup->EnableTime) && LaunchThread(w->threads.thrTime, "timer", timer, w);
    if (!drawing && w->KeysAsleep.exchange(0)) Trace("Front panel keys on\n");
}

void JoinIfStarted(works* w, std::thread& handle, const char* logLine) {
    std::thread t = TakeThread(w, handle);
    if (!t.joinable()) return;
    t.join();
    if (logLine) LogInfo("%s", logLine);
}

// The closing message, shown for 2 s; another stop signal ends the wait early.
void ShowClosing(works* w) {
    if (!w->fb) return;
    ShowPicture(w, "start", "Error! Close Program! Restart hw.", 330);
    const sigset_t set = StopSignals();
    timespec ts{2, 0};
    while (sigtimedwait(&set, nullptr, &ts) < 0 && errno == EINTR) {
    }
}

void Shutdown(works* w) {
    Trace("Close..\n");
    // A board command that hangs must not hold a thread that is joined below.
    EndCommands();
    ShowClosing(w);
    LogInfo("Communicator operations end");
    ThreadSet& t = w->threads;
    JoinIfStarted(w, t.thrKey, "Communicator joined Key end");
    JoinIfStarted(w, t.thrFFT, "Communicator joined FFT end");
    JoinIfStarted(w, t.thrLeggi, nullptr);
    JoinIfStarted(w, t.thrScrivi, nullptr);
    JoinIfStarted(w, t.thrWsock, "Communicator joined Wsocket end");
    JoinIfStarted(w, t.thrCat, "Communicator joined Cat end");
    JoinIfStarted(w, t.thrCatSer, "Communicator joined CatSerial end");
    JoinIfStarted(w, t.thrSer, "Communicator joined Serial end");
    JoinIfStarted(w, t.thrLin, "Communicator joined Linear end");
    JoinIfStarted(w, t.thrTime, "Communicator joined Time end");
    JoinIfStarted(w, t.thrGPIO, "Communicator joined GPIO end");
    JoinIfStarted(w, t.thInit, nullptr);
    JoinIfStarted(w, t.thDebug, nullptr);
    JoinIfStarted(w, t.thAggFw, nullptr);
    if (w->encoder) opus_encoder_destroy(w->encoder);
    if (w->decoder) opus_decoder_destroy(w->decoder);
    w->encoder = nullptr;
    w->decoder = nullptr;
    OnSaveFailure(nullptr);
    FreeConfigTables(w);
    fbRelease(w->fb);
    w->fb = nullptr;
    Trace("Closed!\n");
}
}  // namespace

void SetupOpus(works* w) {
    if (w->AudioCompress <= 0) return;
    int err = 0;
    w->encoder = opus_encoder_create(w->AudioRate, 2, OPUS_APPLICATION_AUDIO, &err);
    if (err != OPUS_OK || !w->encoder) {
        LogError("failed to create an encoder: %s", opus_strerror(err));
        w->encoder = nullptr;
        w->AudioCompress = 0;
        return;
    }
    err = opus_encoder_ctl(w->encoder, OPUS_SET_BITRATE(int(w->AudioCompress)));
    if (err != OPUS_OK) {
        LogError("failed to set bitrate: %s", opus_strerror(err));
        opus_encoder_destroy(w->encoder);
        w->encoder = nullptr;
        w->AudioCompress = 0;
        return;
    }
    w->decoder = opus_decoder_create(w->AudioRate, 2, &err);
    if (err != OPUS_OK || !w->decoder) {
        LogError("failed to create decoder: %s", opus_strerror(err));
        // Audio now travels raw both ways: nothing uses the encoder again.
        opus_encoder_destroy(w->encoder);
        w->encoder = nullptr;
        w->decoder = nullptr;
        w->AudioCompress = 0;
    }
}

void StartRemotePaths(works* w) {
    SetupRecord* s = w->setup;
    if (!(IsOn(s->EnableWrite) || IsOn(s->EnableRead) || IsOn(s->EnableCAT) || IsOn(s->EnableFFT))) return;
    ExitThreadRemote(w);
    if (!MainPause(w, 2000)) return;
    StartThreadCommRemote(w);
    if (!MainPause(w, 2000)) return;
    w->RemoteOn = 1;
}

int RunController(std::initializer_list<const Platform*> built) {
    sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const Platform* platform = ChoosePlatform(built);
    if (!platform) return 2;
    LogOpen(platform->mirrorLog);
    auto frame = std::make_unique<MainFrame>();
    Trace("START Main ----------------------------------------------------------------\n");
    Trace("KARVEL version %s\n", kVersion);
    LogInfo("KARVEL version %s", kVersion);

    FrameBuffer* fb = fbInit();
    if (!fb) LogError("No screen: the controller runs without a display");

    auto w = std::make_unique<works>();
    snprintf(w->Version, sizeof w->Version, "%s", kVersion);
    w->fb = fb;
    w->StatoResetMicro = 0;
    w->LoadDone = 0;
    w->setup = &frame->setup;
    for (int i = 0; i < 3; ++i) w->trxArrays[i] = frame->arrays[i];
    w->specParams = frame->specParams;
    w->specSamples[0] = frame->specSamples[0];
    w->specSamples[1] = frame->specSamples[1];

    InitGlobalVar(w.get());
    w->CntIP = w->CntNetMask = w->CntDNS = w->CntGateway = 3;
    LoadConfiguration(w.get());
    ReadLanParam(w.get());
    LoadFonts();
    SetRemoteProbe(w.get(), Find_Remote_Settings);
    ShowSaveFailures(w.get());
    Trace("KARVEL platform %s, root %s\n", platform->name, KarvelRoot().c_str());

    StartThreads(w.get());
    while (MainPause(w.get(), 1000)) {
    }
    w->Run = 0;
    Shutdown(w.get());
    return 0;
}
