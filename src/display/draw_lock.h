#pragma once
// The drawing lock. The display loop holds it for a whole pass, from
// fbSetBack to fbRealize, so a pass never shows a half-drawn frame; the key
// dispatcher, when it reloads a background, holds a DrawLock for the
// duration; so do start-up, the splash countdown and shutdown, which draw
// while no pass does, and the screenshot while it copies the screen.
// Threads that only change what is shown (the amplifier link, the tuner, the
// transceiver links) never take it: they change state, and labels under
// their own lock (works::labelMut), for the next pass to draw. The
// primitives that receive only a FrameBuffer do not lock; getPng and
// DrawRect, which receive the record, lock it themselves. The lock is
// recursive, so taking it again inside a pass is harmless.

#include <mutex>

#include "display/display_state.h"

class DrawLock {
public:
    explicit DrawLock(DisplayState* d) : lock_(d->drawMut) { ++depth_; }
    ~DrawLock() { --depth_; }
    DrawLock(const DrawLock&) = delete;
    DrawLock& operator=(const DrawLock&) = delete;

    // Whether the calling thread holds a drawing lock: what waits for
    // another thread (a join, a thread start) must not run under it, since
    // that thread may be waiting for the lock itself.
    static bool Held() { return depth_ > 0; }

private:
    std::lock_guard<std::recursive_mutex> lock_;
    static inline thread_local int depth_ = 0;
};
