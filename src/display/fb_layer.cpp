// The layers of a tracked screen (display/fb_changes.h): which tiles each
// keeps through the restore, and giving them back their background when the
// layer does not come.

#include <algorithm>

#include "display/fb.h"
#include "display/fb_changes.h"

namespace {
// More layers than a screen draws: past this, lines are drawn as ordinary ones.
constexpr size_t kMaxLayers = 8;

void Restore(FrameBuffer* fb, FbLayerTiles* l, size_t y, uint64_t tiles) {
    FbChanges* c = fb->changes;
    fbCopyTiles(fb, y, tiles, fb->back, fb->background);
    l->kept[y] &= ~tiles;
    c->kept[y] &= ~tiles;
    c->moved[y] |= tiles;
}

void RestoreAll(FrameBuffer* fb, FbLayerTiles* l) {
    for (size_t y = 0; y < l->kept.size(); ++y)
        if (l->kept[y]) Restore(fb, l, y, l->kept[y]);
}
}  // namespace

void fbUncoverKept(FrameBuffer* fb, int64_t y, uint64_t tiles) {
    // Once its layer has come, a kept tile is drawn on like any other.
    for (FbLayerTiles& l : fb->changes->layers)
        if (!l.came && (l.kept[size_t(y)] & tiles)) Restore(fb, &l, size_t(y), l.kept[size_t(y)] & tiles);
}

void fbKeepLayers(FbChanges* c) {
    for (size_t y = 0; y < c->drawn.size(); ++y) {
        // A tile covered by two layers, or held by one that has not come, is no one's.
        uint64_t seen = 0, twice = 0, held = 0;
        for (const FbLayerTiles& l : c->layers) {
            if (!l.came) {
                held |= l.kept[y];
                continue;
            }
            twice |= seen & l.covered[y];
            seen |= l.covered[y];
        }
        c->kept[y] = held;
        for (FbLayerTiles& l : c->layers) {
            if (!l.came) continue;
            const uint64_t keep = l.covered[y] & ~c->drawn[y] & ~twice & ~held;
            // What it wrote or held and does not keep is restored with the drawn tiles.
            c->drawn[y] |= (l.covered[y] | l.kept[y]) & ~keep;
            l.kept[y] = keep;
            l.covered[y] = 0;
            c->kept[y] |= keep;
        }
    }
    for (FbLayerTiles& l : c->layers) l.came = false;
}

void fbDropAbsentLayers(FrameBuffer* fb) {
    auto& layers = fb->changes->layers;
    for (FbLayerTiles& l : layers)
        if (!l.came) RestoreAll(fb, &l);
    std::erase_if(layers, [](const FbLayerTiles& l) { return !l.came; });
}

void fbForgetKept(FrameBuffer* fb) {
    FbChanges* c = fb->changes;
    for (FbLayerTiles& l : c->layers) {
        if (!l.came) RestoreAll(fb, &l);
        std::fill(l.kept.begin(), l.kept.end(), 0);
    }
    std::fill(c->kept.begin(), c->kept.end(), 0);
}

void fbClearLayers(FbChanges* c) {
    std::fill(c->kept.begin(), c->kept.end(), 0);
    for (FbLayerTiles& l : c->layers) {
        std::fill(l.kept.begin(), l.kept.end(), 0);
        std::fill(l.covered.begin(), l.covered.end(), 0);
        l.came = false;
    }
}

FbLayer::FbLayer(FrameBuffer* fb, const std::string& key) : c_(fb ? fb->changes : nullptr) {
    if (!c_ || key.empty()) return;
    auto& layers = c_->layers;
    auto at = std::find_if(layers.begin(), layers.end(), [&](const FbLayerTiles& l) { return l.key == key; });
    if (at == layers.end()) {
        if (layers.size() >= kMaxLayers) return;
        const size_t rows = c_->drawn.size();
        at = layers.insert(layers.end(), FbLayerTiles{key, std::vector<uint64_t>(rows), std::vector<uint64_t>(rows)});
    }
    at->came = true;
    c_->drawing = &*at;
}

FbLayer::~FbLayer() {
    if (c_) c_->drawing = nullptr;
}
