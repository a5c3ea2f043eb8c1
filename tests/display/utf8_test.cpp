/*
 * Checks utf8_get_next_char by running it over short byte strings and comparing what each call
 * reports. A helper calls the decoder until it stops returning 1 and records validity, code point
 * and bytes consumed per call, so a table row pins down both the decoded text and how decoding
 * resumes after malformed input. A separate test covers positions at or beyond the given length.
 */
#include "display/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct Step {
    bool valid;
    uint32_t codePoint;
    size_t advance;
    bool operator==(const Step&) const = default;
};

std::vector<Step> Decode(const std::string& bytes) {
    std::vector<Step> steps;
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t pos = 0;
    for (;;) {
        const size_t before = pos;
        bool valid = true;
        // A value no row expects, so a decoder that leaves the code point unwritten fails the
        // comparison.
        uint32_t cp = 0xDEADBEEF;
        if (utf8_get_next_char(text, bytes.size(), &pos, &valid, &cp) != 1) break;
        steps.push_back({valid, cp, pos - before});
        // Ends the loop if the position stops advancing: steps that each take at least one byte
        // cannot outnumber the bytes.
        if (steps.size() > bytes.size()) break;
    }
    EXPECT_EQ(pos, bytes.size()) << "every byte taken";
    return steps;
}

constexpr Step Bad(size_t advance) { return {false, 0, advance}; }

TEST(Utf8, DecodesTheTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Step> steps;
    };
    // A well-formed start of a sequence is one bad step: E2 82 41 gives Bad(2), then 'A'. E0 80 80
    // gives three, as 80 cannot follow E0.
    const Case cases[] = {
        {"end of text", "", {}},
        {"ascii", "A", {{true, 'A', 1}}},
        {"nul in the length", std::string(1, '\0'), {{true, 0, 1}}},
        {"e acute", "\xC3\xA9", {{true, 0xE9, 2}}},
        {"bad second byte", "\xC3\x41", {Bad(1), {true, 'A', 1}}},
        {"lone continuation", "\x80", {Bad(1)}},
        {"overlong two-byte lead", "\xC0\x80", {Bad(1), Bad(1)}},
        {"two-byte lead at end", "\xC2", {Bad(1)}},
        {"overlong three-byte", "\xE0\x80\x80", {Bad(1), Bad(1), Bad(1)}},
        {"lowest three-byte", "\xE0\xA0\x80", {{true, 0x800, 3}}},
        {"euro", "\xE2\x82\xAC", {{true, 0x20AC, 3}}},
        {"surrogate", "\xED\xA0\x80", {Bad(1), Bad(1), Bad(1)}},
        {"below surrogates", "\xED\x9F\xBF", {{true, 0xD7FF, 3}}},
        {"three-byte lead alone", "\xE2", {Bad(1)}},
        {"three-byte truncated", "\xE2\x82", {Bad(2)}},
        {"three-byte bad third", "\xE2\x82\x41", {Bad(2), {true, 'A', 1}}},
        {"overlong four-byte", "\xF0\x8F\x80\x80", {Bad(1), Bad(1), Bad(1), Bad(1)}},
        {"lowest four-byte", "\xF0\x90\x80\x80", {{true, 0x10000, 4}}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {{true, 0x10FFFF, 4}}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {Bad(1), Bad(1), Bad(1), Bad(1)}},
        {"four-byte bad third", "\xF1\x80\x41", {Bad(2), {true, 'A', 1}}},
        {"four-byte truncated", "\xF1\x80\x80", {Bad(3)}},
        {"four-byte bad fourth", "\xF1\x80\x80\x41", {Bad(3), {true, 'A', 1}}},
        {"invalid leads", "\xF5\xFF", {Bad(1), Bad(1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.steps) << c.name;
}

TEST(Utf8, PositionAtOrPastTheEndReturnsMinusOne) {
    const unsigned char text[] = "ab";
    // With length 2, index 2 is the literal's terminating NUL, which must not be decoded.
    for (size_t start : {2u, 3u, 100u}) {
        size_t pos = start;
        bool valid = false;
        uint32_t cp = 0;
        EXPECT_EQ(utf8_get_next_char(text, 2, &pos, &valid, &cp), -1);
        EXPECT_EQ(pos, start);
    }
}
}  // namespace
