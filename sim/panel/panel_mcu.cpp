#include "panel_mcu.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace panelsim {

namespace {
bool ParseByte(const std::string& s, uint8_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < 0 || v > 255) return false;
    *out = uint8_t(v);
    return true;
}

}  // namespace

Readings ParseReadings(const std::string& text) {
    Readings r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::istringstream words(line);
        std::string key, value, extra;
        if (!(words >> key >> value) || (words >> extra)) continue;
        if (key == "silent") {
            if (value == "0" || value == "1") r.silent = value == "1";
            continue;
        }
        if (key.size() != 2 || key[0] != 'D' || key[1] < '0' || key[1] > '3') continue;
        uint8_t v;
        if (ParseByte(value, &v)) r.value[key[1] - '0'] = v;
    }
    return r;
}

PanelMcu::PanelMcu(std::string logPath, std::string readingsPath)
    : logPath_(std::move(logPath)), readingsPath_(std::move(readingsPath)) {}

PanelMcu::~PanelMcu() {
    if (logFd_ >= 0) close(logFd_);
}

void PanelMcu::Lines(bool clock, bool data) {
    const bool falling = clock_ && !clock;
    const bool rising = !clock_ && clock;
    clock_ = clock;
    if (falling) OnFallingEdge(data);
    if (rising && answering_ && bits_ == 12) {
        drive_ = -1;
        answering_ = false;
        bits_ = 0;
    }
}

void PanelMcu::OnFallingEdge(bool data) {
    if (!answering_) {
        cmd_ = uint8_t((cmd_ << 1) | (data ? 1 : 0));
        if (++bits_ == 8) CommandReceived();
        return;
    }
    if (bits_ == 12) return;
    // 12 answer bits, most significant first; a silent part drives nothing.
    if (!readings_.silent) drive_ = (answer_ >> (11 - bits_)) & 1;
    bits_++;
}

// The answer carries the reading of the command's index in its low 8 bits and
// the command's low nibble above them, so a reader that takes the wrong bits
// shows the wrong value. Commands other than the polls answer with the
// reading of their index too.
void PanelMcu::CommandReceived() {
    Log(cmd_);
    Reload();
    answer_ = uint16_t(((cmd_ & 0x0F) << 8) | readings_.value[cmd_ & 3]);
    answering_ = true;
    bits_ = 0;
}

void PanelMcu::Log(uint8_t cmd) {
    if (logFd_ < 0 && !logFailed_) {
        logFd_ = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd_ < 0) {
            logFailed_ = true;
            fprintf(stderr, "panel stand-in: cannot write %s: %s\n", logPath_.c_str(), strerror(errno));
        }
    }
    if (logFd_ < 0) return;
    char line[4];
    snprintf(line, sizeof line, "%02X\n", unsigned(cmd));
    if (write(logFd_, line, 3) != 3) return;
}

// The readings file is small and read for every command, so a change shows
// at the next answer; an absent or unreadable file gives the defaults.
void PanelMcu::Reload() {
    struct stat st {};
    std::ifstream in;
    if (stat(readingsPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(readingsPath_);
    if (!in) {
        readings_ = Readings{};
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    readings_ = ParseReadings(text.str());
}

}  // namespace panelsim
