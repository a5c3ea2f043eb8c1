#pragma once
// The mailbox of commands for the panel microcontroller. The thread that runs
// the panel link (GPIO) serves it: it attaches before its loop, takes one
// command per command slot and detaches when it ends. Commands wait in the
// order they were posted; CmdTinyPending always shows the one taken next
// (0 = nothing waits), so the mailbox still reads as one slot from outside.

#include <cstdint>
#include <mutex>
#include <thread>

struct works;

struct TinyMailbox {
    // Far more than the few start-up and remote commands that can be posted
    // within one command slot.
    static constexpr int kSize = 16;
    std::mutex mut;
    uint8_t queue[kSize]{};
    int head = 0, count = 0;
    bool served = false;
    std::thread::id server;
    bool dropLogged = false;  // one log line per spell without a server
};

// Posts a command. Without a serving thread it is dropped at once (logged
// once per spell); otherwise it is queued and none is lost: a full queue
// makes the poster wait for room while the server lives. Returns 1 when queued.
int PostTinyCmd(works* w, uint8_t cmd);

// The calling thread serves the mailbox from now on, until it detaches.
void AttachTinyServer(works* w);
void DetachTinyServer(works* w);

// For the serving thread: the next command, now out of the mailbox; 0 when none waits.
uint8_t TakeTinyCmd(works* w);
