// The display loop's passes as lists of what they drew (display/fb_pass.h).

#include "display/fb_pass.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "display/fb.h"
#include "display/fb_changes.h"
#include "display/ttf.h"

namespace {
// How far the comparison of two lists looks for a drawing that came or went
// before it takes two differing drawings for one that changed.
constexpr size_t kLookAhead = 4;

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t HashOf(const FbOp& op, const char* text) {
    uint64_t h = Mix(op.kind, uint64_t(op.red) << 16 | uint64_t(op.green) << 8 | op.blue);
    for (int32_t v : {op.a, op.b, op.c, op.d}) h = Mix(h, uint32_t(v));
    for (uint32_t i = 0; i < op.textLen; ++i) h = Mix(h, uint8_t(text[i]));
    return h;
}

bool Same(const FbPassList& x, const FbOp& p, const FbPassList& y, const FbOp& q) {
    return p.hash == q.hash && p.kind == q.kind && p.red == q.red && p.green == q.green && p.blue == q.blue &&
           p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.textLen == q.textLen &&
           std::memcmp(x.text.data() + p.textAt, y.text.data() + q.textAt, p.textLen) == 0;
}

// Appends a drawing to the pass's list; true when it is only listed.
bool List(FrameBuffer* fb, FbOp op, const char* text = nullptr, size_t len = 0) {
    FbChanges* c = fb ? fb->changes : nullptr;
    if (!c || (c->pass.mode != FbPassMode::Listed && c->pass.mode != FbPassMode::Drawn)) return false;
    FbPassList& now = c->pass.now;
    op.textAt = uint32_t(now.text.size());
    op.textLen = uint32_t(len);
    if (len) now.text.append(text, len);
    op.hash = HashOf(op, text);
    now.ops.push_back(op);
    return c->pass.mode == FbPassMode::Listed;
}

void Draw(FrameBuffer* fb, const FbPassList& list, const FbOp& op) {
    switch (op.kind) {
    case FbOp::HLine:
        DrawHorizontalLine(op.a, op.b, op.c, op.red, op.green, op.blue, fb, 0);
        break;
    case FbOp::Line:
        DrawLine(op.a, op.b, op.c, op.d, op.red, op.green, op.blue, fb, 0);
        break;
    case FbOp::Text: {
        const std::string text = list.text.substr(op.textAt, op.textLen);
        putString(op.a, op.b, op.c, text.c_str(), op.red, op.green, op.blue, fb, 0, 0, 0, 0);
        break;
    }
    }
}

// Draws the ops of `list` that `wanted` picks, without listing them again.
template <typename Wanted>
void DrawList(FrameBuffer* fb, const FbPassList& list, Wanted&& wanted) {
    FbPassState& p = fb->changes->pass;
    const FbPassMode mode = p.mode;
    p.mode = FbPassMode::Replaying;
    for (const FbOp& op : list.ops)
        if (wanted(op)) {
            Draw(fb, list, op);
            ++p.replayedOps;
        }
    p.mode = mode;
}

// The tiles an op writes, row by row, into the list's masks.
void FindFootprint(FrameBuffer* fb, FbPassList& list, FbOp& op) {
    FbTileRows& rows = fb->changes->pass.scratch;
    rows.clear();
    switch (op.kind) {
    case FbOp::HLine:
        fbHLineTiles(fb, op.a, op.b, op.c, &rows);
        break;
    case FbOp::Line:
        fbLineTiles(fb, op.a, op.b, op.c, op.d, &rows);
        break;
    case FbOp::Text: {
        const std::string text = list.text.substr(op.textAt, op.textLen);
        TextTiles(fb, op.a, op.b, op.c, text.c_str(), &rows);
        break;
    }
    }
    op.footKnown = true;
    op.footAt = uint32_t(list.foot.size());
    op.footRows = 0;
    if (rows.empty()) return;
    int64_t y0 = rows.front().first, y1 = y0;
    for (const auto& [y, tiles] : rows) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    op.footY0 = int32_t(y0);
    op.footRows = uint32_t(y1 - y0 + 1);
    list.foot.resize(list.foot.size() + op.footRows, 0);
    for (const auto& [y, tiles] : rows) list.foot[op.footAt + size_t(y - y0)] |= tiles;
}

void CopyFootprint(FbPassList& to, FbOp& op, const FbPassList& from, const FbOp& was) {
    op.footKnown = true;
    op.footY0 = was.footY0;
    op.footRows = was.footRows;
    op.footAt = uint32_t(to.foot.size());
    to.foot.insert(to.foot.end(), from.foot.begin() + was.footAt, from.foot.begin() + was.footAt + was.footRows);
}

void AddFootprint(const FbPassList& list, const FbOp& op, std::vector<uint64_t>& rows) {
    for (uint32_t i = 0; i < op.footRows; ++i) rows[size_t(op.footY0) + i] |= list.foot[op.footAt + i];
}

bool Crosses(const FbPassList& list, const FbOp& op, const std::vector<uint64_t>& rows) {
    for (uint32_t i = 0; i < op.footRows; ++i)
        if (rows[size_t(op.footY0) + i] & list.foot[op.footAt + i]) return true;
    return false;
}

// Pairs the ops of `now` with equal ops of `last` in the same order; every
// op of `now` gets its footprint (taken over from its pair). With `dirty`,
// the tiles of the ops that are not paired on either side go there.
void Compare(FrameBuffer* fb, FbPassList& now, const FbPassList& last, std::vector<uint64_t>* dirty) {
    size_t i = 0, j = 0;
    const size_t n = now.ops.size(), m = last.ops.size();
    const auto went = [&](size_t k) {
        if (dirty) AddFootprint(last, last.ops[k], *dirty);
    };
    const auto came = [&](size_t k) {
        FindFootprint(fb, now, now.ops[k]);
        if (dirty) AddFootprint(now, now.ops[k], *dirty);
    };
    while (i < n && j < m) {
        if (Same(now, now.ops[i], last, last.ops[j])) {
            CopyFootprint(now, now.ops[i++], last, last.ops[j++]);
            continue;
        }
        // A text or a drawing of another kind may have come or gone; lines
        // that differ have moved.
        size_t skipLast = 0, skipNow = 0;
        if (now.ops[i].kind == FbOp::Text || now.ops[i].kind != last.ops[j].kind) {
            for (size_t k = 1; k <= kLookAhead && !skipLast && !skipNow; ++k) {
                if (j + k < m && Same(now, now.ops[i], last, last.ops[j + k]))
                    skipLast = k;
                else if (i + k < n && Same(now, now.ops[i + k], last, last.ops[j]))
                    skipNow = k;
            }
        }
        if (skipLast) {
            while (skipLast--) went(j++);
        } else if (skipNow) {
            while (skipNow--) came(i++);
        } else {
            went(j++);
            came(i++);
        }
    }
    while (j < m) went(j++);
    while (i < n) came(i++);
}

// The end of a listed pass: what changed is restored, drawn and copied.
void Finish(FrameBuffer* fb, bool repair) {
    FbChanges* c = fb->changes;
    FbPassState& p = c->pass;
    std::fill(p.dirty.begin(), p.dirty.end(), 0);
    Compare(fb, p.now, p.last, &p.dirty);
    p.restoredTiles = 0;
    for (size_t y = 0; y < p.dirty.size(); ++y) {
        const uint64_t tiles = p.dirty[y];
        if (!tiles) continue;
        fbCopyTiles(fb, y, tiles, fb->back, fb->background);
        c->drawn[y] &= ~tiles;
        c->moved[y] |= tiles;
        p.restoredTiles += uint32_t(std::popcount(tiles));
    }
    if (p.restoredTiles) {
        c->clip = &p.dirty;
        DrawList(fb, p.now, [&](const FbOp& op) { return Crosses(p.now, op, p.dirty); });
        c->clip = nullptr;
    }
    fbCopyOut(fb, repair);
}
}  // namespace

void fbTouchedOutsidePass(FbChanges* c) { c->pass.touched = true; }

bool fbListHLine(FrameBuffer* fb, int x0, int y, int x1, uint8_t red, uint8_t green, uint8_t blue) {
    return List(fb, FbOp{FbOp::HLine, red, green, blue, x0, y, x1, 0});
}

bool fbListLine(FrameBuffer* fb, int x0, int y0, int x1, int y1, uint8_t red, uint8_t green, uint8_t blue) {
    return List(fb, FbOp{FbOp::Line, red, green, blue, x0, y0, x1, y1});
}

bool fbListText(FrameBuffer* fb, int font, uint32_t fontLoad, int x, int y, const char* text, uint8_t red,
                uint8_t green, uint8_t blue) {
    return List(fb, FbOp{FbOp::Text, red, green, blue, font, x, y, int32_t(fontLoad)}, text, std::strlen(text));
}

void fbPassDrawNow(FrameBuffer* fb, bool restoring) {
    FbChanges* c = fb ? fb->changes : nullptr;
    if (!c) return;
    FbPassState& p = c->pass;
    if (p.mode == FbPassMode::None) {
        p.touched = true;
        return;
    }
    if (p.mode == FbPassMode::Replaying) return;
    // What the restore wipes leaves the list too.
    if (restoring) {
        p.now.Clear();
        p.mode = FbPassMode::Drawn;
        return;
    }
    if (p.mode != FbPassMode::Listed) return;
    p.mode = FbPassMode::Drawn;
    fbRestore(fb);
    DrawList(fb, p.now, [](const FbOp&) { return true; });
}

void fbBeginPass(FrameBuffer* fb) {
    if (!fb) return;
    FbChanges* c = fb->changes;
    if (!c) return fbSetBack(fb);
    FbPassState& p = c->pass;
    p.now.Clear();
    p.restoredTiles = 0;
    p.replayedOps = 0;
    if (p.lastValid && !p.touched && !c->backgroundNew && !c->screenStale) {
        p.mode = FbPassMode::Listed;
        return;
    }
    p.mode = FbPassMode::Drawn;
    fbRestore(fb);
}

void fbEndPass(FrameBuffer* fb, bool repair) {
    if (!fb) return;
    FbChanges* c = fb->changes;
    if (!c) return fbCopyOut(fb, repair);
    FbPassState& p = c->pass;
    if (p.mode == FbPassMode::Listed) {
        Finish(fb, repair);
    } else {
        Compare(fb, p.now, p.last, nullptr);
        fbCopyOut(fb, repair);
    }
    std::swap(p.last, p.now);
    p.now.Clear();
    // A new picture during the pass: the list is over the old one, and the
    // next pass draws as it comes.
    p.lastValid = !c->backgroundNew;
    p.touched = false;
    p.mode = FbPassMode::None;
}
