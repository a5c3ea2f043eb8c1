#pragma once
// The brake on password guessing: after a wrong password the next connection
// from the same address waits before it is served, longer after each wrong
// one in a row (kPenaltyFirstMs doubling up to kPenaltyMaxMs). A burst of
// wrong passwords is logged once when it starts and summed up when it ends
// (kPenaltyForgetMs without a wrong one, or the right password). Pure: the
// time comes from the caller.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kPenaltyFirstMs = 500;
constexpr int kPenaltyMaxMs = 4000;
constexpr int kPenaltyForgetMs = 60000;
constexpr int kPenaltyAddresses = 64;

class LoginPenalty {
public:
    using Time = std::chrono::steady_clock::time_point;

    // When a connection from `addr` (IPv4, network order) may be served.
    Time NotBefore(uint32_t addr, Time now) const;
    // A wrong password from `addr`: true for the first of a burst (to be logged).
    bool Refused(uint32_t addr, Time now);
    // The right password: the burst of `addr` ends. Its count when it had more
    // than one wrong password (to be summed up), else 0.
    int Accepted(uint32_t addr);
    // Bursts that ended by time: "address count" for each that had more than
    // one wrong password.
    std::vector<std::pair<uint32_t, int>> Expire(Time now);

private:
    struct Entry {
        uint32_t addr;
        int refused;
        Time last;
    };
    std::vector<Entry> entries_;
};

// The dotted text of an IPv4 address in network order.
std::string AddressText(uint32_t addr);
