#include "button_queue.h"

#include <algorithm>
#include <cstdio>

namespace {
// How often to look again while a level waits only for the controller's looks.
constexpr auto kLookPoll = std::chrono::milliseconds(2);
}  // namespace

ButtonQueue::ButtonQueue(GpioFile* gpio, Clock::time_point now)
    : gpio_(gpio), looks_(gpio->Looks()), looksMoved_(now - kNoController) {}

bool ButtonQueue::Push(int n, bool press, Clock::time_point now) {
    if (gpio_->Level(n) < 0) return false;
    if (PressedAfterQueue(n) != press) waiting_.push_back({n, press, now});
    Apply(now);
    return true;
}

bool ButtonQueue::PressedAfterQueue(int n) const {
    bool pressed = held_ & (1u << (n - 1));
    for (const Change& c : waiting_)
        if (c.n == n) pressed = c.press;
    return pressed;
}

void ButtonQueue::Watch(Clock::time_point now) {
    const uint32_t looks = gpio_->Looks();
    if (looks == looks_) return;
    looks_ = looks;
    looksMoved_ = now;
}

// A release comes no sooner after its press than it did from the page, so
// that a long press stays one when the queue is behind; the gaps between
// clicks are what a queue that is behind makes up.
ButtonQueue::Clock::duration ButtonQueue::HeldFor(const Change& c) const {
    return c.press ? Clock::duration::zero() : c.came - cameAt_;
}

bool ButtonQueue::Due(const Change& c, Clock::time_point now) const {
    if (!applied_) return true;
    const auto since = now - appliedAt_;
    if (since < kMinHold || since < HeldFor(c)) return false;
    if (now - looksMoved_ >= kNoController) return true;  // nobody looks at the block
    return looks_ - looksAtApply_ >= kLooks || since >= kLookTimeout;
}

ButtonQueue::Clock::duration ButtonQueue::Apply(Clock::time_point now) {
    Watch(now);
    while (!waiting_.empty() && Due(waiting_.front(), now)) {
        const Change c = waiting_.front();
        waiting_.pop_front();
        if (c.press)
            gpio_->Press(c.n);
        else
            gpio_->Release(c.n);
        const unsigned bit = 1u << (c.n - 1);
        held_ = c.press ? (held_ | bit) : (held_ & ~bit);
        applied_ = true;
        appliedAt_ = now;
        cameAt_ = c.came;
        looksAtApply_ = looks_;
        std::fprintf(stderr, "vpanel: %s %d\n", c.press ? "press" : "release", c.n);
    }
    if (waiting_.empty()) return Clock::duration(-1);
    const Clock::time_point timeDue = appliedAt_ + std::max<Clock::duration>(kMinHold, HeldFor(waiting_.front()));
    return timeDue > now ? timeDue - now : Clock::duration(kLookPoll);
}

unsigned ButtonQueue::ReleaseAll() {
    waiting_.clear();
    const unsigned released = held_;
    for (int n = 1; n <= kGpioButtons; ++n)
        if (held_ & (1u << (n - 1))) gpio_->Release(n);
    held_ = 0;
    return released;
}
