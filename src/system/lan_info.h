#pragma once
// The connection check: the status command "my_quex" reports the network
// connection and the versions the update service offers, which are
// compared with the program's own and the amplifier firmware's.

#include <cstdint>
#include <string>

struct works;

// What a first output line announces against the versions in use.
struct Announcement {
    uint8_t state;         // 0 nothing newer, 1 newer UI, 2 newer UI that needs newer firmware
    int fwMajor, fwMinor;  // the firmware the package needs
};
Announcement CompareVersions(const std::string& firstLine, const std::string& own, const std::string& micro);

// Runs the check and publishes ConnText, UpdateState and the needed firmware.
void ReadLANconnection(works* w);

// One connection check, marked in LANInfoBusy and timed in LANInfoTime.
void LANInfoThread(works* w);

// Deletes the marker 30 s after start (earlier stop: not at all).
void AggFWThread(works* w);
