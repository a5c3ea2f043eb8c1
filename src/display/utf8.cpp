#include "display/utf8.h"

namespace {
// What a lead byte starts: the sequence length (0 = never valid), the range
// its second byte must fall in (which excludes overlong forms, surrogates and
// code points past U+10FFFF) and the bits it contributes.
struct LeadRule {
    uint8_t first, last;
    uint8_t length;
    uint8_t b1lo, b1hi;
    uint8_t mask;
};

constexpr LeadRule kLeads[] = {
    {0x00, 0x7F, 1, 0, 0, 0x7F},       {0x80, 0xC1, 0, 0, 0, 0},          {0xC2, 0xDF, 2, 0x80, 0xBF, 0x1F},
    {0xE0, 0xE0, 3, 0xA0, 0xBF, 0x0F}, {0xE1, 0xEC, 3, 0x80, 0xBF, 0x0F}, {0xED, 0xED, 3, 0x80, 0x9F, 0x0F},
    {0xEE, 0xEF, 3, 0x80, 0xBF, 0x0F}, {0xF0, 0xF0, 4, 0x90, 0xBF, 0x07}, {0xF1, 0xF3, 4, 0x80, 0xBF, 0x07},
    {0xF4, 0xF4, 4, 0x80, 0x8F, 0x07}, {0xF5, 0xFF, 0, 0, 0, 0},
};

const LeadRule& RuleFor(uint8_t lead) {
    for (const LeadRule& r : kLeads)
        if (lead >= r.first && lead <= r.last) return r;
    return kLeads[1];
}
}  // namespace

int utf8_get_next_char(const unsigned char* text, size_t length, size_t* position, bool* valid, uint32_t* codePoint) {
    bool ok = false;
    uint32_t cp = 0;
    const size_t pos = *position;
    if (!text || pos >= length) return -1;
    const size_t remaining = length - pos;
    const LeadRule& rule = RuleFor(text[pos]);
    size_t advance = 1;
    if (rule.length > 0) {
        uint32_t value = text[pos] & rule.mask;
        size_t k = 1;
        // Byte k missing or out of range: malformed, and k bytes are taken.
        for (; k < rule.length; ++k) {
            if (k >= remaining) break;
            const uint8_t b = text[pos + k];
            const uint8_t lo = k == 1 ? rule.b1lo : 0x80;
            const uint8_t hi = k == 1 ? rule.b1hi : 0xBF;
            if (b < lo || b > hi) break;
            value = (value << 6) | (b & 0x3F);
        }
        if (k == rule.length) {
            ok = true;
            cp = value;
        }
        advance = k;
    }
    *position = pos + advance;
    if (valid) *valid = ok;
    if (codePoint) *codePoint = cp;
    return 1;
}
