// Microseconds per frame of the display loop as it runs in use: a full pass
// of the main screen in each view (the spectrum views with a live trace), of
// the status page, the settings list and the memory table, with the meters
// and readouts moving and the clock going on, one pass every 40 ms with the
// caches cold in between. Beside them, the two whole-buffer copies,
// background to back buffer and back buffer to screen, that a pass made
// before it tracked what it changed, timed in the same conditions.
//
// The backgrounds come from the build directory, the fonts from the
// installed font packages, the board's temperature command from the
// simulation root.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "config/banks.h"
#include "core/init.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "display/ttf.h"
#include "support/fonts.h"
#include "support/panel_state.h"
#include "support/sim_root.h"
#include "ui/menu.h"
#include "ui/plot.h"
#include "ui/screens.h"
#include "ui/timer.h"

namespace {

// A screen in memory, 800 x 480 at 4 bytes per pixel.
struct MemScreen {
    std::vector<uint8_t> screen, back, background;
    FrameBuffer fb{};
    MemScreen() : screen(800 * 480 * 4), back(screen.size()), background(screen.size()) {
        fb = {800, 480, uint32_t(screen.size()), 800 * 4, 4, screen.data(), back.data(), background.data()};
        // As the controller's own screen has it.
        fbTrackChanges(&fb, true);
    }
    ~MemScreen() { fbTrackChanges(&fb, false); }
};

struct Panel {
    TempRoot root;
    std::unique_ptr<works> w = std::make_unique<works>();
    SetupRecord setup;
    MemScreen mem;
    PassClock clock;
    time_t wall0 = 0;

    Panel() {
        // The board commands a pass runs (the temperatures, once a second).
        CopySimFiles(root, {"usr/local/bin"});
        if (!PlaceFonts(root)) std::fprintf(stderr, "karvel_bench: an installed font is missing\n");
        if (chdir(KARVEL_ART_DIR) != 0) std::perror("chdir " KARVEL_ART_DIR);
        LoadFonts();
        InitGrid(w.get());
        w->setup = &setup;
        InitGlobalVar(w.get());
        w->fb = &mem.fb;
        SetQuietCarrier40m(w.get());
        w->RefreshImg = 0;
        snprintf(w->NomeKarvel, sizeof w->NomeKarvel, "KARVEL");
        InitTabAntenna(w.get(), 0);
        InitMenuNova(w.get());
        // The pass clock is the bench's: 40 ms a pass, the wall clock with it.
        clock.fixed = true;
        wall0 = clock.wall = time(nullptr);
    }
    // The next pass, 40 ms on.
    void Tick() {
        clock.monoUs += 40000;
        clock.wall = wall0 + time_t(clock.monoUs / 1000000);
        // No screen saver within a run.
        w->TempoUltimoTasto = clock.wall;
    }
    void Show(int view, int state, uint8_t flags = 0, const char* picture = nullptr) {
        w->ViewType = view;
        w->ViewFlags = 0;
        w->MenuState = kStateMain;
        SetWorkImg(w.get());
        // The EXT IO link already runs (VYN interface): the status page starts no thread.
        w->setup->EnableSerial = '1';
        w->ViewFlags = flags;
        w->MenuState = state;
        w->MenuRow = 0;
        w->AntRow = 3;
        if (!picture) return;
        DrawLock lock(w.get());
        snprintf(w->ImgName, sizeof w->ImgName, "%s", picture);
        getPng(w.get(), 1);
        fbSetBack(w->fb);
    }
    // A noise floor near -110 dBm with a carrier at +20 kHz, as the
    // transceiver's spectrum would bring it; pass n moves the noise.
    void Trace(int n) {
        std::lock_guard<std::mutex> lock(w->serMut);
        for (int i = 0; i < kSpectrumPoints; ++i)
            w->extio.plot[i] =
                float(-110 + 6 * std::sin(i * 0.37 + n * 1.3) + 40 * std::exp(-std::pow((i - 534) / 3.0, 2)));
        w->extio.plotSeen = true;
    }
    // What the status replies since the last pass brought: a carrier whose
    // power swings, as speech gives it, and the readings that go with it.
    void Move(int n) {
        const double t = n * 0.04;
        w->PwrFwd = float(35 + 20 * std::sin(t * 3.1));
        w->PwrPeak = float(w->PwrFwd + 4);
        w->PwrRefl = float(2 + 1.5 * std::sin(t * 2.3));
        w->PwrIn = float(1.5 + std::sin(t * 1.7));
        w->SWR = float(1.6 + 0.4 * std::sin(t * 2.9));
        w->Corrente = float(2400 + 600 * std::sin(t * 3.1));
        w->Temperatura1 = float(38 + 0.1 * n / 25);
        w->Temperatura2 = float(41 + 0.1 * n / 25);
        w->VadcAmp = uint8_t(160 + n % 5);
    }
};

Panel& ThePanel() {
    static Panel p;
    return p;
}

struct Page {
    const char* name;
    int view, state;
    uint8_t flags;
    const char* picture;
};

const Page kPages[] = {
    {"view 1", 1, kStateMain, 0, nullptr},
    {"view 2", 2, kStateMain, 0, nullptr},
    {"view 3", 3, kStateMain, 0, nullptr},
    {"view 4 (trace)", 4, kStateMain, 0, nullptr},
    {"view 5 (trace)", 5, kStateMain, 0, nullptr},
    {"status page", 1, kStateStatus, kViewStatus, "status"},
    {"settings list", 1, kStateMenu, 0, nullptr},
    {"memory table", 1, kStateMemoryTable, kViewMemoryTable, "statusB"},
};

// CPU time of this thread, in microseconds: other processes on the machine
// do not count.
double ThreadUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Writing this much leaves nothing of a pass in the caches (the last level
// here is 32 MB): between two passes the loop sleeps 40 ms, and the rest of
// the machine runs meanwhile.
void ColdCaches() {
    static std::vector<uint8_t> sweep(48u << 20);
    static uint8_t value = 0;
    std::memset(sweep.data(), ++value, sweep.size());
    benchmark::DoNotOptimize(sweep.data());
}

// The two whole copies of 1,536,000 bytes, background to back and back to
// screen, that a pass made before it tracked what it changed; on buffers of
// their own, so the panel's stay as its passes left them.
struct CopyFloor {
    std::vector<uint8_t> background = std::vector<uint8_t>(800 * 480 * 4, 0x40), back = background,
                         screen = background;
    void Run() {
        std::memcpy(back.data(), background.data(), back.size());
        benchmark::DoNotOptimize(back.data());
        std::memcpy(screen.data(), back.data(), screen.size());
        benchmark::DoNotOptimize(screen.data());
    }
};

// Passes and the copies alternate, each timed on its own from cold caches,
// so that both see the same machine: the ratio of the two counters is the
// measure. One pass every 40 ms, as the loop runs.
void BM_Pass(benchmark::State& state, const Page& page) {
    Panel& p = ThePanel();
    static CopyFloor floor;
    int n = 0;
    p.Trace(n);
    p.Show(page.view, page.state, page.flags, page.picture);
    double passUs = 0, copyUs = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ColdCaches();
        const double t0 = ThreadUs();
        floor.Run();
        const double t1 = ThreadUs();
        ColdCaches();
        ++n;
        p.Tick();
        p.Move(n);
        p.Trace(n);
        const double t2 = ThreadUs();
        TimerPass(p.w.get(), &p.clock);
        benchmark::DoNotOptimize(p.mem.screen.data());
        const double t3 = ThreadUs();
        copyUs += t1 - t0;
        passUs += t3 - t2;
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
    }
    const double passes = double(state.iterations());
    state.counters["pass_us"] = passUs / passes;
    state.counters["copies_us"] = copyUs / passes;
}
}  // namespace

void RegisterDisplayBenchmarks(bool quick) {
    // 4 s of passes a page (a few in a smoke run): every 25th pass draws a
    // new second.
    for (const Page& page : kPages)
        benchmark::RegisterBenchmark((std::string("display/") + page.name).c_str(), BM_Pass, page)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(quick ? 5 : 100);
}
