#pragma once
// The ring of queued amplifier commands: any thread queues, only the link
// thread takes.

struct works;

// The ring holds at most kCmdRingSize - 1 waiting commands (one slot stays
// free so that a full ring never looks empty). The last kCmdSafetyReserve of
// them are kept for safety commands (IsSafetyCommand), so that ordinary
// traffic can never be the reason a protection or recovery command is lost.
constexpr int kCmdSafetyReserve = 8;

// Queues a command index. An ordinary command is refused once
// kCmdRingSize - 1 - kCmdSafetyReserve commands wait, a safety command only
// when the ring is full; a refusal is logged and nothing is overwritten. A
// safety command whose effect is already due (the newest waiting command with
// the same two letters is that same index) is merged into it, not stored twice.
// Returns 1 when the command is waiting (queued or merged), 0 when refused:
// a refused command is never sent, so the caller must not record it as sent.
int IncPNTIn_CMDLinear(int index, works* w);

// Queues the n commands of `indices`, in order, as one step: all of them
// (each within the room of its kind, as above) or, when one is refused, none.
// Returns 1 when all wait, 0 when nothing was queued. For a set-up that is
// unsound unless it goes out whole.
int IncPNTIn_CMDLinearAll(const int* indices, int n, works* w);

// Takes the oldest queued command into *index; returns false when the ring is empty.
bool TakeCmdLinear(works* w, int* index);

bool CmdLinearEmpty(works* w);
int CmdLinearCount(works* w);
