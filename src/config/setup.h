#pragma once
// The setup file /opt/set/setup.txt: 74 "Key: value" lines.

#include <cstdint>

struct works;

// What the last readSetup made of the file (works::SetupFile).
enum SetupFileState : uint8_t {
    kSetupRead = 0,        // read, or missing and created from the defaults
    kSetupIncomplete = 1,  // some settings missing: their defaults are in use
    kSetupUnreadable = 2,  // unreadable or holding no setting: every default is in use
};

void initSetup(works* w);
void readSetup(works* w);
void writeSetup(works* w);
void VerifyTemperature(works* w);
