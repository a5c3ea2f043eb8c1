#pragma once
// The ring of queued amplifier commands: any thread queues, only the link
// thread takes.

struct works;

// Queues a command index. A ring that already holds 29 waiting commands
// refuses the new one (logged), so an unsent command is never overwritten.
// Returns 1 when queued, 0 when refused.
int IncPNTIn_CMDLinear(int index, works* w);

// Takes the oldest queued command into *index; returns false when the ring is empty.
bool TakeCmdLinear(works* w, int* index);

bool CmdLinearEmpty(works* w);
int CmdLinearCount(works* w);
