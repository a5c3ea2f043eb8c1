// Microseconds per frame of the display loop: a full pass of the main screen
// in each view (the spectrum views with a trace), of the status page, the
// settings list and the memory table, beside the two whole-buffer copies,
// background to back buffer and back buffer to screen, that a pass made
// before it tracked what it changed.
//
// The backgrounds come from the build directory, the fonts from the
// installed font packages.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "config/banks.h"
#include "core/init.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/works.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "display/ttf.h"
#include "support/panel_state.h"
#include "ui/menu.h"
#include "ui/plot.h"
#include "ui/screens.h"
#include "ui/timer.h"

namespace {
namespace fs = std::filesystem;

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

// A scratch system root holding links to the installed fonts.
std::string FontRoot() {
    char tmpl[] = "/tmp/karvel-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    const std::string root = tmpl;
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
    const fs::path paratype = "/usr/share/fonts/truetype/paratype";
    std::error_code ec;
    fs::create_directories(root + dejavu.string(), ec);
    fs::create_directories(root + "/opt/fonts", ec);
    for (const auto& e : fs::directory_iterator(dejavu, ec))
        fs::create_symlink(e.path(), root + dejavu.string() + "/" + e.path().filename().string(), ec);
    fs::create_symlink(paratype / "PTS55F.ttf", root + "/opt/fonts/PTS55F_W.ttf", ec);
    fs::create_symlink(paratype / "PTS75F.ttf", root + "/opt/fonts/PTS75F_W.ttf", ec);
    return root;
}

struct Panel {
    std::unique_ptr<works> w = std::make_unique<works>();
    SetupRecord setup;
    MemScreen mem;
    PassClock clock;
    std::string root;

    Panel() {
        root = FontRoot();
        PlatformSelect(PlatformKind::Sim);
        SetKarvelRoot(root);
        if (chdir(KARVEL_ART_DIR) != 0) std::perror("chdir " KARVEL_ART_DIR);
        LoadFonts();
        InitGrid();
        w->setup = &setup;
        InitGlobalVar(w.get());
        w->fb = &mem.fb;
        SetQuietCarrier40m(w.get());
        w->RefreshImg = 0;
        snprintf(w->NomeKarvel, sizeof w->NomeKarvel, "KARVEL");
        InitTabAntenna(w.get(), 0);
        InitMenuNova(w.get());
        // The clock stands still: the pass reads the board temperatures only
        // when the second changes, so no process is started per frame.
        clock.fixed = true;
        clock.wall = time(nullptr);
        w->TempoUltimoTasto = clock.wall;
    }
    ~Panel() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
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
    // transceiver's spectrum would bring it.
    void Trace() {
        std::lock_guard<std::mutex> lock(w->serMut);
        for (int i = 0; i < kSpectrumPoints; ++i)
            w->extio.plot[i] = float(-110 + 6 * std::sin(i * 0.37) + 40 * std::exp(-std::pow((i - 534) / 3.0, 2)));
        w->extio.plotSeen = true;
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

// Passes and the copies alternate, each timed on its own, so that both
// see the same machine: the ratio of the two counters is the measure.
void BM_Pass(benchmark::State& state, const Page& page) {
    Panel& p = ThePanel();
    static CopyFloor floor;
    p.Trace();
    p.Show(page.view, page.state, page.flags, page.picture);
    double passUs = 0, copyUs = 0;
    for (auto _ : state) {
        const double t0 = ThreadUs();
        floor.Run();
        const double t1 = ThreadUs();
        p.clock.monoUs += 40000;
        TimerPass(p.w.get(), &p.clock);
        benchmark::DoNotOptimize(p.mem.screen.data());
        const double t2 = ThreadUs();
        copyUs += t1 - t0;
        passUs += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["pass_us"] = passUs / n;
    state.counters["copies_us"] = copyUs / n;
}
}  // namespace

void RegisterDisplayBenchmarks() {
    for (const Page& page : kPages)
        benchmark::RegisterBenchmark((std::string("display/") + page.name).c_str(), BM_Pass, page)
            ->Unit(benchmark::kMicrosecond);
}
