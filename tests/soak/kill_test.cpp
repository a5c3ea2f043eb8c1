// The controller killed outright at random moments around its saves: each
// settings file must then hold either what it held before or the whole new
// version, and the next start must clear the save's leftovers.
//
// KARVEL_SOAK_KILLS sets the number of kills (3 by default, 1 in the
// sanitizer builds: each restart waits out the ten-second splash).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "display/ttf.h"
#include "soak/settings_check.h"
#include "support/fonts.h"
#include "support/process.h"
#include "support/screen_text.h"
#include "support/sim_buttons.h"
#include "support/sim_root.h"
#include "support/temp_root.h"
#include "ui/screens.h"

namespace {

#ifndef KARVEL_SOAK_DEFAULT_KILLS
#define KARVEL_SOAK_DEFAULT_KILLS 3
#endif

constexpr int kStartMs = 40000;
constexpr int kViewKey = 6;
constexpr int kViews = 5;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The "Key: value" line of a setup text, or "" when it has none.
std::string SetupValue(const std::string& setup, const std::string& key) {
    const std::string text = "\n" + setup;
    const size_t at = text.find("\n" + key + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 3;
    return text.substr(from, text.find('\n', from) - from);
}

std::string WithSetupValue(const std::string& setup, const std::string& key, const std::string& value) {
    std::string text = "\n" + setup;
    const size_t at = text.find("\n" + key + ": ");
    if (at == std::string::npos) return setup;
    const size_t from = at + key.size() + 3;
    text.replace(from, text.find('\n', from) - from, value);
    return text.substr(1);
}

class KillDuringSaves : public ::testing::Test {
protected:
    void SetUp() override {
        CopySimFiles(root, {"opt/set", "usr/local/bin", "etc/network"});
        root.Write("/opt/set/setup.txt", WithSetupValue(root.Read("/opt/set/setup.txt"), "EnableGPIO", "1"));
        ASSERT_TRUE(PlaceFonts(root));
        LoadFonts();
    }

    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        WaitExit(pid_, 15000);
    }

    // Starts the controller and waits for its operating screen.
    void Launch() {
        const size_t from = ReadFile(Err()).size();
        pid_ = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"), Err(),
                     ArtDir());
        buttons = std::make_unique<SimButtons>();
        ASSERT_TRUE(buttons->Open(root.path(), kStartMs));
        ASSERT_NE(WaitForText(Err(), "Front panel keys on", kStartMs, from), std::string::npos) << ReadFile(Err());
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string s = ReadFile(root.At("/dev/fb0"));
                return ScreenShows(s, kFont22, "BANK0", kOrange, kButtonBar) ||
                       ScreenShows(s, kFontBold24, "BANK0", kOrange, kButtonBar);
            },
            kStartMs))
            << "operating screen";
    }

    void KillNow() {
        ASSERT_EQ(kill(pid_, SIGKILL), 0);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string Err() const { return root.At("/karvel.err"); }

    TempRoot root;
    AmpEmu emu{root.path()};
    std::unique_ptr<SimButtons> buttons;
    pid_t pid_ = -1;
};

TEST_F(KillDuringSaves, EverySettingsFileIsTheOldOrTheNewVersion) {
    const char* env = std::getenv("KARVEL_SOAK_KILLS");
    const int kills = env && *env ? std::atoi(env) : KARVEL_SOAK_DEFAULT_KILLS;
    const uint32_t seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::printf("kills: %d, seed %u\n", kills, seed);
    int kept = 0, replaced = 0, interrupted = 0;
    // A first save brings the setup file to the writer's form and the live
    // values, so that the next save differs from it in the view alone.
    Launch();
    const std::string sample = root.Read("/opt/set/setup.txt");
    buttons->Tap(kViewKey);
    ASSERT_TRUE(WaitUntil(
        [&] { return SetupValue(root.Read("/opt/set/setup.txt"), "ViewType") != SetupValue(sample, "ViewType"); },
        kStartMs));
    for (int i = 0; i < kills; i++) {
        // The view key saves the setup with the next view; nothing else changes.
        const SettingsFiles before = ReadSettingsFiles(root.path());
        ASSERT_TRUE(before.count("setup.txt"));
        const std::string old = before.at("setup.txt");
        const int view = std::atoi(SetupValue(old, "ViewType").c_str());
        const std::string next = WithSetupValue(old, "ViewType", std::to_string(view >= kViews ? 1 : view + 1));
        // The key acts on its release once that has passed the debounce:
        // the kill lands before, during or after the save.
        buttons->Press(kViewKey);
        Pause(40);
        buttons->Release(kViewKey);
        Pause(int(rng() % 80));
        KillNow();

        const SettingsFiles after = ReadSettingsFiles(root.path());
        for (const auto& [name, text] : after) {
            if (IsSaveTempFile(name)) {
                interrupted++;
                continue;
            }
            if (name == "setup.txt") {
                EXPECT_TRUE(text == old || text == next) << "kill " << i << ": setup.txt is neither version:\n" << text;
                (text == old ? kept : replaced)++;
                continue;
            }
            ASSERT_TRUE(before.count(name)) << name << " appeared";
            EXPECT_EQ(text, before.at(name)) << name << " changed";
        }
        for (const auto& [name, text] : before) {
            if (IsSaveTempFile(name)) continue;
            EXPECT_TRUE(after.count(name)) << name << " is gone after kill " << i;
        }
        Launch();
    }
    std::printf("kills: setup kept %d, replaced %d; %d save(s) cut short\n", kept, replaced, interrupted);

    // The last start cleared what the cut saves left, and the files read whole.
    for (const auto& [name, text] : ReadSettingsFiles(root.path()))
        EXPECT_FALSE(IsSaveTempFile(name)) << name << " left behind";
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(pid_, 15000), 0);
    pid_ = -1;
    EXPECT_EQ(SettingsFaults(ReadSettingsFiles(root.path())), std::vector<std::string>{});
}

}  // namespace
