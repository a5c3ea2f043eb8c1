#include "remote/ws_outq.h"

#include <algorithm>

namespace {
bool Perishable(OutKind k) { return k == OutKind::Audio || k == OutKind::Spectrum; }
}  // namespace

void OutQueue::Erase(std::deque<OutFrame>::iterator it) {
    bytes_ -= it->bytes.size();
    ++dropped_[int(it->kind)];
    q_.erase(it);
}

bool OutQueue::Push(OutFrame f) {
    if (f.kind == OutKind::Status) {
        // Only the newest record matters; it takes the waiting one's place.
        const auto old =
            std::find_if(q_.begin(), q_.end(), [](const OutFrame& o) { return o.kind == OutKind::Status; });
        if (old != q_.end()) {
            bytes_ = bytes_ - old->bytes.size() + f.bytes.size();
            ++dropped_[int(OutKind::Status)];
            // It keeps the place's time, so that the queue stays in time order.
            f.queued = old->queued;
            *old = std::move(f);
            return bytes_ <= budget_;
        }
    }
    bytes_ += f.bytes.size();
    q_.push_back(std::move(f));
    while (bytes_ > budget_) {
        const auto oldest = std::find_if(q_.begin(), q_.end(), [](const OutFrame& o) { return Perishable(o.kind); });
        if (oldest == q_.end()) return false;
        Erase(oldest);
    }
    return true;
}

bool OutQueue::Pop(OutFrame* out, std::chrono::steady_clock::time_point now) {
    const auto stale = now - std::chrono::milliseconds(kPerishableMaxAgeMs);
    for (auto it = q_.begin(); it != q_.end() && it->queued < stale;) {
        if (!Perishable(it->kind)) {
            ++it;
            continue;
        }
        const auto at = it - q_.begin();
        Erase(it);
        it = q_.begin() + at;
    }
    if (q_.empty()) return false;
    // What is not perishable goes first: a line too slow for the audio still
    // carries the status, CAT and EXT IO frames in time.
    auto next = std::find_if(q_.begin(), q_.end(), [](const OutFrame& o) { return !Perishable(o.kind); });
    if (next == q_.end()) next = q_.begin();
    *out = std::move(*next);
    q_.erase(next);
    bytes_ -= out->bytes.size();
    return true;
}

void OutQueue::Clear() {
    while (!q_.empty()) Erase(q_.begin());
}

uint64_t OutQueue::DroppedTotal() const {
    uint64_t n = 0;
    for (uint64_t d : dropped_) n += d;
    return n;
}
