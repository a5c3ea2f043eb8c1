/*
 * Passes command bytes to the panel's serving thread through a fixed ring, in posting order. The
 * ring is read and changed under box.mut, and each change to the queue refreshes CmdTinyPending.
 * Posting without a server drops the command, while a full ring makes other threads retry until
 * there is room or the server detaches.
 */
#include "core/panel_mailbox.h"

#include <chrono>

#include "core/log.h"
#include "core/works.h"

namespace {
// CmdTinyPending mirrors the head of the queue; called with the lock held.
void ShowHead(works* w) {
    const TinyMailbox& box = w->tinyBox;
    w->CmdTinyPending = box.count ? box.queue[box.head] : 0;
}

void DropUnserved(TinyMailbox& box, uint8_t cmd) {
    if (box.dropLogged) return;
    box.dropLogged = true;
    LogInfo("panel command 0x%02x not sent: no thread serves the panel", cmd);
    Trace("panel command 0x%02x not sent: no thread serves the panel\n", cmd);
}
}  // namespace

int PostTinyCmd(works* w, uint8_t cmd) {
    TinyMailbox& box = w->tinyBox;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(box.mut);
            if (!box.served) {
                DropUnserved(box, cmd);
                return 0;
            }
            if (box.count < TinyMailbox::kSize) {
                // The tail is computed from head and count: head 14 with 3 waiting gives 17 % 16,
                // slot 1.
                box.queue[(box.head + box.count) % TinyMailbox::kSize] = cmd;
                box.count++;
                ShowHead(w);
                return 1;
            }
            // The server itself cannot wait for room it would have to make.
            if (box.server == std::this_thread::get_id()) {
                LogError("panel command 0x%02x dropped: %d commands wait", cmd, box.count);
                return 0;
            }
        }
        // Sleeps with the lock released so the server can take a command; served is tested again
        // on the next pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AttachTinyServer(works* w) {
    TinyMailbox& box = w->tinyBox;
    std::lock_guard<std::mutex> lock(box.mut);
    box.served = true;
    box.server = std::this_thread::get_id();
    box.dropLogged = false;
}

void DetachTinyServer(works* w) {
    TinyMailbox& box = w->tinyBox;
    std::lock_guard<std::mutex> lock(box.mut);
    // Commands still queued are kept and go to the next thread that attaches.
    box.served = false;
    box.server = std::thread::id();
}

uint8_t TakeTinyCmd(works* w) {
    TinyMailbox& box = w->tinyBox;
    std::lock_guard<std::mutex> lock(box.mut);
    // 0 means an empty queue, so a real command needs a nonzero code.
    if (!box.count) return 0;
    const uint8_t cmd = box.queue[box.head];
    box.head = (box.head + 1) % TinyMailbox::kSize;
    box.count--;
    ShowHead(w);
    return cmd;
}
