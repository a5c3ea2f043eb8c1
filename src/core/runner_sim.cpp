#include "core/runner_sim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/log.h"
#include "core/paths.h"
#include "core/shell_runner.h"

namespace {
// Commands whose only effect is on the machine itself (the simulation runs
// nothing as another user).
constexpr const char* kPretend[] = {"mount", "umount", "reboot", "shutdown", "ifdown",
                                    "ifup",  "stty",   "tput",   "sync",     "sudo"};

std::string FirstWord(const std::string& cmd) {
    size_t b = cmd.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = cmd.find_first_of(" \t", b);
    return cmd.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A command named by its absolute path ("/opt/Karvel/getpack.sh") is the
// root's copy of it, and only when the root is a root of its own and holds
// that file: the machine's own /opt is never run.
bool RootCopy(const std::string& word, std::string* script) {
    if (word.empty() || word[0] != '/' || KarvelRoot() == "/") return false;
    if ((word + "/").find("/../") != std::string::npos) return false;  // would climb out of the root
    const std::string candidate = RootPath(word);
    if (!ExecutableFile(candidate)) return false;
    if (script) *script = candidate;
    return true;
}
}  // namespace

SimRunner::Action SimRunner::Classify(const std::string& cmd, std::string* script) {
    if (RootCopy(FirstWord(cmd), script)) return Action::Script;
    std::string word = BaseName(FirstWord(cmd));
    if (word.empty() || word == "." || word == "..") return Action::Refuse;
    for (const char* p : kPretend)
        if (word == p) return Action::Pretend;
    std::string candidate = RootPath("/usr/local/bin/" + word);
    if (access(candidate.c_str(), X_OK) == 0) {
        if (script) *script = candidate;
        return Action::Script;
    }
    return Action::Refuse;
}

namespace {
// Lines of $KARVEL_ROOT/run/fail-commands: a command line that starts with
// one of them fails (status 1) instead of running, so that the failure paths
// of the callers can be exercised.
bool MadeToFail(const std::string& cmd) {
    std::ifstream in(RootPath("/run/fail-commands"));
    const size_t b = cmd.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && cmd.compare(b, line.size(), line) == 0) return true;
    return false;
}

constexpr int kFailStatus = 1;

std::string ScriptCommand(const std::string& cmd, const std::string& script) {
    size_t b = cmd.find_first_not_of(" \t");
    size_t e = cmd.find_first_of(" \t", b);
    std::string rest = e == std::string::npos ? std::string() : cmd.substr(e);
    return "KARVEL_ROOT='" + KarvelRoot() + "' '" + script + "'" + rest;
}
}  // namespace

// Whether cmd runs a script of the root (*script); otherwise *status is
// what the command gives without running: a made-up failure, a pretended
// success or a refusal.
bool SimRunner::Decide(const std::string& cmd, std::string* script, int* status) {
    if (MadeToFail(cmd)) {
        Trace("sim: command fails: %s\n", cmd.c_str());
        *status = kFailStatus;
        return false;
    }
    switch (Classify(cmd, script)) {
    case Action::Pretend:
        *status = 0;
        return false;
    case Action::Script:
        return true;
    case Action::Refuse:
        break;
    }
    Trace("sim: command not available: %s\n", cmd.c_str());
    *status = 127;
    return false;
}

int SimRunner::Run(const std::string& cmd, CommandLimit limit) {
    std::string script;
    int status = 0;
    if (!Decide(cmd, &script, &status)) return status;
    return ShellRunner(cmd).Run(ScriptCommand(cmd, script), limit);
}

std::string SimRunner::Read(const std::string& cmd, CommandLimit limit, int* status) {
    std::string script;
    int own = 0;
    if (!Decide(cmd, &script, &own)) {
        if (status) *status = own;
        return {};
    }
    return ShellRunner(cmd).Read(ScriptCommand(cmd, script), limit, status);
}

int SimRunner::ReadLines(const std::string& cmd, CommandLimit limit, size_t maxLine, const LineSink& sink) {
    std::string script;
    int status = 0;
    if (!Decide(cmd, &script, &status)) return status;
    return ShellRunner(cmd).ReadLines(ScriptCommand(cmd, script), limit, maxLine, sink);
}
