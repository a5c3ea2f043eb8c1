#pragma once
// The one way a frame reaches the remote client: whole, under `wsMut`, and
// only while a client is authenticated.

#include <cstddef>
#include <cstdint>

struct works;

// Whether an authenticated client may take frames now.
bool ClientConnected(works* w);
// Writes one complete frame; the caller holds `wsMut` and has checked
// ClientConnected under it. A failed or short write, or a client that takes
// nothing for kClientStallMs, drops the client (wsConnected 0, the socket
// shut down so the server closes it); `what` names the frame in the one log
// line. Returns whether the frame went out whole.
bool WriteClientFrame(works* w, const uint8_t* frame, size_t len, const char* what);

constexpr int kClientStallMs = 1000;
