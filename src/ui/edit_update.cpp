// The remote-service and software-update rows, with the board commands they
// run: the removal of the /opt/good marker, the update scripts and the
// remote-service shell. Everything runs through the command runner, and
// blocks the panel until the command returns.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/works.h"
#include "ui/edit_rows.h"
#include "ui/editing.h"

namespace {
constexpr const char* kUpdateScript = "/opt/Karvel/getpack.sh";
constexpr const char* kServiceUpdateScript = "/opt/Karvel/getpack2.sh";
constexpr const char* kRemoteShell = "/opt/sshshell";
constexpr const char* kMarker = "/opt/good";
constexpr int kNoResult = -1;
// Reading of an error line: the number starts at its eleventh character.
constexpr size_t kErrorNumberAt = 10;
constexpr size_t kScriptLineMax = 127;

// Waits, but not past a stop of the controller.
void WaitWhileRunning(works* w, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    constexpr auto kSlice = std::chrono::milliseconds(50);
    for (auto now = Clock::now(); w->Run && now < end; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, end - now));
}

// Deletes the marker on the root file system, which is read-only outside
// the deletion. The file is removed directly, not through a shell.
void DeleteGoodMarker() {
    int status = Runner().Run("/bin/mount -o remount defaults,rw /");
    if (status != 0) {
        LogError("can't mount rw / %d", status);
        Trace("can't mount rw / %d\n", status);
        return;
    }
    if (unlink(RootPath(kMarker).c_str()) != 0 && errno != ENOENT) {
        const int err = errno;
        LogError("can't delete %s: %s", kMarker, std::strerror(err));
        Trace("can't delete %s: %s\n", kMarker, std::strerror(err));
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = Runner().Run("/bin/mount -o remount defaults,ro /");
    if (status != 0) LogError("can't mount ro / %d", status);
    Trace("END AGG FW %i..\n", status);
}

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// An error line's number; an error line that carries none is still an error.
int ErrorNumber(const std::string& line) {
    if (line.size() <= kErrorNumberAt) return kNoResult;
    const char* s = line.c_str() + kErrorNumberAt;
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    return end == s ? kNoResult : int(n);
}

// Runs an update script: 0 once it prints "ALLOK", the number of its last
// error line ("QUEXE..."), or -1 when it says neither or cannot be run.
int RunUpdateScript(const char* script) {
    int status = 0;
    const std::string out = Runner().Read(script, &status);
    int result = kNoResult;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, std::min(end - start, kScriptLineMax));
        start = end + 1;
        if (StartsWith(line, "ALLOK")) return 0;
        if (StartsWith(line, "QUEXE")) result = ErrorNumber(line);
    }
    if (status == -1 || status == 127) LogError("update: %s could not be run (%d)", script, status);
    return result;
}

void RemoteConnection(works* w) {
    Trace("launching ssh\n");
    LogInfo("launching ssh");
    DeleteGoodMarker();
    WaitWhileRunning(w, 1000);
    const int status = Runner().Run(kRemoteShell);
    if (status != 0) LogError("remote service: %s ended with %d", kRemoteShell, status);
    LogInfo("launched ssh");
}

// Runs the update the state calls for; false when there was none to run.
bool RunUpdate(works* w) {
    if (w->StatoService & kServiceRemote) {
        Trace("!!!!!!!!!!!!!!!!!!!Start SERVICE AGG UI...\n");
        w->UpdateResult = uint8_t(RunUpdateScript(kServiceUpdateScript));
        Trace("!!!!!!!!!!!!!!!!!!!AGG SW SERVICE end: exit %i\n", int(w->UpdateResult));
        return true;
    }
    if (w->UpdateState != 1) return false;
    Trace("!!!!!!!!!!!!!!!!!!!Start AGG UI...\n");
    w->UpdateResult = uint8_t(RunUpdateScript(kUpdateScript));
    Trace("!!!!!!!!!!!!!!!!!!!AGG SW end: exit %i\n", int(w->UpdateResult));
    return true;
}

void SoftwareUpdate(works* w) {
    w->UpdateResult = 0;
    w->AlertFlags |= kAlertUpdate;
    DeleteGoodMarker();
    WaitWhileRunning(w, 2000);
    if (!RunUpdate(w) || w->UpdateResult != 0) return;
    Trace("!!!!!!!!!!!!!!!!!!!AGG SW Wait 5s to exit... %i\n", int(w->UpdateResult));
    WaitWhileRunning(w, 5000);
    const int status = Runner().Run("/sbin/reboot");
    if (status != 0) LogError("update: reboot failed (%d)", status);
}
}  // namespace

int EditRemoteServiceRow(works* w, int action) {
    if (action != kEditEnter) {
        w->StatoService ^= kServiceRemote;
    } else if (w->StatoService & kServiceRemote) {
        RemoteConnection(w);
        Trace("Start REMOTE SRV\n");
    }
    return 0;
}

int EditSoftwareUpdateRow(works* w, int action) {
    if (action != kEditEnter) {
        if (w->StatoService & kServiceSwArmed) {
            w->StatoService &= uint8_t(~kServiceSwArmed);
        } else {
            DeleteGoodMarker();
            w->StatoService |= kServiceSwArmed;
        }
        return 0;
    }
    if (AmplifierBusy(w)) {
        w->AlertFlags |= kAlertLocked;
    } else if (!(w->StatoService & kServiceSwArmed)) {
        w->AlertFlags &= uint8_t(~kAlertUpdate);
    } else {
        SoftwareUpdate(w);
    }
    return 0;
}
