#pragma once
// Network settings: the board's static IPv4 address, netmask, gateway and
// name server live in the operating system's interface file. They are read
// once at start-up, changed octet by octet in the settings editor and written
// back into the matching lines of that file, which are the only ones touched.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct LanState;
struct works;

constexpr const char* kInterfacesPath = "/etc/network/interfaces";

// Dotted text into four octets, most significant first: each piece between
// dots is a decimal number kept to its low 8 bits; pieces past the fourth are
// ignored and octets without a piece are 0.
void SplitAddr(const char* text, std::atomic<uint8_t>* octets);
// Four octets as dotted text.
void SplitAddrInv(char* text, size_t size, const std::atomic<uint8_t>* octets);

// Fills the texts and octets from the interface text (any length, any bytes).
void ParseLanText(const std::string& text, LanState& lan);
// The interface text with every value line rewritten from the octets; every
// other byte is kept as it was.
std::string RewriteLanText(const std::string& text, const LanState& lan);

// 0 on success, -1 when the interface file cannot be read.
int ReadLanParam(works* w);
// Writes the octets into the interface file (under the save lock, through a
// link to its target, keeping mode and owner) and restarts the network: -1
// when the root file system cannot be made writable or the file cannot be
// read or replaced (the old file is then left as it was, and the failure is
// reported as a failed save); otherwise the exit status of the network restart.
int SaveLanParam(works* w);
