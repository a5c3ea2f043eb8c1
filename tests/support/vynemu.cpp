#include "support/vynemu.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/process.h"

namespace {
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

VynEmu::VynEmu(const std::string& root, const std::string& extio, const std::vector<std::string>& cats,
               const std::vector<std::string>& extra)
    : extio_(root + (extio.empty() ? "/sim/vyn.extio" : extio)), ctl_(root + "/vyn.ctl"), log_(root + "/vyn.log") {
    std::error_code ec;
    std::vector<std::string> argv{VYNEMU_BIN, "--extio", extio_, "--control", ctl_, "--log", log_};
    std::vector<std::string> links{extio_, ctl_};
    for (const auto& c : cats) {
        argv.insert(argv.end(), {"--cat", root + c});
        links.push_back(root + c);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const auto& l : links) std::filesystem::create_directories(std::filesystem::path(l).parent_path(), ec);
    pid_ = Spawn(argv, {}, root + "/vyn.out", root + "/vyn.out");
    auto ready = [&] {
        for (const auto& l : links)
            if (access(l.c_str(), F_OK) != 0) return false;
        return true;
    };
    if (!WaitUntil(ready, 3000)) {
        kill(pid_, SIGTERM);
        WaitExit(pid_, 3000);
        pid_ = -1;
    }
}

VynEmu::~VynEmu() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        WaitExit(pid_, 3000);
    }
}

std::string VynEmu::Log() const { return ReadFile(log_); }

void VynEmu::Control(const std::string& line) {
    const size_t before = Log().size();
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = open(ctl_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) Pause(10);
    }
    if (fd < 0) return;
    const std::string l = line + "\n";
    const ssize_t n = write(fd, l.data(), l.size());
    (void)n;
    close(fd);
    WaitForText(log_, "CTL " + line + "\n", 2000, before);
}
