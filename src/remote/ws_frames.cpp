#include "remote/ws_frames.h"

#include "core/works.h"

// This build has no WebSocket server, so no client socket ever exists.
void sendWebSockStatusFrame(works* w, const char* data, int n) {
    (void)data;
    (void)n;
    if (w->wsFD < 0) return;
}
