#pragma once
// The VYN transceiver emulator for tests: its EXT IO port, its CAT ports,
// its control FIFO and its log, all under a test root.

#include <sys/types.h>

#include <string>
#include <vector>

class VynEmu {
public:
    // `extio` and every entry of `cats` are system paths resolved under `root`
    // (e.g. "/dev/QUEXSER", "/dev/QUEXCAT0"); an empty `extio` puts the EXT IO
    // port at "/sim/vyn.extio" so that only the CAT ports are visible.
    VynEmu(const std::string& root, const std::string& extio = "/dev/QUEXSER",
           const std::vector<std::string>& cats = {}, const std::vector<std::string>& extra = {});
    ~VynEmu();
    VynEmu(const VynEmu&) = delete;
    VynEmu& operator=(const VynEmu&) = delete;

    bool running() const { return pid_ > 0; }
    // Sends one control line and waits until the emulator has logged it.
    void Control(const std::string& line);
    const std::string& logPath() const { return log_; }
    const std::string& extioPath() const { return extio_; }
    std::string Log() const;

private:
    pid_t pid_ = -1;
    std::string extio_, ctl_, log_;
};
