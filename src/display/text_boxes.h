#pragma once
// A text comes out the same whenever the pixels under it are the same: each
// text is kept per screen with the pixels under it and what it made of them,
// and is copied in again while those pixels are unchanged. Most texts of a
// pass (labels, names, settings over the same boxes) are the same from pass
// to pass.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct FrameBuffer;

// Columns [x0, x1) and rows [y0, y1) of `back` that a text writes; empty when x0 >= x1.
struct TextExtent {
    int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
    void Add(int64_t y, int64_t from, int64_t to);
    bool Empty() const { return x0 >= x1; }
};

struct TextBox {
    TextExtent extent;
    std::vector<uint8_t> before, after;  // the extent's rows of `back` before and after the text
};

struct TextBoxes {
    std::unordered_map<std::string, TextBox> boxes;
    size_t bytes = 0;
};

// Copies in the kept text of `key` when the pixels under it are those it was
// drawn over, and marks them drawn. False when the text must be drawn.
bool TextBoxReuse(FrameBuffer* fb, const std::string& key);
// The rows of `back` over `e`, taken before a text is drawn there.
std::vector<uint8_t> TextBoxTake(FrameBuffer* fb, const TextExtent& e);
// Keeps the text of `key`, drawn over `e` that held `before`.
void TextBoxKeep(FrameBuffer* fb, const std::string& key, const TextExtent& e, std::vector<uint8_t> before);
