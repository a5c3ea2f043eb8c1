// Reference pictures of the panel, rendered in-process by one display pass
// over the generated backgrounds with the start-up fonts, and compared pixel
// by pixel with tests/ui/golden/<page>.png.
//
// After an intended change of the layout, the artwork or the fonts, rewrite
// the references with
//   KARVEL_UPDATE_GOLDEN=1 ctest --test-dir <build> -R Golden
// and look at every picture before committing it.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/banks.h"
#include "display/draw_lock.h"
#include "display/fb.h"
#include "display/png.h"
#include "display/test_fb.h"
#include "display/ttf.h"
#include "support/fonts.h"
#include "support/panel_state.h"
#include "support/temp_root.h"
#include "ui/menu.h"
#include "ui/plot.h"
#include "ui/screens.h"
#include "ui/timer.h"

namespace {

constexpr int kW = 800, kH = 480;

// Beside this file (the build compiles it by its absolute path).
std::string GoldenDir() {
    std::string src = __FILE__;
    return src.substr(0, src.rfind('/')) + "/golden";
}

// The backgrounds are generated beside the controller binary.
std::string ArtDir() {
    std::string bin = KARVEL_BIN;
    return bin.substr(0, bin.rfind('/'));
}

bool Updating() {
    const char* v = std::getenv("KARVEL_UPDATE_GOLDEN");
    return v && std::strcmp(v, "1") == 0;
}

std::vector<uint8_t> ScreenRgb(const TestFb& t) {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    for (size_t i = 0, n = size_t(kW) * kH; i < n; ++i) {
        rgb[i * 3 + 0] = t.screen[i * 4 + 2];
        rgb[i * 3 + 1] = t.screen[i * 4 + 1];
        rgb[i * 3 + 2] = t.screen[i * 4 + 0];
    }
    return rgb;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = kW;
    img.height = kH;
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>* rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    if (img.width != uint32_t(kW) || img.height != uint32_t(kH)) {
        png_image_free(&img);
        return false;
    }
    rgb->assign(PNG_IMAGE_SIZE(img), 0);
    return png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr) != 0;
}

struct Page {
    const char* name;
    std::function<void(works*)> open;
};

void LoadPicture(works* w, const char* name) {
    DrawLock lock(w);
    snprintf(w->ImgName, sizeof w->ImgName, "%s", name);
    getPng(w, 1);
    fbSetBack(w->fb);
}

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    void SetUp() override {
        ASSERT_TRUE(PlaceFonts(root)) << "fonts-dejavu-core and fonts-paratype are needed";
        LoadFonts();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(ArtDir().c_str()), 0);
        InitGrid(w.get());
    }
    void TearDown() override {
        if (!oldCwd.empty()) {
            EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        }
    }

    // A quiet amplifier in the 40 m band with a modest carrier.
    void FixedState() {
        w->fb = &screen.fb;
        SetQuietCarrier40m(w.get());
        w->TempCPU = 45.1f;
        w->TempGPU = 47.2f;
        w->VadcAmp = 163;
        w->Corrente = 1166;
        w->ByPassAmpl = 0;
        w->Attenuator = 0;
        w->StatoAmpl1 = 0;
        w->StatoAmpl2 = 0;
        snprintf(w->VersioneMicro, sizeof w->VersioneMicro, "2.15");
        snprintf(w->Version, sizeof w->Version, "01.007");
        snprintf(w->ConnText, sizeof w->ConnText, "LAN ok");
        snprintf(w->NomeKarvel, sizeof w->NomeKarvel, "KARVEL");
        snprintf(w->IP, sizeof w->IP, "192.168.1.50");
        snprintf(w->NetMask, sizeof w->NetMask, "255.255.255.0");
        snprintf(w->Gateway, sizeof w->Gateway, "192.168.1.1");
        snprintf(w->DNS, sizeof w->DNS, "192.168.1.1");
        InitTabAntenna(w.get(), 0);
        InitMenuNova(w.get());
        clock.fixed = true;
        clock.wall = 1700000000;
        w->TempoUltimoTasto = clock.wall;
        w->RefreshImg = 0;
    }

    // Every page is drawn from the same fresh record: nothing a page drawn
    // before it left behind (peaks, timers, labels) shows in it.
    void Fresh() {
        w = TestWorks();
        clock = PassClock();
        FixedState();
    }

    void Check(const Page& page) {
        SCOPED_TRACE(page.name);
        Fresh();
        page.open(w.get());
        TimerPass(w.get(), &clock);
        const std::vector<uint8_t> got = ScreenRgb(screen);
        const std::string path = GoldenDir() + "/" + page.name + ".png";
        if (Updating()) {
            ASSERT_TRUE(WritePng(path, got)) << path;
            return;
        }
        std::vector<uint8_t> want;
        ASSERT_TRUE(ReadPng(path, &want)) << path << " (KARVEL_UPDATE_GOLDEN=1 writes it)";
        size_t differ = 0, first = got.size();
        for (size_t i = 0; i < got.size(); i += 3) {
            if (memcmp(&got[i], &want[i], 3) == 0) continue;
            if (first == got.size()) first = i / 3;
            ++differ;
        }
        EXPECT_EQ(differ, 0u) << "first at x " << first % kW << ", y " << first / kW;
    }

    TempRoot root;
    TestWorks w;
    TestFb screen{kW, kH, 4};
    PassClock clock;
    std::string oldCwd;
};

void MainView(works* w, int view) {
    w->ViewType = view;
    w->MenuState = kStateMain;
    w->ViewFlags = 0;
    SetWorkImg(w);
}

TEST_F(Golden, MainScreenInEachMeterView) {
    for (int view = 1; view <= 3; ++view) {
        const std::string name = "main_view" + std::to_string(view);
        Check({name.c_str(), [view](works* r) { MainView(r, view); }});
    }
}

TEST_F(Golden, MainScreenInFahrenheitWithAFailedRemote) {
    Check({"main_fahrenheit_remote_fail", [](works* r) {
               r->TempMode = 1;
               r->RemoteOn = 1;
               r->RemoteFail = 1;
               MainView(r, 1);
           }});
}

TEST_F(Golden, StatusPage) {
    Check({"status_page", [](works* r) {
               MainView(r, 1);
               // The link already runs (VYN interface): the page starts no thread.
               r->setup->EnableSerial = '1';
               r->ViewFlags = kViewStatus;
               r->MenuState = kStateStatus;
               LoadPicture(r, "status");
           }});
}

TEST_F(Golden, SettingsList) {
    Check({"settings", [](works* r) {
               MainView(r, 1);
               r->MenuState = kStateMenu;
               r->MenuRow = 0;
           }});
}

TEST_F(Golden, MemoryTablePage) {
    Check({"memory_table", [](works* r) {
               MainView(r, 1);
               r->ViewFlags = kViewMemoryTable;
               r->MenuState = kStateMemoryTable;
               r->AntRow = 3;
               LoadPicture(r, "statusB");
           }});
}

// One record going from page to page on a screen that copies only what
// changed (its layers and kept texts carried from page to page) shows, pass
// after pass, what a whole redraw of the same pass shows.
TEST_F(Golden, TrackedPassesFromPageToPageShowWhatWholePassesShow) {
    Fresh();
    TestFb tracked{kW, kH, 4};
    fbTrackChanges(&tracked.fb, true);
    w->fb = &tracked.fb;
    {
        std::lock_guard<std::mutex> lock(w->serMut);
        for (int i = 0; i < kSpectrumPoints; ++i)
            w->extio.plot[i] = float(-110 + 6 * ((i * 37) % 11) + (i == 534 ? 40 : 0));
        w->extio.plotSeen = true;
    }
    // Pages opened with their picture, and changes of state that keep it.
    const auto view = [](int v) { return [v](works* r) { MainView(r, v); }; };
    const auto viewKept = [](int v) { return [v](works* r) { r->ViewType = v; }; };
    const auto state = [](int s) {
        return [s](works* r) {
            r->MenuState = s;
            r->MenuRow = 0;
        };
    };
    const Page pages[] = {
        {"view 1", view(1)},
        {"settings", state(kStateMenu)},
        {"view 1 again", state(kStateMain)},
        {"view 4", view(4)},
        {"settings over view 4", state(kStateMenu)},
        {"view 4 again", state(kStateMain)},
        {"view 5, same picture", viewKept(5)},
        {"view 2, same picture", viewKept(2)},
        {"view 4, same picture", viewKept(4)},
        {"status page",
         [](works* r) {
             MainView(r, 5);
             r->setup->EnableSerial = '1';
             r->ViewFlags = kViewStatus;
             r->MenuState = kStateStatus;
             LoadPicture(r, "status");
         }},
        {"memory table",
         [](works* r) {
             MainView(r, 4);
             r->ViewFlags = kViewMemoryTable;
             r->MenuState = kStateMemoryTable;
             r->AntRow = 3;
             LoadPicture(r, "statusB");
         }},
        {"view 5", view(5)},
        {"view 3", view(3)},
    };
    int step = 0;
    for (const Page& page : pages) {
        page.open(w.get());
        // Each pass is drawn whole first, on the same picture, then tracked;
        // between passes the power rises and the trace moves, or nothing changes.
        for (int pass = 0; pass < 4; ++pass, ++step) {
            if (pass != 2) {
                w->PwrFwd = float(10 + step);
                w->PwrRefl = float(step % 7);
                std::lock_guard<std::mutex> lock(w->serMut);
                w->extio.plot[(step * 53) % kSpectrumPoints] = float(-60 - step % 30);
            }
            TestFb whole{kW, kH, 4};
            whole.background = tracked.background;
            w->fb = &whole.fb;
            TimerPass(w.get(), &clock);
            w->fb = &tracked.fb;
            TimerPass(w.get(), &clock);
            ASSERT_TRUE(tracked.screen == whole.screen) << page.name << ", pass " << pass;
        }
    }
    fbTrackChanges(&tracked.fb, false);
}

}  // namespace
