#pragma once
// The outbound queue of one remote client, bounded in bytes. Producers add
// whole frames; one writer takes them, each kind in the order it was queued,
// frames that are not perishable ahead of those that are. What is dropped when the
// client falls behind is decided here: audio and spectra are perishable
// (the oldest go first, and any older than kPerishableMaxAgeMs are not sent
// at all), a status record replaces the one still waiting, and CAT, EXT IO
// and control frames are never dropped. Not thread-safe: the caller holds
// the lock that guards it (works.wsMut).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

enum class OutKind : uint8_t { Status, Cat, ExtIo, Spectrum, Audio, Control };
constexpr int kOutKinds = 6;

constexpr size_t kOutQueueBytes = 128 * 1024;
constexpr int kPerishableMaxAgeMs = 500;

struct OutFrame {
    OutKind kind = OutKind::Control;
    std::chrono::steady_clock::time_point queued{};
    std::vector<uint8_t> bytes;  // one or more whole frames (a spectrum's chunks travel together)
};

class OutQueue {
public:
    explicit OutQueue(size_t budget = kOutQueueBytes) : budget_(budget) {}

    // Adds a frame, dropping perishable ones (oldest first) while the queue
    // is over its budget. False when what may not be dropped alone is over
    // it: the client is too far behind to be served.
    bool Push(OutFrame f);
    // Takes the next frame to send: the oldest that is not perishable, else
    // the oldest perishable one. Perishable frames that waited longer
    // than kPerishableMaxAgeMs at `now` are dropped on the way. False when
    // nothing is left.
    bool Pop(OutFrame* out, std::chrono::steady_clock::time_point now);
    // Drops everything waiting (before a close frame).
    void Clear();

    bool Empty() const { return q_.empty(); }
    size_t Bytes() const { return bytes_; }
    uint64_t Dropped(OutKind k) const { return dropped_[int(k)]; }
    uint64_t DroppedTotal() const;

private:
    void Erase(std::deque<OutFrame>::iterator it);

    std::deque<OutFrame> q_;
    size_t bytes_ = 0;
    size_t budget_;
    uint64_t dropped_[kOutKinds]{};
};
