/*
 * Runs commands through the C library's system and popen, and turns their wait status into one
 * shell-style number.
 */
#include "core/runner_board.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace {
int ExitStatus(int raw) {
    if (raw == -1) return -1;
    // A normal exit gives its own code; death by a signal gives 128 plus its number, so SIGKILL
    // (9) reads as 137.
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

int ShellRunner::ReadLines(const std::string& cmd, size_t maxLine, const LineSink& sink) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string line;
    bool reading = true, any = false;
    for (int c; reading && (c = getc(p)) != EOF;) {
        any = true;
        if (c != '\n') {
            // Characters past maxLine are still read but dropped, so the next line starts after
            // the line feed.
            if (line.size() < maxLine) line.push_back(char(c));
            continue;
        }
        reading = sink(line);
        line.clear();
        any = false;
    }
    // An unterminated last line is still a line.
    if (reading && any) sink(line);
    // After an early stop the command may still be writing: pclose closes the pipe, then waits for
    // it to end.
    return ExitStatus(pclose(p));
}
