#pragma once
// Frames to the remote client.

struct works;

// Sends the status record (n bytes) as an "ST" frame; dropped while no
// client is connected.
void sendWebSockStatusFrame(works* w, const char* data, int n);
