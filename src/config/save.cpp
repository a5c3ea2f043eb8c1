#include "config/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "config/network.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"

namespace {
std::recursive_mutex saveMut;
thread_local int saveDepth = 0;

// The save lock, counted per thread so that what must not wait under it can tell.
class SaveLock {
public:
    SaveLock() : lock_(saveMut) { ++saveDepth; }
    ~SaveLock() { --saveDepth; }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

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
    return name[0] == '.' && mark && std::strlen(mark) == std::strlen(kTmpMark) + 6;
}

// The file a save replaces keeps its mode and owner: an interface file that
// only root may read stays so. A new file is readable by all.
void KeepModeAndOwner(int fd, const std::string& target) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) {
        fchmod(fd, 0644);
        return;
    }
    // The owner first: a change of owner may clear the mode's set-id bits.
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && geteuid() == 0)
        LogError("can't keep the owner of %s: %s", target.c_str(), std::strerror(errno));
    fchmod(fd, st.st_mode & 07777);
}

std::mutex handlerMut;
SaveFailureHandler failureHandler;

// Removes what interrupted saves left in `dir`, with the folder made
// writable by `writable` only when there is something to remove.
void RemoveStaleIn(const std::string& dir, const std::function<bool(const std::function<bool()>&)>& writable) {
    std::vector<std::string> stale;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (IsStaleTemp(e->d_name)) stale.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    if (stale.empty()) return;
    writable([&] {
        for (const auto& f : stale) {
            LogInfo("removing unfinished save %s", f.c_str());
            unlink(f.c_str());
        }
        return true;
    });
}
}  // namespace

std::string SaveTarget(const std::string& realPath) {
    std::string path = realPath;
    // As many links as the kernel follows in one path.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string to(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) return path;
        to.resize(size_t(n));
        path = to[0] == '/' ? to : DirOf(path) + "/" + to;
    }
    return path;
}

bool ReplaceFileAtomic(const std::string& realPath, const FileWriter& writer) {
    const std::string target = SaveTarget(realPath);
    std::string tmp = TempNameFor(target);
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        LogError("can't create %s: %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    KeepModeAndOwner(fd, target);
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    bool ok = writer(f);
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), target.c_str()) != 0) {
        LogError("can't write %s: %s", target.c_str(), std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    SyncDir(DirOf(target));
    return true;
}

bool WithSettingsWritable(const std::function<bool()>& action) {
    SaveLock lock;
    const std::string dir = RootPath("/opt/set");
    // The command's status: errno says nothing about a command's failure.
    int status = Runner().Run("mount -o remount defaults,rw " + dir, kSystemLimit);
    if (status != 0) {
        LogError("can't mount rw /opt/set/ error %d", status);
        Trace("can't mount rw /opt/set/ error %d\n", status);
        return false;
    }
    bool ok = action();
    status = Runner().Run("mount -v -n -o remount -r " + dir, kSystemLimit);
    if (status != 0) LogError("can't mount ro /opt/set/ error %d", status);
    return ok;
}

bool WithRootWritable(const std::function<bool()>& action, bool readOnlyAfter) {
    SaveLock lock;
    const std::string root = RootPath("/");
    const int status = Runner().Run("mount -o remount defaults,rw " + root, kSystemLimit);
    if (status != 0) {
        LogError("can't mount rw / %d", status);
        Trace("can't mount rw / %d\n", status);
        return false;
    }
    const bool ok = action();
    if (readOnlyAfter && Runner().Run("mount -o remount defaults,ro " + root, kSystemLimit) != 0)
        LogError("can't mount ro /");
    return ok;
}

bool SaveSettingsFile(const std::string& path, const FileWriter& writer) {
    const std::string real = RootPath(path);
    if (WithSettingsWritable([&] { return ReplaceFileAtomic(real, writer); })) return true;
    ReportSaveFailure(path);
    return false;
}

bool SaveSettingsFile(const std::string& path, const SaveSnapshot& take, const FileWriter& writer) {
    SaveLock lock;
    return take() && SaveSettingsFile(path, writer);
}

bool DeleteSettingsFile(const std::string& path) {
    const std::string real = RootPath(path);
    if (WithSettingsWritable([&] {
            if (unlink(real.c_str()) == 0 || errno == ENOENT) return true;
            LogError("can't remove %s: %s", real.c_str(), std::strerror(errno));
            return false;
        }))
        return true;
    ReportSaveFailure(path);
    return false;
}

bool UnderSaveLock(const std::function<bool()>& action) {
    SaveLock lock;
    return action();
}

bool SaveLockHeld() { return saveDepth > 0; }

void OnSaveFailure(SaveFailureHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMut);
    failureHandler = std::move(handler);
}

void ReportSaveFailure(const std::string& path) {
    SaveFailureHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMut);
        handler = failureHandler;
    }
    if (handler) handler(path);
}

void RemoveStaleSaveFiles() {
    RemoveStaleIn(RootPath("/opt/set"), WithSettingsWritable);
    // The network file is saved beside the file its link names.
    RemoveStaleIn(DirOf(SaveTarget(RootPath(kInterfacesPath))),
                  [](const std::function<bool()>& action) { return WithRootWritable(action, true); });
}
