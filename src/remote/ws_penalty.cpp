/*
 * Keeps one entry per address with its run of wrong passwords and the time of the last one, and
 * derives the wait from these two. Refused opens or extends an entry, Accepted and Expire remove
 * it, and NotBefore only reads. There is no lock, so callers on several threads must take turns
 * themselves.
 */
#include "remote/ws_penalty.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {
using Ms = std::chrono::milliseconds;

// One refusal gives 500 ms, two 1000, three 2000, four or more 4000. The loop stops at the
// ceiling, so a large count cannot overflow.
Ms Delay(int refused) {
    int ms = kPenaltyFirstMs;
    for (int i = 1; i < refused && ms < kPenaltyMaxMs; ++i) ms *= 2;
    return Ms(std::min(ms, kPenaltyMaxMs));
}
}  // namespace

// The wait runs from the last refusal: after two refusals with 300 ms gone, 700 ms remain.
LoginPenalty::Time LoginPenalty::NotBefore(uint32_t addr, Time now) const {
    for (const Entry& e : entries_)
        if (e.addr == addr) return std::max(now, e.last + Delay(e.refused));
    return now;
}

bool LoginPenalty::Refused(uint32_t addr, Time now) {
    for (Entry& e : entries_) {
        if (e.addr != addr) continue;
        ++e.refused;
        e.last = now;
        return false;
    }
    // A full table gives up the address that has been quiet longest.
    if (entries_.size() >= size_t(kPenaltyAddresses)) {
        entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                        [](const Entry& a, const Entry& b) { return a.last < b.last; }));
    }
    entries_.push_back({addr, 1, now});
    return true;
}

int LoginPenalty::Accepted(uint32_t addr) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->addr != addr) continue;
        const int n = it->refused;
        entries_.erase(it);
        return n > 1 ? n : 0;
    }
    return 0;
}

std::vector<std::pair<uint32_t, int>> LoginPenalty::Expire(Time now) {
    std::vector<std::pair<uint32_t, int>> ended;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->last < Ms(kPenaltyForgetMs)) {
            ++it;
            continue;
        }
        // Refused already reported the first wrong password, so a run of one needs no summary.
        if (it->refused > 1) ended.push_back({it->addr, it->refused});
        it = entries_.erase(it);
    }
    return ended;
}

std::string AddressText(uint32_t addr) {
    in_addr a{addr};
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}
