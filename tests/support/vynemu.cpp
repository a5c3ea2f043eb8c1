#include "support/vynemu.h"

#include "support/process.h"

VynEmu::VynEmu(const std::string& root, const std::string& extio, const std::vector<std::string>& cats,
               const std::vector<std::string>& extra, const std::string& name)
    : extio_(root + (extio.empty() ? "/sim/vyn.extio" : extio)),
      ctl_(root + "/" + name + ".ctl"),
      log_(root + "/" + name + ".log") {
    std::vector<std::string> argv{VYNEMU_BIN, "--extio", extio_, "--control", ctl_, "--log", log_};
    std::vector<std::string> links{extio_, ctl_};
    for (const auto& c : cats) {
        argv.insert(argv.end(), {"--cat", root + c});
        links.push_back(root + c);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    pid_ = StartEmulator(argv, root + "/" + name + ".out", links);
}

VynEmu::~VynEmu() { StopChild(pid_); }

std::string VynEmu::Log() const { return ReadFile(log_); }

// The newline makes the match cover the end of the line: a logged "CTL ab" does not pass for "CTL
// a".
void VynEmu::Control(const std::string& line) { SendControlLine(ctl_, line, log_, "CTL " + line + "\n"); }
