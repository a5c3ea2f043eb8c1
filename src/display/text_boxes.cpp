/*
 * Remembers, per key, the back-buffer rows a text covered before and after drawing, so that
 * repeating it can be a row copy. A caller tries TextBoxReuse first; on false it takes the rows
 * with TextBoxTake, draws, then passes them to TextBoxKeep. The boxes and their byte count live in
 * fb->changes, and no lock is taken here.
 */
#include "display/text_boxes.h"

#include <algorithm>
#include <cstring>

#include "display/fb.h"
#include "display/fb_changes.h"

namespace {
// Texts that change keep adding boxes: past this the screen starts afresh.
// Each box counts its key and some room besides its rows, so that texts
// which write nothing (off the screen, empty) are bounded too.
constexpr size_t kMaxBytes = 4u << 20;
constexpr size_t kBoxOverhead = 128;

size_t BoxBytes(const std::string& key, const TextBox& box) {
    return key.size() + kBoxOverhead + box.before.size() + box.after.size();
}

size_t RowBytes(const FrameBuffer* fb, const TextExtent& e) { return size_t(e.x1 - e.x0) * fb->pixelSize; }

uint8_t* BackAt(const FrameBuffer* fb, int64_t y, int64_t x) { return fb->back + y * fb->lineSize + x * fb->pixelSize; }

bool BackHolds(const FrameBuffer* fb, const TextExtent& e, const std::vector<uint8_t>& rows) {
    const size_t n = RowBytes(fb, e);
    const uint8_t* from = rows.data();
    for (int64_t y = e.y0; y < e.y1; ++y, from += n)
        if (std::memcmp(BackAt(fb, y, e.x0), from, n) != 0) return false;
    return true;
}
}  // namespace

// Grows the extent by one row's run: Add(5, 10, 14) on an empty extent gives columns [10, 14) and
// rows [5, 6).
void TextExtent::Add(int64_t y, int64_t from, int64_t to) {
    if (from >= to) return;
    x0 = std::min(x0, from);
    x1 = std::max(x1, to);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y + 1);
}

bool TextBoxReuse(FrameBuffer* fb, const std::string& key) {
    if (!fb->changes) return false;
    const auto& boxes = fb->changes->texts.boxes;
    const auto at = boxes.find(key);
    if (at == boxes.end()) return false;
    const TextBox& box = at->second;
    const TextExtent& e = box.extent;
    // Must precede RowBytes: an empty extent still holds its INT64 limits, whose difference would
    // overflow.
    if (e.Empty()) return true;
    // All rows are compared before any is copied, so a mismatch leaves the buffer untouched for
    // the caller to draw on.
    if (!BackHolds(fb, e, box.before)) return false;
    const size_t n = RowBytes(fb, e);
    const uint8_t* from = box.after.data();
    for (int64_t y = e.y0; y < e.y1; ++y, from += n) {
        fbMarkBack(fb, y, e.x0, e.x1);
        std::memcpy(BackAt(fb, y, e.x0), from, n);
    }
    return true;
}

std::vector<uint8_t> TextBoxTake(FrameBuffer* fb, const TextExtent& e) {
    if (e.Empty()) return {};
    const size_t n = RowBytes(fb, e);
    std::vector<uint8_t> rows(n * size_t(e.y1 - e.y0));
    uint8_t* to = rows.data();
    for (int64_t y = e.y0; y < e.y1; ++y, to += n) std::memcpy(to, BackAt(fb, y, e.x0), n);
    return rows;
}

void TextBoxKeep(FrameBuffer* fb, const std::string& key, const TextExtent& e, std::vector<uint8_t> before) {
    if (!fb->changes) return;
    // The text must already be drawn: its "after" rows are read from the buffer now.
    TextBox box{e, std::move(before), TextBoxTake(fb, e)};
    const size_t size = BoxBytes(key, box);
    TextBoxes& t = fb->changes->texts;
    if (t.bytes + size > kMaxBytes) {
        t.boxes.clear();
        t.bytes = 0;
    }
    const auto [at, added] = t.boxes.try_emplace(key);
    // A replaced box leaves the count before it is overwritten, while its sizes can still be read.
    if (!added) t.bytes -= BoxBytes(key, at->second);
    t.bytes += size;
    at->second = std::move(box);
}
