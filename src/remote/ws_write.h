#pragma once
// The one way frames reach the remote client. Producers put whole frames in
// the client's outbound queue (remote/ws_outq.h) under `wsMut`, which is held
// only for that, so no producer ever waits on the network; one writer thread
// per client sends them. A client whose socket takes nothing for
// kClientStallMs, whose frames that may not be dropped overflow the queue, or
// whose socket fails is dropped once: wsConnected 0 and the socket shut down,
// so that the server closes it.

#include <cstdint>
#include <vector>

#include "remote/ws_outq.h"

struct works;

constexpr int kClientStallMs = 5000;
// Dropped frames are logged at most this often while a client stays behind.
constexpr int kDropLogEveryMs = 10000;
// How long the frames queued before a close frame may take to go out.
constexpr int kCloseFlushMs = 1000;

// Whether an authenticated client may take frames now.
bool ClientConnected(works* w);
// Queues one complete frame (or a spectrum's chunks) for the authenticated client.
void QueueClientFrame(works* w, OutKind kind, std::vector<uint8_t> frame);

// The server's side. Starts the writer for the client on `fd` (its own
// thread, "ws_writer", for as long as the connection lasts) and publishes it;
// frames are taken once wsConnected is set. False when no thread could be had.
// `shortestLengths`: the client is a browser (remote/ws_standard.h).
bool OpenClientLink(works* w, int fd, bool shortestLengths = false);
// A control frame (a pong), queued without waiting for authentication.
void QueueControlFrame(works* w, std::vector<uint8_t> frame);
// The close frame goes last: what still waits is dropped, nothing more is taken.
void QueueCloseFrame(works* w, std::vector<uint8_t> frame);
// Withdraws the link and ends its writer: at once, or (graceful) once the
// queued frames went out, for at most kCloseFlushMs. Logs the dropped frames.
void CloseClientLink(works* w, bool graceful);

// Frames of `kind` dropped so far for the current client, and the bytes
// still waiting for it.
uint64_t ClientFramesDropped(works* w, OutKind kind);
size_t ClientQueuedBytes(works* w);
