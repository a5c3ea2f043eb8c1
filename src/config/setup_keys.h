#pragma once
// The key table of the setup file: one row per "Key: value" line, in file
// order, saying how the value is read, where its text lives in the record and
// which working value it feeds.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "config/setup_record.h"

struct works;

enum class KeyKind : uint8_t {
    Char,    // one character kept in the record only
    Digit,   // one digit character; its value is the working value
    Text,    // record text only
    Number,  // record text plus a decimal working value
    Port,    // decimal working value with no record text
    Float,   // a float of the record
};

// How the decimal in the file relates to its working value.
enum class Scale : uint8_t {
    One,
    Hundredths,  // file / 100 into a single-precision value
    TenthsF,     // file / 10 into a single-precision value
    TenthsD,     // file / 10 into a double-precision value
    IntTenths,   // integer division by 10, then to floating point
};

// Behaviour particular to a single key.
enum class Extra : uint8_t {
    None,
    SpectrumCopy,   // the character also goes to SpectrumOn
    SpectrumSet,    // the line also sets SpectrumOn to '1'
    ServerCopy,     // the text is also copied to works::ServerCopy
    LenientNumber,  // a non-number reads as 0 instead of keeping the old value
    RunOnlyTwo,     // working value 2 lasts for this run only and is saved as 0
    ChunkTime,      // derives ChunkSamples
    BufferingTime,  // derives BufferingChunks
};

struct TextField {
    char* text;
    size_t size;
};

// The values a setting may take, in the units of its working value (the
// file's decimal after scaling; the character's value for a digit). A value
// outside them is refused at load and the default stays.
struct Range {
    double lo, hi;
};

// Access to a working value, carried as a double (every value fits exactly).
struct WorkValue {
    double (*get)(const works*);
    void (*set)(works*, double);
};

struct SetupKey {
    const char* key;
    KeyKind kind;
    Flag SetupRecord::*flag;                // Char, Digit
    TextField (*field)(SetupRecord*);       // Text, Number
    std::atomic<float> SetupRecord::*real;  // Float
    WorkValue work;                         // Digit, Number, Port
    Range range;                            // Digit, Number, Port, Float
    Scale scale;
    char zero;        // Digit: the character of working value 0
    const char* def;  // Char, Text, Float: the default restored by initSetup
    Extra extra;
};

constexpr int kNumSetupKeys = 74;
extern const SetupKey kSetupKeys[];
