// Microseconds per frame of the display loop: a full pass of the main screen
// in each meter view and of the settings list, and the floor every pass
// pays, copying the background to the back buffer and the back buffer to
// the screen.
//
// Run from anywhere: display_bench [--benchmark_filter=...]. The backgrounds
// come from the build directory, the fonts from the installed font packages.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/banks.h"
#include "core/init.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/works.h"
#include "display/fb.h"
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
    }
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
    void Show(int view, int state) {
        w->ViewType = view;
        w->ViewFlags = 0;
        w->MenuState = state;
        SetWorkImg(w.get());
    }
};

Panel& ThePanel() {
    static Panel p;
    return p;
}

void BM_Pass(benchmark::State& state, int view, int menuState) {
    Panel& p = ThePanel();
    p.Show(view, menuState);
    for (auto _ : state) {
        p.clock.monoUs += 40000;
        TimerPass(p.w.get(), &p.clock);
        benchmark::DoNotOptimize(p.mem.screen.data());
    }
}

void BM_MainView1(benchmark::State& s) { BM_Pass(s, 1, kStateMain); }
void BM_MainView2(benchmark::State& s) { BM_Pass(s, 2, kStateMain); }
void BM_MainView3(benchmark::State& s) { BM_Pass(s, 3, kStateMain); }
void BM_SettingsList(benchmark::State& s) { BM_Pass(s, 1, kStateMenu); }

// The two copies of 1,536,000 bytes that every pass makes.
void BM_CopyFloor(benchmark::State& state) {
    Panel& p = ThePanel();
    for (auto _ : state) {
        fbSetBack(&p.mem.fb);
        fbRealize(&p.mem.fb);
        benchmark::DoNotOptimize(p.mem.screen.data());
    }
}
}  // namespace

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainView1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainView2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainView3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsList)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
