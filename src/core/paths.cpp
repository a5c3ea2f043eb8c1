/*
 * Keeps one process-wide root string behind a mutex; RootPath works on a copy taken under the
 * lock.
 */
#include "core/paths.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex rootMut;
std::string root = "/";
}  // namespace

void PathsInit() {
    const char* env = std::getenv("KARVEL_ROOT");
    SetKarvelRoot(env && *env ? env : "/");
}

void SetKarvelRoot(const std::string& r) {
    // Trailing slashes go so that joining gives one slash: "/tmp/k/" and "/opt/x" become
    // "/tmp/k/opt/x". A lone "/" stays.
    std::string clean = r;
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    std::lock_guard<std::mutex> lock(rootMut);
    root = clean.empty() ? "/" : clean;
}

std::string KarvelRoot() {
    std::lock_guard<std::mutex> lock(rootMut);
    return root;
}

std::string RootPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    const std::string r = KarvelRoot();
    if (r == "/") return path;
    return r + path;
}
