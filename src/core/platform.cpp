/*
 * Holds the platform choice in one atomic and hands out the matching one of two static runners, so
 * a later PlatformSelect affects only later Runner() calls.
 */
#include "core/platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/paths.h"
#include "core/runner_board.h"
#include "core/runner_sim.h"

namespace {
std::atomic<PlatformKind> kind{PlatformKind::Board};
ShellRunner shellRunner;
SimRunner simRunner;
}  // namespace

bool PlatformInit() {
    PathsInit();
    const char* env = std::getenv("KARVEL_PLATFORM");
    if (!env || !*env || std::strcmp(env, "board") == 0) {
        PlatformSelect(PlatformKind::Board);
        return true;
    }
    if (std::strcmp(env, "sim") == 0) {
        PlatformSelect(PlatformKind::Sim);
        return true;
    }
    // An unknown name leaves the earlier platform choice in place, though PathsInit has already
    // set the root.
    return false;
}

void PlatformSelect(PlatformKind k) { kind = k; }
PlatformKind CurrentPlatform() { return kind; }
const char* PlatformName() { return kind == PlatformKind::Sim ? "sim" : "board"; }

CommandRunner& Runner() {
    if (kind == PlatformKind::Sim) return simRunner;
    return shellRunner;
}
