#include "system/remote_service.h"

#include "core/log.h"
#include "core/platform.h"
#include "core/wake.h"
#include "system/lan_info.h"
#include "system/update.h"

namespace {
constexpr const char* kRemoteShell = "/opt/sshshell";
}  // namespace

void RemoteConnection(works* w) {
    Trace("launching ssh\n");
    LogInfo("launching ssh");
    DeleteLastGoodLink();
    Pause(w, 1000);
    const int status = Runner().Run(kRemoteShell, kServiceLimit);
    if (status != 0) {
        LogError("remote service: %s ended with %d", kRemoteShell, status);
        Trace("remote service: %s ended with %d\n", kRemoteShell, status);
    }
    LogInfo("launched ssh");
}
