#include "system/update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"

namespace {
constexpr const char* kMarker = "/opt/good";
constexpr const char* kUpdateScript = "/opt/Karvel/getpack.sh";
constexpr const char* kServiceUpdateScript = "/opt/Karvel/getpack2.sh";
constexpr int kNoResult = -1;
// An error line's number starts at its eleventh character.
constexpr size_t kErrorNumberAt = 10;
constexpr size_t kScriptLineMax = 127;
// Statuses of a command that never ran: no process, or no such command.
constexpr int kNotStarted = -1, kNotFound = 127;

void Fail(const char* what, int status) {
    const int err = errno;
    LogError("%s %d (errno %d)", what, status, err);
    Trace("%s %d (errno %d)\n", what, status, err);
}

// The marker goes with unlink, never through a shell; a missing one is gone already.
bool RemoveMarker() {
    const std::string path = RootPath(kMarker);
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    const int err = errno;
    LogError("can't delete %s: %s", kMarker, std::strerror(err));
    Trace("can't delete %s: %s\n", kMarker, std::strerror(err));
    return false;
}

// Makes the removal durable before the file system goes read-only again.
void SyncMarkerDir() {
    const std::string dir = RootPath("/opt");
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// An error line's number. One that carries none, or none a result byte can
// tell from success (1..255), is still an error: -1.
int ErrorNumber(const std::string& line) {
    if (line.size() <= kErrorNumberAt) return kNoResult;
    const char* s = line.c_str() + kErrorNumberAt;
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    return end == s || n < 1 || n > 255 ? kNoResult : int(n);
}

int RunUpdateScript(const char* script) {
    int result = kNoResult;
    const int status = Runner().ReadLines(script, kUpdateLimit, kScriptLineMax,
                                          [&](const std::string& line) { return TakeGetpackLine(line, &result); });
    if (status == kNotStarted || status == kNotFound) {
        LogError("update: %s could not be started (%d)", script, status);
        Trace("update: %s could not be started (%d)\n", script, status);
        return kNoResult;
    }
    return result;
}
}  // namespace

bool TakeGetpackLine(const std::string& line, int* result) {
    if (StartsWith(line, "ALLOK")) {
        *result = 0;
        return false;
    }
    if (StartsWith(line, "QUEXE")) *result = ErrorNumber(line);
    return true;
}

bool DeleteLastGoodLink() {
    return UnderSaveLock([] {
        int status = Runner().Run("/bin/mount -o remount defaults,rw /", kSystemLimit);
        if (status != 0) {
            Fail("can't mount rw /", status);
            return false;
        }
        // Even when the marker stays, the root does not stay writable.
        const bool gone = RemoveMarker();
        SyncMarkerDir();
        status = Runner().Run("/bin/mount -o remount defaults,ro /", kSystemLimit);
        if (status != 0) Fail("can't mount ro /", status);
        Trace("END AGG FW %i..\n", status);
        return gone;
    });
}

int ReadSystemGetpack() { return RunUpdateScript(kUpdateScript); }

int ReadSystemGetpack2() { return RunUpdateScript(kServiceUpdateScript); }
