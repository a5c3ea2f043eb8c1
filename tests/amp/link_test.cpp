// Framing, command texts, retries and queue priority of the amplifier link.

#include "amp/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/decoder.h"
#include "amp/link_rx.h"
#include "amp/ring.h"
#include "support/process.h"
#include "support/pty_peer.h"
#include "support/state_probe.h"
#include "support/temp_root.h"
#include "tuner/memory.h"
#include "tuner/tuneword.h"

namespace {

// The line's bytes one at a time, as a slow line delivers them: appends one
// byte and frames (an Overflow drops the noise and frames again).
RxEvent LinkRxPush(LinkRx* rx, char byte) {
    LinkRxAppend(rx, &byte, 1);
    const RxEvent ev = LinkRxNext(rx);
    if (ev == RxEvent::Overflow && LinkRxNext(rx) == RxEvent::Frame) return RxEvent::Frame;
    return ev;
}

std::string Framed(const char* text) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    TestWorks w;
    EXPECT_TRUE(writeLinearPort(p[1], text, strlen(text), w.get()));
    close(p[1]);
    char buf[128];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    return std::string(buf, n > 0 ? size_t(n) : 0);
}

std::string Format(works* w, int index) {
    char out[64];
    size_t n = FormatLinearCmd(w, index, out, sizeof out);
    return std::string(out, n);
}

TEST(LinkFrame, Crc8CheckValuesAndFrames) {
    EXPECT_EQ(Sys_Crc8Calculation("123456789", 9), 0xA1);
    EXPECT_EQ(Sys_Crc8Calculation("ST;", 3), 0x4D);
    EXPECT_EQ(Sys_Crc8Calculation("VSM;", 4), 0xC2);
    EXPECT_EQ(Framed("ST;"), "4dST;");
    EXPECT_EQ(Framed("VSM;"), "c2VSM;");
}

TEST(LinkFrame, ReplyCrcMustBeUpperCase) {
    struct Case {
        const char* bytes;
        bool ok;
    } cases[] = {{"4DST;", true}, {"4dST;", false}, {"00ST;", false}, {"C2VSM;", true}};
    for (const auto& c : cases) {
        LinkRx rx;
        RxEvent last = RxEvent::None;
        for (const char* p = c.bytes; *p; ++p) last = LinkRxPush(&rx, *p);
        ASSERT_EQ(last, RxEvent::Frame) << c.bytes;
        uint8_t crc;
        EXPECT_EQ(LinkRxCrcOk(rx, &crc), c.ok) << c.bytes;
        size_t n;
        EXPECT_STREQ(LinkRxText(rx, &n), c.bytes + 2);
        EXPECT_EQ(n, strlen(c.bytes) - 2);
    }
}

// Only a reply naming another command of the table is set aside as stale;
// junk, short frames and unknown letters still go to the decoder.
TEST(LinkFrame, StaleRepliesNameAnotherCommand) {
    struct Case {
        const char* bytes;
        const char* sent;
        bool stale;
    } cases[] = {
        {"C0FMC00014070000;", "ST", true},
        {"00ST?;", "FM", true},
        {"00FM?;", "FM", false},
        {"4DST;", "ST", false},
        {"00TU1;", "ST", false},
        {"00#$%;", "ST", false},
        {";", "ST", false},
        {"00;", "ST", false},
        {"00S;", "SA", false},
    };
    for (const auto& c : cases) {
        LinkRx rx;
        for (const char* p = c.bytes; *p; ++p) LinkRxPush(&rx, *p);
        EXPECT_EQ(LinkRxAnswersOther(rx, c.sent), c.stale) << c.bytes << " after " << c.sent;
    }
}

TEST(LinkFrame, LongGarbageEmptiesTheBufferInsteadOfOverrunning) {
    LinkRx rx;
    int overflows = 0;
    for (int i = 0; i < 4990; ++i)
        if (LinkRxPush(&rx, 'x') == RxEvent::Overflow) overflows++;
    EXPECT_GT(overflows, 0);
    EXPECT_LE(rx.len, 500u);
    for (const char* p = "4DST;"; *p; ++p) LinkRxPush(&rx, *p);
    uint8_t crc;
    EXPECT_FALSE(LinkRxCrcOk(rx, &crc));  // the junk before the frame is still in front
}

// What the front of the receive buffer holds, for good, bad, cut and joined
// input: the frames found and what is left waiting. Bytes that make no frame
// leave the last frame as it was (a sentinel).
TEST(LinkFrame, FinderTakesFramesUpToTheirTerminatorAndDropsNoise) {
    const std::string noise(500, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> frames;
        size_t left;  // bytes still waiting for their ';'
        int dropped;  // runs of noise dropped
    } const cases[] = {
        {"a reply", "4DST;", {"4DST;"}, 0, 0},
        {"a bad CRC is still a frame", "00ST;", {"00ST;"}, 0, 0},
        {"cut short", "4DST0000", {}, 8, 0},
        {"nothing", "", {}, 0, 0},
        {"a lone terminator", ";", {";"}, 0, 0},
        {"two joined", "4DST;C2VSM;", {"4DST;", "C2VSM;"}, 0, 0},
        {"junk behind", "C2VSM;\x01zz", {"C2VSM;"}, 3, 0},
        {"junk in front is part of the frame", "zz4DST;", {"zz4DST;"}, 0, 0},
        {"the longest frame", std::string(499, 'x') + ";", {std::string(499, 'x') + ";"}, 0, 0},
        {"noise just short of a drop", noise, {}, 500, 0},
        {"noise then a terminator", noise + ";", {";"}, 0, 1},
        {"noise then a reply", noise + "4DST;", {"4DST;"}, 0, 1},
        {"a NUL inside", std::string("4D\0ST;", 6), {std::string("4D\0ST;", 6)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Over the buffer as a whole.
        std::vector<std::string> found;
        size_t at = 0;
        int dropped = 0;
        for (ReplyFound f; (f = FindReply(c.bytes.data() + at, c.bytes.size() - at)).kind != ReplyScan::NeedMore;
             at += f.n) {
            if (f.kind == ReplyScan::Frame) found.push_back(c.bytes.substr(at, f.n));
            if (f.kind == ReplyScan::Discard) dropped++;
        }
        EXPECT_EQ(found, c.frames);
        EXPECT_EQ(c.bytes.size() - at, c.left);
        EXPECT_EQ(dropped, c.dropped);
        // Through the link's buffer, one read for all, after a frame of its own.
        LinkRx rx;
        for (const char* p = "00SENTINEL;"; *p; ++p) LinkRxPush(&rx, *p);
        ASSERT_EQ(LinkRxAppend(&rx, c.bytes.data(), c.bytes.size()), c.bytes.size());
        std::vector<std::string> framed;
        for (RxEvent ev; (ev = LinkRxNext(&rx)) != RxEvent::None;)
            if (ev == RxEvent::Frame) framed.emplace_back(rx.frame, rx.frameLen);
        EXPECT_EQ(framed, c.frames);
        EXPECT_EQ(rx.len, c.left);
        size_t n;
        if (c.frames.empty()) {
            EXPECT_STREQ(LinkRxText(rx, &n), "SENTINEL;");
        }
    }
}

// The far end of the link on a pseudo-terminal the test drives: it answers
// each command itself, so it can cut a reply or join frames in one write.
class ScriptedAmp {
public:
    explicit ScriptedAmp(const TempRoot& root) : fd_(OpenPtyPeer(root, "/dev/ttyAMA0")) {}
    ~ScriptedAmp() { close(fd_); }
    // The text of the next command, without its CRC; empty on time-out.
    std::string Command() {
        std::string got;
        char c;
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 3000) == 1 && read(fd_, &c, 1) == 1) {
            got += c;
            if (c == ';') return got.size() > 2 ? got.substr(2) : "";
        }
        return "";
    }
    void Send(const std::string& bytes) { EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

private:
    int fd_ = -1;
};

std::string Reply(const std::string& text) {
    char crc[3];
    snprintf(crc, sizeof crc, "%02X", Sys_Crc8Calculation(text.data(), text.size()));
    return crc + text;
}

// However the reply's bytes are cut into reads, and whatever shares a read
// with it, the frames are those of the bytes taken one at a time: the reply
// is decoded, a stale frame in front is dropped, bytes behind it are thrown
// away before the next command, and nothing is resent.
TEST(LinkReceive, RepliesCutOrJoinedInReadsGiveTheSameFrames) {
    TempRoot root;
    TestWorks w;
    InitTabErrori(w.get());
    snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
    ScriptedAmp amp(root);
    const std::string status = Reply("ST0000000000000000002048204800000000;");
    std::thread link(Linear, w.get());
    using Cut = std::function<std::vector<std::string>(const std::string&)>;
    const std::pair<const char*, Cut> cases[] = {
        {"cut in two",
         [](const std::string& r) {
             return std::vector<std::string>{r.substr(0, 5), r.substr(5)};
         }},
        {"byte by byte",
         [](const std::string& r) {
             std::vector<std::string> out;
             for (char c : r) out.push_back(std::string(1, c));
             return out;
         }},
        {"stale frame first", [&](const std::string& r) { return std::vector<std::string>{status + r}; }},
        // The start of a frame that never ends.
        {"tail behind", [](const std::string& r) { return std::vector<std::string>{r + "00FMC000"}; }},
    };
    int freq = 7000000;
    for (const auto& [name, cut] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(amp.Command(), "ST;");
        amp.Send(status);
        ASSERT_EQ(amp.Command(), "FM;");
        char fm[32];
        snprintf(fm, sizeof fm, "FMC%011d;", ++freq);
        for (const std::string& part : cut(Reply(fm))) {
            amp.Send(part);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WaitUntil([&] { return w->FrequenzaFM == freq; }, 3000)) << w->FrequenzaFM;
    }
    // One more exchange: nothing left over spoils the next reply.
    ASSERT_EQ(amp.Command(), "ST;");
    amp.Send(status);
    EXPECT_EQ(amp.Command(), "FM;");
    EXPECT_EQ(w->NumRetray, 0);
    w->Run = 0;
    link.join();
}

TEST(LinkCommands, TextsFollowTheState) {
    TestWorks w;
    w->AntennaIdx = 2;
    w->Frequenza = 7100000;
    w->TuneVal = 0x00812ABCu;
    w->FreqSensIn = 1;
    w->FreqPeriodTime = 250;
    w->SogliaTS1 = 4095;
    w->SogliaTS2 = 12;
    w->SogliaTS3 = 1500;
    w->SogliaTS4 = 7;
    w->PercVentola = 5;
    w->FiltroRele = 0xAB;
    snprintf(w->ImpGenerali, sizeof w->ImpGenerali, "0123456789");
    w->Moltiplicatore = 1.0;
    w->Attenuator = 2;
    w->AttenuatorTune = 1;
    w->PercVentolaCPU = 70;
    struct Case {
        int index;
        const char* text;
    } cases[] = {
        {CMD_VS, "VSM;"},
        {CMD_ST, "ST;"},
        {CMD_SA, "SA3;"},
        {CMD_FM, "FM;"},
        {CMD_FA, "FA00007100000;"},
        {CMD_MT_QUERY, "MT;"},
        {CMD_MT_SET, "MT100812ABC;"},
        {CMD_FS, "FS10025;"},
        {CMD_CP, "CPFFFF;"},
        {CMD_AT, "AT10;"},
        {CMD_AT_TUNE, "AT01;"},
        {CMD_AT_FULL, "AT11;"},
        {CMD_MP0, "MP0;"},
        {CMD_MP1, "MP1;"},
        {CMD_AB0, "AB0;"},
        {CMD_AB1, "AB1;"},
        {CMD_AN, "AN0;"},
        {CMD_TS, "TS4095001215000007;"},
        {CMD_FN, "FN1005;"},
        {CMD_PS, "PS0001100000000000;"},
        {CMD_SF, "SF30000ab;"},
        {CMD_MR1, "MR1;"},
        {CMD_MR0, "MR0;"},
        {CMD_GM, "GM00020100;"},
        {CMD_GS_QUERY, "GS;"},
        {CMD_GS_SET, "GS0123456789;"},
        {CMD_ER0, "ER0000;"},
        {CMD_ER1, "ER0001;"},
        {CMD_ER2, "ER0002;"},
        {CMD_ER3, "ER0003;"},
        {CMD_FN_CPU, "FN1070;"},
        {CMD_CM, "CM1.000000000;"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(w.get(), c.index), c.text) << c.index;
    w->FANmode = 2;
    EXPECT_EQ(Format(w.get(), CMD_FN), "FN2005;");
    for (int unused : {2, 3, 4, 5, 6, 25, 26, 29, 31, 44, -1}) {
        EXPECT_FALSE(IsLinearCommand(unused)) << unused;
        EXPECT_EQ(Format(w.get(), unused), "");
    }
}

// Commands written to a pipe so their side effects can be checked.
class LinkSend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(p_), 0);
        w->linFD = p_[1];
    }
    void TearDown() override {
        close(p_[0]);
        close(p_[1]);
    }
    std::string Written() {
        char buf[256];
        ssize_t n = read(p_[0], buf, sizeof buf);
        return std::string(buf, n > 0 ? size_t(n) : 0);
    }
    TestWorks w;
    int p_[2];
};

TEST_F(LinkSend, TunerWordCommandsChangeTheWordFirst) {
    w->TuneVal = (1u << 18) | (1u << 23) | 0x5;
    SendLinearCommand(w.get(), CMD_MT_BYPASS);
    EXPECT_EQ(w->TuneVal, (1u << 16) | 0x5u);
    EXPECT_EQ(w->ByPassATU, 1);
    EXPECT_EQ(Written().substr(2), "MT100010005;");
    EXPECT_EQ(w->link.linearProcessStatus, LIN_RECEIVE);

    w->ValC = 9;
    w->ValL = 9;
    SendLinearCommand(w.get(), CMD_MT_RESET);
    EXPECT_EQ(w->TuneVal, 1u << 23);
    EXPECT_EQ(w->ValC, 0);
    EXPECT_EQ(w->ByPassATU, 0);
    EXPECT_EQ(Written().substr(2), "MT100800000;");
    EXPECT_EQ(w->SemaforoTuneval, 0);

    w->TuneVal = 1u << 16;
    SendLinearCommand(w.get(), CMD_MT_SET);
    EXPECT_EQ(w->ByPassATU, 1);
    Written();
}

TEST_F(LinkSend, SideEffectsOfFanGsAndReset) {
    w->PercVentola = 80;
    w->VentolaPending = 1;
    SendLinearCommand(w.get(), CMD_FN);
    EXPECT_EQ(w->VentolaPending, 0);
    EXPECT_EQ(w->PercVentolaSent, 80);
    Written();

    snprintf(w->ImpGenerali, sizeof w->ImpGenerali, "0000000000");
    w->ModeWorkIdx = 0;
    SendLinearCommand(w.get(), CMD_GS_SET);
    EXPECT_EQ(Written().substr(2), "GS0200000000;");
    w->ModeWorkIdx = 1;
    SendLinearCommand(w.get(), CMD_GS_SET);
    EXPECT_EQ(Written().substr(2), "GS0000000000;");

    SendLinearCommand(w.get(), CMD_AB1);
    EXPECT_EQ(w->AttenuatorLbl, 4);
    Written();

    w->MenuState = 3;
    SendLinearCommand(w.get(), CMD_MR1);
    EXPECT_EQ(w->link.linearProcessStatus, LIN_HALT);
    EXPECT_TRUE(w->StatoService & 0x04);
    EXPECT_EQ(w->MenuState, 0);
    EXPECT_EQ(Written().substr(2), "MR1;");
}

TEST_F(LinkSend, AttenuatorOutOfRangeIsSentAsFullAttenuation) {
    w->Attenuator = 9;
    SendLinearCommand(w.get(), CMD_AT);
    EXPECT_EQ(Written(), "f0AT11;");
    EXPECT_STREQ(w->LastCmd, "AT");
    EXPECT_EQ(w->LastCmdIdx, CMD_AT);
}

// A pipe whose buffer is full, so that the next write on it blocks.
void FillPipe(int fd) {
    fcntl(fd, F_SETPIPE_SZ, 4096);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string junk(512, 'x');
    while (write(fd, junk.data(), junk.size()) > 0) {
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// Reads the pipe up to the ';' of the frame behind the filler.
std::string ReadFrameBehindFiller(int fd) {
    std::string got;
    while (got.empty() || got.back() != ';') {
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        if (poll(&p, 1, 2000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    const size_t at = got.find_first_not_of('x');
    return at == std::string::npos ? std::string() : got.substr(at);
}

// The word of a tuner word command is made, formatted and written under the
// tuner semaphore: while the write is held up, no other thread may take it.
TEST(LinkTunerWord, WordIsSentUnderTheTunerSemaphore) {
    for (int index : {CMD_MT_MEM, CMD_MT_BYPASS, CMD_MT_RESET}) {
        SCOPED_TRACE(index);
        TestWorks w;
        w->Frequenza = 14070000;  // memory slot 3117
        SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 55, 66}, 3117, 0);
        w->TuneVal = MakeTuneWord(3, 4, 1);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        FillPipe(p[1]);
        w->linFD = p[1];
        w->LastCmdIdx = -1;
        std::thread link([&] { SendLinearCommand(w.get(), index); });
        const bool writing = WaitUntil([&] { return w->LastCmdIdx == index; }, 2000);
        EXPECT_TRUE(writing);
        EXPECT_EQ(int(w->SemaforoTuneval), 1) << "the semaphore was free while the word was written";
        const std::string frame = ReadFrameBehindFiller(p[0]);
        link.join();
        EXPECT_EQ(w->SemaforoTuneval, 0);
        char want[16];
        snprintf(want, sizeof want, "MT1%08X;", unsigned(w->TuneVal));
        ASSERT_GT(frame.size(), 2u);
        EXPECT_EQ(frame.substr(2), want);
        if (index == CMD_MT_MEM) {
            EXPECT_EQ(w->TuneVal, MakeTuneWord(66, 55, 2)) << "the stored tuning was sent";
        }
        close(p[0]);
        close(p[1]);
    }
}

TEST(LinkRetry, FourWritesThenAlarmFourHeldOff) {
    TempRoot root;
    TestWorks w;
    InitTabErrori(w.get());
    w->StatoCP = 0;
    LastCmdSent(w.get(), 'S', 'A', CMD_SA);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        GestRetrayCMD(w.get());
        EXPECT_EQ(w->link.linearProcessStatus, CMD_SA) << attempt;
        EXPECT_EQ(w->CntRetray, attempt);
    }
    EXPECT_EQ(ExistError(w.get(), 4), 0);
    GestRetrayCMD(w.get());
    EXPECT_EQ(w->link.linearProcessStatus, CMD_ST);
    EXPECT_EQ(w->CntRetray, 0);
    EXPECT_EQ(w->NumStopRetray, 1);
    EXPECT_EQ(w->NumRetray, 4);
    EXPECT_EQ(ExistError(w.get(), 4), 1);
    EXPECT_EQ(w->TimerErrRetray, 2000);
    char title[30], text[30];
    GetErroreText(w.get(), 4, title, text);
    EXPECT_STREQ(text, "Err SA");

    // Within the hold-off a second abandoned command does not raise it again.
    DeleteErrore(w.get(), 4);
    LastCmdSent(w.get(), 'F', 'M', CMD_FM);
    for (int i = 0; i < 4; ++i) GestRetrayCMD(w.get());
    EXPECT_EQ(ExistError(w.get(), 4), 0);
    EXPECT_EQ(w->NumStopRetray, 2);
    GetErroreText(w.get(), 4, title, text);
    EXPECT_STREQ(text, "Err FM");
}

// Resends of the status poll end with its good reply: the queued command that
// follows is written four times like any other, whatever the poll needed.
TEST(LinkRetry, AGoodStatusReplyResetsTheResendCount) {
    const std::string status = "ST0000000000000000002048204800000000;";
    for (int pollResends : {2, 3}) {
        SCOPED_TRACE(pollResends);
        TempRoot root;
        TestWorks w;
        InitTabErrori(w.get());
        w->StatoCP = 0;
        IncPNTIn_CMDLinear(CMD_SA, w.get());
        LastCmdSent(w.get(), 'S', 'T', CMD_ST);
        for (int i = 0; i < pollResends; ++i) GestRetrayCMD(w.get());
        DecodeCatCmd(w.get(), status.data(), status.size());
        ASSERT_EQ(w->link.linearProcessStatus, CMD_SA);
        EXPECT_EQ(w->CntRetray, 0);
        LastCmdSent(w.get(), 'S', 'A', CMD_SA);
        for (int write = 2; write <= 4; ++write) {
            GestRetrayCMD(w.get());
            EXPECT_EQ(w->link.linearProcessStatus, CMD_SA) << "write " << write;
        }
        EXPECT_EQ(ExistError(w.get(), 4), 0);
        EXPECT_EQ(w->NumStopRetray, 0);
    }
}

TEST(LinkPriority, FlushDrainsTheRingThenFinishesRecovery) {
    TestWorks w;
    NextCmdPriority(w.get(), CMD_ST);
    EXPECT_EQ(w->link.linearProcessStatus, CMD_ST);

    IncPNTIn_CMDLinear(CMD_MP0, w.get());
    IncPNTIn_CMDLinear(CMD_AB1, w.get());
    NextCmdPriority(w.get(), CMD_ST);  // no flush: the queue waits for the next status reply
    EXPECT_EQ(w->link.linearProcessStatus, CMD_ST);
    EXPECT_EQ(CmdLinearCount(w.get()), 2);

    w->CmdLinearFlush = 1;
    w->StatoErrSerial = 1;
    w->CntRetray = 2;
    NextCmdPriority(w.get(), CMD_ST);
    EXPECT_EQ(w->link.linearProcessStatus, CMD_MP0);
    EXPECT_EQ(w->CntRetray, 0);
    NextCmdPriority(w.get(), CMD_ST);
    EXPECT_EQ(w->link.linearProcessStatus, CMD_AB1);
    EXPECT_EQ(w->StatoErrSerial, 1);
    NextCmdPriority(w.get(), CMD_ST);
    EXPECT_EQ(w->link.linearProcessStatus, CMD_ST);
    EXPECT_EQ(w->CmdLinearFlush, 0);
    EXPECT_EQ(w->StatoErrSerial, 2);
}

// A command queued while the link pauses after a status reply takes the
// place of the counter poll chosen at that reply; after any other reply the
// status poll chosen stays unless the queue goes out back to back; a resend
// or a tune step keeps the choice made.
TEST(LinkPriority, CommandsQueuedInThePauseReplaceOnlyTheIdlePoll) {
    const std::string status = "ST0000000000000000002048204800000000;";
    const std::string antenna = "SA1;";
    struct Case {
        const char* name;
        const std::string& reply;
        bool resend, flush;
        int tuneState, expected;
    };
    const Case cases[] = {
        {"poll after a command's reply", antenna, false, true, 0, CMD_SF},
        {"counter poll after a status reply", status, false, true, 0, CMD_SF},
        {"no flush: the poll between two commands", antenna, false, false, 0, CMD_ST},
        {"no flush: the counter poll's place", status, false, false, 0, CMD_SF},
        {"resend", antenna, true, true, 0, CMD_SA},
        {"tune step", status, false, true, 3, CMD_ST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        InitTabErrori(w.get());
        w->StatoCP = 0;
        w->StatoTune = uint8_t(c.tuneState);
        LastCmdSent(w.get(), 'S', 'A', CMD_SA);
        DecodeCatCmd(w.get(), c.reply.data(), c.reply.size());
        if (c.resend) GestRetrayCMD(w.get());
        const int chosen = w->link.linearProcessStatus;
        // During the pause:
        IncPNTIn_CMDLinear(CMD_SF, w.get());
        w->CmdLinearFlush = c.flush ? 1 : 0;
        RefreshIdleChoice(w.get());
        EXPECT_EQ(w->link.linearProcessStatus, c.expected) << "chosen at the reply: " << chosen;
        EXPECT_EQ(CmdLinearCount(w.get()), c.expected == CMD_SF ? 0 : 1);
    }
}

TEST(LinkBurst, StartUpBurstOrder) {
    TestWorks w;
    InitMicroCmd(w.get());
    EXPECT_EQ(w->PercVentola, 100);
    EXPECT_EQ(w->PercVentolaOld, 100);
    EXPECT_EQ(Drain(w.get()),
              (std::vector<int>{CMD_VS, CMD_ER0, CMD_ER1, CMD_ER2, CMD_ER3, CMD_MP0, CMD_TS, CMD_FN, CMD_AN, CMD_SA,
                                CMD_FS, CMD_MT_SET, CMD_PS, CMD_GM, CMD_GS_QUERY, CMD_CP, CMD_MR0, CMD_CM}));
}

}  // namespace
