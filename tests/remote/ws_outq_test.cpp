// What the outbound queue keeps and drops when a client falls behind.

#include "remote/ws_outq.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

const Clock::time_point t0 = Clock::now();

OutFrame Frame(OutKind kind, char tag, size_t size, int atMs = 0) {
    return OutFrame{kind, t0 + Ms(atMs), std::vector<uint8_t>(size, uint8_t(tag))};
}

// The tags of the frames taken at `nowMs`, oldest first.
std::string TakeAll(OutQueue& q, int nowMs = 0) {
    std::string tags;
    OutFrame f;
    while (q.Pop(&f, t0 + Ms(nowMs))) tags += char(f.bytes[0]);
    return tags;
}

TEST(OutQueue, ANewStatusRecordTakesTheWaitingOnesPlace) {
    OutQueue q;
    q.Push(Frame(OutKind::Status, 'a', 62));
    q.Push(Frame(OutKind::Cat, 'c', 10));
    q.Push(Frame(OutKind::Status, 'b', 62));
    EXPECT_EQ(q.Bytes(), 72u);
    EXPECT_EQ(TakeAll(q), "bc");
    EXPECT_EQ(q.Dropped(OutKind::Status), 1u);
    q.Push(Frame(OutKind::Status, 'd', 62));  // nothing waits: it is queued
    EXPECT_EQ(TakeAll(q), "d");
}

// Each kind keeps its order; status, CAT, EXT IO and control frames go ahead
// of audio and spectra, so that a slow line still carries them in time.
TEST(OutQueue, WhatIsNotPerishableGoesFirst) {
    OutQueue q;
    q.Push(Frame(OutKind::Audio, '1', 100));
    q.Push(Frame(OutKind::Spectrum, '2', 100));
    q.Push(Frame(OutKind::ExtIo, 'e', 30));
    q.Push(Frame(OutKind::Audio, '3', 100));
    q.Push(Frame(OutKind::Cat, 'c', 10));
    q.Push(Frame(OutKind::ExtIo, 'f', 30));
    EXPECT_EQ(TakeAll(q), "ecf123");
}

TEST(OutQueue, OverItsBudgetThePerishableFramesGoOldestFirst) {
    const struct {
        const char* name;
        std::vector<OutFrame> frames;
        bool accepted;  // the last push
        std::string kept;
    } cases[] = {
        {"oldest audio and spectrum first",
         {Frame(OutKind::Audio, '1', 400), Frame(OutKind::Cat, 'c', 100), Frame(OutKind::Spectrum, '2', 400),
          Frame(OutKind::Audio, '3', 400)},
         true,
         "c23"},
        {"the newest perishable frame goes too when it alone is over",
         {Frame(OutKind::Cat, 'c', 800), Frame(OutKind::Audio, '1', 400)},
         true,
         "c"},
        {"what may not be dropped overflows: the client is too far behind",
         {Frame(OutKind::Audio, '1', 400), Frame(OutKind::ExtIo, 'e', 600), Frame(OutKind::Control, 'p', 500)},
         false,
         "ep"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        OutQueue q(1000);
        bool accepted = true;
        for (OutFrame& f : c.frames) accepted = q.Push(std::move(f));
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(TakeAll(q), c.kept);
    }
}

TEST(OutQueue, PerishableFramesThatWaitedTooLongAreNotSent) {
    OutQueue q;
    q.Push(Frame(OutKind::Audio, '1', 100, 0));
    q.Push(Frame(OutKind::Cat, 'c', 100, 10));
    q.Push(Frame(OutKind::Spectrum, '2', 100, 20));
    q.Push(Frame(OutKind::Status, 's', 62, 30));
    q.Push(Frame(OutKind::Audio, '3', 100, kPerishableMaxAgeMs + 100));
    EXPECT_EQ(TakeAll(q, kPerishableMaxAgeMs + 50), "cs3");
    EXPECT_EQ(q.Dropped(OutKind::Audio), 1u);
    EXPECT_EQ(q.Dropped(OutKind::Spectrum), 1u);
    EXPECT_EQ(q.Bytes(), 0u);
}
}  // namespace
