/*
 * Selects one of the built platforms by name and keeps its address in an atomic pointer, through
 * which later lookups reach the devices. Installing must come before the first lookup, which
 * otherwise aborts the process.
 */
#include "core/platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/paths.h"

namespace {
std::atomic<const Platform*> installed{nullptr};
}  // namespace

const Platform* ChoosePlatform(std::initializer_list<const Platform*> built) {
    PathsInit();
    const char* env = std::getenv("KARVEL_PLATFORM");
    const char* wanted = (env && *env) ? env : "board";
    for (const Platform* p : built) {
        if (std::strcmp(p->name, wanted) != 0) continue;
        UsePlatform(*p);
        return p;
    }
    // With board and sim built, names becomes "board" or "sim", each name in its own quotes.
    std::string names;
    for (const Platform* p : built) names += std::string(names.empty() ? "" : " or ") + '"' + p->name + '"';
    Trace("KARVEL_PLATFORM must be %s\n", names.c_str());
    return nullptr;
}

void UsePlatform(const Platform& p) { installed = &p; }

const Platform& ThePlatform() {
    const Platform* p = installed.load();
    if (!p) {
        Trace("no platform installed\n");
        std::abort();
    }
    return *p;
}

CommandRunner& Runner() { return *ThePlatform().runner; }
