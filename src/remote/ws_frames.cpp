#include "remote/ws_frames.h"

#include "core/works.h"

// This build has no WebSocket server, so no client socket ever exists and
// every frame is dropped.
void sendWebSockStatusFrame(works* w, const char* data, int n) { (void)w, (void)data, (void)n; }
void sendWebSockCatFrame(works* w, const char* data, int n) { (void)w, (void)data, (void)n; }
void sendWebSockSerParFrame(works* w, const char* data, int n) { (void)w, (void)data, (void)n; }
void sendWebSockSerSpectrFrame(works* w, const uint8_t* data, int T) { (void)w, (void)data, (void)T; }
