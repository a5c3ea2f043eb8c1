/*
 * Carries out saves and deletions of settings files. A save resolves its path under the root,
 * takes saveMut, remounts /opt/set read-write, writes a temporary file, renames it over the old
 * one and remounts read-only. ReplaceFileAtomic itself neither locks nor remounts, so a direct
 * caller must make the target writable first, as SaveLanParam does.
 */
#include "config/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"

namespace {
// Recursive because the snapshot form of SaveSettingsFile holds it while WithSettingsWritable
// locks it again.
std::recursive_mutex saveMut;

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename itself survives a power cut only once the directory is synced. Failure is ignored,
// since the new file is already in place.
void SyncDir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Temporary files are hidden and marked so that a save cut short by a power
// failure can be recognised and removed at the next start.
constexpr const char* kTmpMark = ".tmp-";

// "/opt/set/filter.txt" gives "/opt/set/.filter.txt.tmp-XXXXXX". Staying in the same directory
// keeps the rename within one file system.
std::string TempNameFor(const std::string& realPath) {
    size_t slash = realPath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : realPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? realPath : realPath.substr(slash + 1);
    return dir + "." + base + kTmpMark + "XXXXXX";
}

bool IsStaleTemp(const char* name) {
    const char* mark = std::strstr(name, kTmpMark);
    // The mark must be followed by exactly the six characters mkstemp fills in.
    return name[0] == '.' && mark && std::strlen(mark) == std::strlen(kTmpMark) + 6;
}
}  // namespace

bool ReplaceFileAtomic(const std::string& realPath, const FileWriter& writer) {
    std::string tmp = TempNameFor(realPath);
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        LogError("can't create %s: %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    // mkstemp creates the file readable by its owner only, and the rename would carry that mode
    // over.
    fchmod(fd, 0644);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    bool ok = writer(f);
    // Flush comes before fsync, which can only sync what has left the stdio buffer. Each call
    // stands left of && so that it runs even after a failure; otherwise the stream would stay
    // open.
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), realPath.c_str()) != 0) {
        LogError("can't write %s: %s", realPath.c_str(), std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    SyncDir(DirOf(realPath));
    return true;
}

// An action must not call this again: the inner call would remount read-only while the outer
// action is still running.
bool WithSettingsWritable(const std::function<bool()>& action) {
    std::lock_guard<std::recursive_mutex> lock(saveMut);
    const std::string dir = RootPath("/opt/set");
    if (Runner().Run("mount -o remount defaults,rw " + dir) != 0) {
        LogError("can't mount rw /opt/set/ error %d", errno);
        Trace("can't mount rw /opt/set/ error %d\n", errno);
        return false;
    }
    bool ok = action();
    // Runs also when the action failed. A failure here is only logged, because the action's result
    // already stands.
    if (Runner().Run("mount -v -n -o remount -r " + dir) != 0) {
        LogError("can't mount ro /opt/set/ error %d", errno);
    }
    return ok;
}

bool SaveSettingsFile(const std::string& path, const FileWriter& writer) {
    const std::string real = RootPath(path);
    return WithSettingsWritable([&] { return ReplaceFileAtomic(real, writer); });
}

// `take` may lock tableMut while saveMut is held, as in SaveTabFiltri, so callers must not arrive
// holding tableMut: the reverse order can deadlock two threads.
bool SaveSettingsFile(const std::string& path, const SaveSnapshot& take, const FileWriter& writer) {
    std::lock_guard<std::recursive_mutex> lock(saveMut);
    return take() && SaveSettingsFile(path, writer);
}

bool DeleteSettingsFile(const std::string& path) {
    const std::string real = RootPath(path);
    return WithSettingsWritable([&] {
        if (unlink(real.c_str()) == 0 || errno == ENOENT) return true;
        LogError("can't remove %s: %s", real.c_str(), std::strerror(errno));
        return false;
    });
}

bool UnderSaveLock(const std::function<bool()>& action) {
    std::lock_guard<std::recursive_mutex> lock(saveMut);
    return action();
}

// Belongs before the first save: names are collected without the save lock, and the temporary file
// of a running save would match too.
void RemoveStaleSaveFiles() {
    const std::string dir = RootPath("/opt/set");
    std::vector<std::string> stale;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (IsStaleTemp(e->d_name)) stale.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // With nothing left over, /opt/set is not remounted at all.
    if (stale.empty()) return;
    WithSettingsWritable([&] {
        for (const auto& f : stale) {
            LogInfo("removing unfinished save %s", f.c_str());
            unlink(f.c_str());
        }
        return true;
    });
}
