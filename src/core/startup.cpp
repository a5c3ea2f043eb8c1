#include "core/startup.h"

#include <opus/opus.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "amp/alarms.h"
#include "amp/link.h"
#include "config/bandcfg.h"
#include "config/save.h"
#include "config/setup.h"
#include "core/globals.h"
#include "core/init.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/threads.h"
#include "core/works.h"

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

// Sleeps `ms` unless a stop signal comes first; returns whether the run goes on.
bool Sleep(works* w, long ms) {
    const sigset_t set = StopSignals();
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (w->Run) {
        int sig = sigtimedwait(&set, nullptr, &ts);
        if (sig == SIGTERM || sig == SIGINT) {
            w->Run = 0;
            break;
        }
        if (sig < 0 && errno == EINTR) continue;
        break;
    }
    return w->Run != 0;
}

// Buffers that live for the whole run and are reached through the record.
struct MainFrame {
    SetupRecord setup;
    int32_t arrays[3][6]{};
    uint8_t specParams[20]{};
    uint32_t specSamples[2][1024]{};
};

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
        w->decoder = nullptr;
        w->AudioCompress = 0;
    }
}

void LoadConfiguration(works* w) {
    RemoveStaleSaveFiles();
    ReadConfigFile(w);
    VerifyTemperature(w);
    InitMicroCmd(w);
    for (int curve = 0; curve < 3; ++curve) ReadVentolaFile(w, curve);
    readSetup(w);
    // The alarm texts are needed as soon as the link runs, before the menus exist.
    InitTabErrori(w);
    w->IdxBanda = -1;
    Trace("ModeWorkIdx %i \n", int(w->ModeWorkIdx));
}

void StartRemotePaths(works* w) {
    SetupRecord* s = w->setup;
    if (!(IsOn(s->EnableWrite) || IsOn(s->EnableRead) || IsOn(s->EnableCAT) || IsOn(s->EnableFFT)))
        return;
    ExitThreadRemote(w);
    if (!Sleep(w, 2000)) return;
    StartThreadCommRemote(w);
    if (!Sleep(w, 2000)) return;
    w->RemoteOn = 1;
}

// From the first panel command to the running state; stops early when the run flag drops.
void StartThreads(works* w) {
    if (!Sleep(w, 1000)) return;
    PostTinyCmd(w, 0xC5);
    StartThreadLinear(w);
    if (!Sleep(w, 1000)) return;
    waitVYN = 10;
    w->TempoUltimoTasto = time(nullptr);
    startInitThread = 1;
    thInit = std::thread(LoadThread, w);
    Sleep(w, (waitVYN + 1) * 1000L);
    startInitThread = 0;
    if (!w->Run) return;
    StartThreadLANinfo(w);
    SetupOpus(w);
    StartThreadSoket(w);
    StartThreadVYN(w);
    StartRemotePaths(w);
    StartThreadCATserial(w);
}

void JoinIfStarted(std::thread& t, const char* logLine) {
    if (!t.joinable()) return;
    t.join();
    if (logLine) LogInfo("%s", logLine);
}

void Shutdown(works* w) {
    Trace("Close..\n");
    LogInfo("Communicator operations end");
    JoinIfStarted(thrKey, "Communicator joined Key end");
    JoinIfStarted(thrFFT, "Communicator joined FFT end");
    JoinIfStarted(thrLeggi, nullptr);
    JoinIfStarted(thrScrivi, nullptr);
    JoinIfStarted(thrWsock, "Communicator joined Wsocket end");
    JoinIfStarted(thrCat, "Communicator joined Cat end");
    JoinIfStarted(thrCatSer, "Communicator joined CatSerial end");
    JoinIfStarted(thrSer, "Communicator joined Serial end");
    JoinIfStarted(thrLin, "Communicator joined Linear end");
    JoinIfStarted(thrTime, "Communicator joined Time end");
    JoinIfStarted(thrGPIO, "Communicator joined GPIO end");
    JoinIfStarted(thInit, nullptr);
    if (w->AudioCompress > 0) {
        if (w->encoder) opus_encoder_destroy(w->encoder);
        if (w->decoder) opus_decoder_destroy(w->decoder);
        w->encoder = nullptr;
        w->decoder = nullptr;
    }
    FreeConfigTables(w);
    Trace("Closed!\n");
}
}  // namespace

int RunController() {
    sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (!PlatformInit()) {
        Trace("KARVEL_PLATFORM must be \"board\" or \"sim\"\n");
        return 2;
    }
    LogOpen(CurrentPlatform() == PlatformKind::Sim);
    auto frame = std::make_unique<MainFrame>();
    Trace("START Main ----------------------------------------------------------------\n");
    Trace("KARVEL version %s\n", kVersion);
    LogInfo("KARVEL version %s", kVersion);

    auto w = std::make_unique<works>();
    snprintf(w->Version, sizeof w->Version, "%s", kVersion);
    w->StatoResetMicro = 0;
    w->LoadDone = 0;
    w->setup = &frame->setup;
    for (int i = 0; i < 3; ++i) w->trxArrays[i] = frame->arrays[i];
    w->specParams = frame->specParams;
    w->specSamples[0] = frame->specSamples[0];
    w->specSamples[1] = frame->specSamples[1];

    InitGlobalVar(w.get());
    CntIP = CntNetMask = CntDNS = CntGateway = 3;
    LoadConfiguration(w.get());
    Trace("KARVEL platform %s, root %s\n", PlatformName(), KarvelRoot().c_str());

    StartThreads(w.get());
    while (Sleep(w.get(), 1000)) {
    }
    w->Run = 0;
    Shutdown(w.get());
    return 0;
}
