#include "core/runner_board.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace {
int ExitStatus(int raw) {
    if (raw == -1) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}
}  // namespace

int ShellRunner::Run(const std::string& cmd) { return ExitStatus(std::system(cmd.c_str())); }

std::string ShellRunner::Read(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int raw = pclose(p);
    if (status) *status = ExitStatus(raw);
    return out;
}
