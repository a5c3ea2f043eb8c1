// The panel microcontroller stand-in against the link as the protocol
// describes it, driven line by line from here.

#include "panel_mcu.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Dir {
    Dir() {
        char tmpl[] = "/tmp/panelmcu-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string path;
};

// One frame: 8 bits out (data set while the clock is high, taken as it
// falls), the turn-around with the clock high, 12 bits read while the clock
// is low, and the line back to its idle high. Returns the 12 bits read, or -1
// for each bit the panel left undriven.
int Frame(panelsim::PanelMcu& mcu, uint8_t cmd, bool* released) {
    bool data = true;
    for (int bit = 7; bit >= 0; bit--) {
        mcu.Lines(true, data);
        data = (cmd >> bit) & 1;
        mcu.Lines(true, data);
        mcu.Lines(false, data);
    }
    mcu.Lines(true, true);
    int value = 0;
    for (int i = 0; i < 12; i++) {
        mcu.Lines(false, true);
        const int out = mcu.DataOut();
        if (out < 0) return -1;
        value = (value << 1) | out;
        mcu.Lines(true, true);
    }
    *released = mcu.DataOut() == -1;
    mcu.Lines(true, true);
    return value;
}

TEST(PanelMcu, AnswersEachCommandWithItsReadingAndLogsIt) {
    Dir dir;
    std::ofstream(dir.path + "/panel.txt") << "D0 7\nD1 0x80\nD2 255\nD3 0\n";
    panelsim::PanelMcu mcu(dir.path + "/panel.log", dir.path + "/panel.txt");
    const int readings[4] = {7, 0x80, 255, 0};
    std::string want;
    for (int cmd : {0xB0, 0xD1, 0xD2, 0xD3, 0xD0, 0xC5, 0x00, 0x7F}) {
        bool released = false;
        EXPECT_EQ(Frame(mcu, uint8_t(cmd), &released), ((cmd & 0x0F) << 8) | readings[cmd & 3]) << cmd;
        EXPECT_TRUE(released) << "the line is let go after the last bit";
        char line[4];
        snprintf(line, sizeof line, "%02X\n", cmd);
        want += line;
    }
    EXPECT_EQ(Slurp(dir.path + "/panel.log"), want);
}

TEST(PanelMcu, TheSampleReadingsAreTheDefaults) {
    std::string src = __FILE__;
    const auto r = panelsim::ParseReadings(Slurp(src.substr(0, src.rfind("/tests/")) + "/sim/root/sim/panel.txt"));
    for (int i = 0; i < 4; i++) EXPECT_EQ(r.value[i], panelsim::Readings::kDefaults[i]) << "D" << i;
    EXPECT_FALSE(r.silent);
}

}  // namespace
