#pragma once
// The real controller with its GPIO thread on, in a scratch root, against
// the amplifier emulator: scenarios press the simulated buttons and check
// the commands on the wire, the files written and the screen.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "display/ttf.h"
#include "support/fonts.h"
#include "support/process.h"
#include "support/screen_text.h"
#include "support/sim_buttons.h"
#include "support/sim_root.h"
#include "support/temp_root.h"
#include "ui/screens.h"

// Generous bounds: the sanitizer builds run several times slower.
constexpr int kStartMs = 40000;
constexpr int kWaitMs = 10000;

// Buttons from left to right.
enum Key { kKey1 = 1, kKey2, kKey3, kKey4, kKey5, kKey6 };

class PanelScenario : public ::testing::Test {
protected:
    using Settings = std::vector<std::pair<std::string, std::string>>;

    // Starts the controller with the simulation root's settings, GPIO on and
    // `settings` changed, and waits for the operating screen.
    void Start(const Settings& settings = {}) {
        CopySimFiles(root, {"opt/set", "usr/local/bin", "etc/network"});
        Settings all = {{"EnableGPIO", "1"}};
        all.insert(all.end(), settings.begin(), settings.end());
        for (const auto& [key, value] : all) SetSetting(key, value);
        Prepare();
        ASSERT_TRUE(PlaceFonts(root));
        LoadFonts();
        pid_ = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"), Err(),
                     ArtDir());
        ASSERT_TRUE(buttons.Open(root.path(), kStartMs));
        WhileStarting();
        // The buttons act once the display loop has drawn the operating screen.
        ASSERT_NE(WaitForText(Err(), "Front panel keys on", kStartMs), std::string::npos) << ReadFile(Err());
        ASSERT_TRUE(WaitLabel("BANK0")) << "operating screen";
    }

    // Files a scenario changes in the root before the controller starts.
    virtual void Prepare() {}
    // What a scenario does once the GPIO thread runs, before the operating screen.
    virtual void WhileStarting() {}

    pid_t pid() const { return pid_; }
    // Stops the controller with SIGTERM before the end of the test; its exit status.
    int Stop() {
        kill(pid_, SIGTERM);
        const int status = WaitExit(pid_, 15000);
        pid_ = -1;
        return status;
    }

    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        EXPECT_EQ(WaitExit(pid_, 15000), 0) << Report();
    }

    // The sanitizer's report when there is one, else the end of the trace.
    std::string Report() const {
        const std::string err = ReadFile(Err());
        const size_t at = err.find("WARNING: ");
        if (at != std::string::npos) return err.substr(at, 6000);
        return err.size() > 3000 ? err.substr(err.size() - 3000) : err;
    }

    std::string Err() const { return root.At("/karvel.err"); }
    std::string Screen() const { return ReadFile(root.At("/dev/fb0")); }

    bool WaitScreen(int font, const std::string& text, Rgb c, TextArea area = kAnywhere) const {
        return WaitUntil([&] { return ScreenShows(Screen(), font, text, c, area); }, kWaitMs);
    }
    bool Shows(int font, const std::string& text, Rgb c, TextArea area = kAnywhere) const {
        return ScreenShows(Screen(), font, text, c, area);
    }
    // A key label of the button bar, top (bold) or bottom line.
    bool LabelShown(const std::string& text) const {
        const std::string s = Screen();
        return ScreenShows(s, kFont22, text, kOrange, kButtonBar) ||
               ScreenShows(s, kFontBold24, text, kOrange, kButtonBar);
    }
    bool WaitLabel(const std::string& text) const {
        return WaitUntil([&] { return LabelShown(text); }, kWaitMs);
    }
    // A label under one key only.
    bool WaitKeyLabel(int key, const std::string& text) const {
        static constexpr int kFaceX[7] = {0, 133, 266, 399, 532, 665, 800};
        const TextArea area{kFaceX[key - 1], kFaceX[key] - 10, 420, 479};
        return WaitUntil(
            [&] {
                const std::string s = Screen();
                return ScreenShows(s, kFont22, text, kOrange, area) || ScreenShows(s, kFontBold24, text, kOrange, area);
            },
            kWaitMs);
    }
    // The one-line notice of the operating screen.
    bool WaitNotice(const std::string& text) const { return WaitScreen(kFont20, text, kSoftWhite, {0, 40, 340, 360}); }

    // Emulator log offset, to look only at what comes after it.
    size_t Mark() const { return emu.Log().size(); }
    std::vector<std::string> Sent(size_t from) const { return emu.Received(from); }
    // Waits until the emulator received `cmd` after `from`.
    bool WaitSent(const std::string& cmd, size_t from) const {
        return WaitUntil(
            [&] {
                for (const std::string& c : emu.Received(from))
                    if (c == cmd) return true;
                return false;
            },
            kWaitMs);
    }

    // The value of a "Key: value" line of the setup file.
    std::string Setting(const std::string& key) const {
        const std::string setup = "\n" + root.Read("/opt/set/setup.txt");
        const size_t at = setup.find("\n" + key + ": ");
        if (at == std::string::npos) return "";
        const size_t from = at + key.size() + 3;
        return setup.substr(from, setup.find('\n', from) - from);
    }

    TempRoot root;
    AmpEmu emu{root.path()};
    SimButtons buttons;

private:
    void SetSetting(const std::string& key, const std::string& value) const {
        std::string setup = "\n" + root.Read("/opt/set/setup.txt");
        const size_t at = setup.find("\n" + key + ": ");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t from = at + key.size() + 3;
        setup.replace(from, setup.find('\n', from) - from, value);
        root.Write("/opt/set/setup.txt", setup.substr(1));
    }

    pid_t pid_ = -1;
};
