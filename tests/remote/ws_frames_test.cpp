// Frames to the remote client, read back from the other end of a socket pair.

#include "remote/ws_frames.h"

#include <gtest/gtest.h>
#include <opus/opus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/works.h"
#include "remote/ws_write.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record whose client socket is one end of a socket pair, served by the
// writer as the server would; the test reads the other end.
struct Client {
    TestWorks w;
    int fd = -1, peer = -1;
    Client() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        fd = sv[0];
        peer = sv[1];
        EXPECT_TRUE(OpenClientLink(w.get(), fd));
        w->wsConnected = 1;
    }
    ~Client() {
        w->wsConnected = 0;
        CloseClientLink(w.get(), false);
        close(fd);
        if (peer >= 0) close(peer);
    }
    // The next `n` bytes the writer sends (fewer if they do not come within 5 s).
    Bytes Read(size_t n) {
        Bytes out;
        uint8_t buf[8192];
        while (out.size() < n) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) break;
            const ssize_t k = read(peer, buf, std::min(sizeof buf, n - out.size()));
            if (k <= 0) break;
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }
};

// A status frame sent last, to show that nothing came before it.
const char kMarker[] = "marker";
const Bytes kMarkerFrame = {0x82, 8, 'S', 'T', 'm', 'a', 'r', 'k', 'e', 'r'};
void SendMarker(works* w) { sendWebSockStatusFrame(w, kMarker, 6); }

// Byte i is seed + 7 * i modulo 256, so Pattern(3, 5) is 5, 12, 19. As 7 is odd, the values repeat
// only after 256 bytes, and different seeds tell the senders' data apart.
Bytes Pattern(int n, int seed) {
    Bytes b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = uint8_t(seed + i * 7);
    return b;
}

// Big-endian: 00 00 03 56 gives 854. The first byte is cast before its shift because 128 or more,
// shifted by 24 as an int, would not fit.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST(WsFrames, ShortFramesCarryTagAndDataWithTheRightLengthForm) {
    using Sender = void (*)(works*, const char*, int);
    struct Case {
        const char* name;
        Sender send;
        int n;
        Bytes header;  // the bytes before the data
    } const cases[] = {
        {"status record", sendWebSockStatusFrame, 58, {0x82, 0x3C, 'S', 'T'}},
        {"EXT IO block", sendWebSockSerParFrame, 31, {0x82, 33, 'P', 'A'}},
        {"longest one-byte CAT", sendWebSockCatFrame, 123, {0x82, 125, 'C', 'A'}},
        {"first 16-bit CAT", sendWebSockCatFrame, 124, {0x82, 126, 0x00, 126, 'C', 'A'}},
        {"130-byte CAT", sendWebSockCatFrame, 130, {0x82, 126, 0x00, 132, 'C', 'A'}},
        {"longest CAT", sendWebSockCatFrame, 200, {0x82, 126, 0x00, 202, 'C', 'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client cl;
        const Bytes data = Pattern(c.n, c.n);
        c.send(cl.w.get(), reinterpret_cast<const char*>(data.data()), c.n);
        Bytes want = c.header;
        want.insert(want.end(), data.begin(), data.end());
        EXPECT_EQ(cl.Read(want.size()), want);
    }
}

TEST(WsFrames, NothingIsWrittenWithoutAnAuthenticatedClient) {
    struct Case {
        const char* name;
        int connected;
        bool rejected;  // wsFD 0: the server's mark of a refused client
    } const cases[] = {{"not authenticated", 0, false}, {"refused client", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client cl;
        works* w = cl.w.get();
        w->wsConnected = c.connected;
        if (c.rejected) w->wsFD = 0;
        w->ChunkSamples = 480;
        const Bytes data = Pattern(854, 1);
        const std::vector<int16_t> pcm(960, 5);
        sendWebSockStatusFrame(w, "x", 1);
        sendWebSockCatFrame(w, "FA;", 3);
        sendWebSockSerParFrame(w, "y", 1);
        sendWebSockSerSpectrFrame(w, data.data(), 854);
        sendWebSockAudioFrame(w, pcm.data());
        w->wsFD = cl.fd;
        w->wsConnected = 1;
        SendMarker(w);
        EXPECT_EQ(cl.Read(kMarkerFrame.size()), kMarkerFrame);
    }
}

TEST(WsFrames, SpectrumGoesInChunksOf512WithTotalAndOffset) {
    struct Case {
        int T;
        std::vector<uint32_t> offsets;
    } const cases[] = {{854, {0, 512}}, {512, {0}}, {1706, {0, 512, 1024, 1536}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.T);
        Client cl;
        const Bytes spec = Pattern(c.T, 3);
        sendWebSockSerSpectrFrame(cl.w.get(), spec.data(), c.T);
        // An audio frame of one stereo frame: queued after the spectrum, it
        // goes after it, so nothing else came with the spectrum.
        cl.w->ChunkSamples = 1;
        const int16_t one[2] = {0x0102, 0x0304};
        sendWebSockAudioFrame(cl.w.get(), one);
        const Bytes marker = {0x82, 0x7E, 0x00, 0x0A, 'S', 'O', 0, 0, 0, 4, 0x02, 0x01, 0x04, 0x03};
        Bytes got = cl.Read(526 * c.offsets.size() + marker.size());
        ASSERT_EQ(got.size(), 526 * c.offsets.size() + marker.size());
        EXPECT_EQ(Bytes(got.end() - long(marker.size()), got.end()), marker);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const uint8_t* f = got.data() + 526 * i;
            const Bytes head(f, f + 6);
            EXPECT_EQ(head, (Bytes{0x82, 0x7E, 0x02, 0x0A, 'S', 'P'}));
            EXPECT_EQ(Get32(f + 6), uint32_t(c.T));
            const uint32_t off = Get32(f + 10);
            EXPECT_EQ(off, c.offsets[i]);
            const size_t take = std::min<size_t>(512, size_t(c.T) - off);
            EXPECT_EQ(Bytes(f + 14, f + 14 + take), Bytes(spec.begin() + off, spec.begin() + off + take));
        }
    }
}

TEST(WsFrames, RawAudioChunkTravelsAsItWasCaptured) {
    Client cl;
    cl.w->ChunkSamples = 480;
    cl.w->AudioCompress = 0;
    std::vector<int16_t> pcm(960);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 37 - 9000);
    sendWebSockAudioFrame(cl.w.get(), pcm.data());
    const Bytes got = cl.Read(1930);
    ASSERT_EQ(got.size(), 1930u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), (Bytes{0x82, 0x7E, 0x07, 0x86, 'S', 'O'}));
    EXPECT_EQ(Get32(got.data() + 6), 1920u);
    EXPECT_EQ(memcmp(got.data() + 10, pcm.data(), 1920), 0);  // little-endian samples as captured
}

constexpr int kRate = 48000;
// 10 ms at 48 kHz, one of the frame lengths Opus accepts.
constexpr int kChunk = 480;

// `start` is the position in the whole signal, so successive chunks join without a jump in phase
// that would add other frequencies. Both channels get the same sample, which lets PowerAt look at
// the left one alone.
std::vector<int16_t> Tone(double hz, int frames, int start) {
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const int16_t v = int16_t(8000 * std::sin(2 * M_PI * hz * (start + i) / kRate));
        pcm[size_t(i) * 2] = pcm[size_t(i) * 2 + 1] = v;
    }
    return pcm;
}

// Power of the left channel at `hz` (one term of a DFT).
double PowerAt(const std::vector<int16_t>& pcm, double hz) {
    double re = 0, im = 0;
    const size_t frames = pcm.size() / 2;
    // Summing against cosine and sine makes the result independent of phase, which the codec's
    // delay shifts. It is not normalised, so compare only values from the same samples.
    for (size_t i = 0; i < frames; ++i) {
        re += pcm[i * 2] * std::cos(2 * M_PI * hz * double(i) / kRate);
        im += pcm[i * 2] * std::sin(2 * M_PI * hz * double(i) / kRate);
    }
    return re * re + im * im;
}

TEST(WsFrames, OpusChunksDecodeToTheToneThatWasSent) {
    Client cl;
    works* w = cl.w.get();
    w->ChunkSamples = kChunk;
    w->AudioCompress = 24000;
    int err = 0;
    w->encoder = opus_encoder_create(kRate, 2, OPUS_APPLICATION_AUDIO, &err);
    ASSERT_EQ(err, OPUS_OK);
    ASSERT_EQ(opus_encoder_ctl(w->encoder, OPUS_SET_BITRATE(24000)), OPUS_OK);
    OpusDecoder* dec = opus_decoder_create(kRate, 2, &err);
    ASSERT_EQ(err, OPUS_OK);

    const double tone = 1000;
    std::vector<int16_t> decoded;
    for (int c = 0; c < 20; ++c) {
        const std::vector<int16_t> pcm = Tone(tone, kChunk, c * kChunk);
        sendWebSockAudioFrame(w, pcm.data());
        Bytes f = cl.Read(10);
        ASSERT_EQ(f.size(), 10u);
        const uint32_t n = Get32(f.data() + 6);
        const Bytes audio = cl.Read(n);
        f.insert(f.end(), audio.begin(), audio.end());
        ASSERT_EQ(f.size(), n + 10);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 2), (Bytes{0x82, 0x7E}));
        EXPECT_EQ(uint32_t(f[2] << 8 | f[3]), n + 6);
        EXPECT_EQ(f[4], 'S');
        EXPECT_EQ(f[5], 'O');
        EXPECT_LT(n, 1920u) << "a compressed chunk is smaller than the raw one";
        std::vector<int16_t> out(size_t(kChunk) * 2);
        ASSERT_EQ(opus_decode(dec, f.data() + 10, int(n), out.data(), kChunk, 0), kChunk);
        if (c >= 10) decoded.insert(decoded.end(), out.begin(), out.end());  // past the codec's start-up
    }
    const double at = PowerAt(decoded, tone);
    for (double other : {400.0, 700.0, 1400.0, 2000.0, 3000.0}) EXPECT_GT(at, 20 * PowerAt(decoded, other)) << other;
    opus_decoder_destroy(dec);
    opus_encoder_destroy(w->encoder);
    w->encoder = nullptr;
}

// A frame off the socket, whole: its tag and its data.
struct ReadFrame {
    std::string tag;
    Bytes data;
};

// Reads frames in small pieces (a slow reader) until a CAT frame carrying
// `last` arrives or nothing comes for 5 s. Every frame must be whole: `bad`
// counts those that are not one of the expected frames.
std::vector<ReadFrame> ReadFramesUntil(int fd, const Bytes& last, int& bad) {
    std::vector<ReadFrame> frames;
    Bytes buf;
    uint8_t tmp[700];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return frames;
        const ssize_t n = read(fd, tmp, sizeof tmp);
        if (n <= 0) return frames;
        buf.insert(buf.end(), tmp, tmp + n);
        for (;;) {
            if (buf.size() < 4) break;
            const size_t head = buf[1] == 126 ? 4 : 2;
            const size_t len = buf[1] == 126 ? size_t(buf[2] << 8 | buf[3]) : buf[1];
            if (buf.size() < head + len) break;
            ReadFrame f{std::string(buf.begin() + long(head), buf.begin() + long(head) + 2),
                        Bytes(buf.begin() + long(head) + 2, buf.begin() + long(head + len))};
            bad += buf[0] != 0x82 || len < 2;
            buf.erase(buf.begin(), buf.begin() + long(head + len));
            frames.push_back(f);
            if (f.tag == "CA" && f.data == last) return frames;
        }
    }
}

// Frames of `tag` carrying `data` (audio after its 4-byte length).
size_t CountTag(const std::vector<ReadFrame>& frames, const std::string& tag, const Bytes& data) {
    const size_t skip = tag == "SO" ? 4 : 0;
    size_t n = 0;
    for (const ReadFrame& f : frames)
        n += f.tag == tag && f.data.size() == data.size() + skip &&
             std::equal(data.begin(), data.end(), f.data.begin() + long(skip));
    return n;
}

// Two producers against a slow reader: frames are never mixed, CAT frames all
// arrive, and what is dropped is perishable or an older status record.
TEST(WsFrames, FramesOfTwoThreadsNeverInterleave) {
    Client cl;
    works* w = cl.w.get();
    // Frames larger than the socket buffer go out in pieces.
    int small = 4096;
    setsockopt(cl.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    w->ChunkSamples = 4800;  // 100 ms chunks: each frame is larger than the socket buffers
    constexpr int kEach = 200;
    const Bytes st = Pattern(58, 1), ca = Pattern(130, 2), so = Pattern(19200, 5), last = Pattern(7, 9);
    int bad = 0;
    std::vector<ReadFrame> frames;
    std::thread reader([&] { frames = ReadFramesUntil(cl.peer, last, bad); });
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) sendWebSockStatusFrame(w, reinterpret_cast<const char*>(st.data()), 58);
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) {
            sendWebSockCatFrame(w, reinterpret_cast<const char*>(ca.data()), 130);
            sendWebSockAudioFrame(w, reinterpret_cast<const int16_t*>(so.data()));
        }
    });
    a.join();
    b.join();
    // Once all of it was taken, the last CAT frame goes last.
    EXPECT_TRUE(WaitUntil([&] { return ClientQueuedBytes(w) == 0; }, 10000));
    sendWebSockCatFrame(w, reinterpret_cast<const char*>(last.data()), 7);
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(CountTag(frames, "CA", ca), size_t(kEach)) << "CAT frames are never dropped";
    const size_t status = CountTag(frames, "ST", st), audio = CountTag(frames, "SO", so);
    EXPECT_GE(status, 1u);
    EXPECT_GE(audio, 1u);
    EXPECT_EQ(status + audio + size_t(kEach) + 1, frames.size()) << "nothing else, nothing cut";
    EXPECT_EQ(status + ClientFramesDropped(w, OutKind::Status), size_t(kEach));
    EXPECT_EQ(audio + ClientFramesDropped(w, OutKind::Audio), size_t(kEach));
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moving on by one character counts overlapping hits too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A client that reads nothing at all: every producer returns at once, the
// perishable frames and old status records are dropped and counted, and the
// lock is free while the writer waits on the socket.
TEST(WsFrames, AClientThatReadsNothingHoldsNoProducerBack) {
    Client cl;
    works* w = cl.w.get();
    int small = 4096;
    setsockopt(cl.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    w->ChunkSamples = 480;
    w->AudioCompress = 0;
    const Bytes st = Pattern(58, 1), sp = Pattern(1706, 4), pa = Pattern(31, 6);
    const std::vector<int16_t> pcm(960, 3);
    auto produce = [&](int kind) {
        for (int i = 0; i < 500; ++i) {
            if (kind == 0) sendWebSockStatusFrame(w, reinterpret_cast<const char*>(st.data()), 58);
            if (kind == 1) sendWebSockSerSpectrFrame(w, sp.data(), 1706);
            if (kind == 2) sendWebSockAudioFrame(w, pcm.data());
            if (kind == 3 && i % 10 == 0) sendWebSockSerParFrame(w, reinterpret_cast<const char*>(pa.data()), 31);
        }
    };
    std::thread producers[] = {std::thread(produce, 0), std::thread(produce, 1), std::thread(produce, 2),
                               std::thread(produce, 3)};
    for (std::thread& t : producers) t.join();
    // Had any producer waited for the socket, the client would have been
    // dropped by now instead of still being served.
    EXPECT_EQ(w->wsConnected, 1);
    EXPECT_GT(ClientFramesDropped(w, OutKind::Audio), 0u);
    EXPECT_GT(ClientFramesDropped(w, OutKind::Spectrum), 0u);
    EXPECT_GT(ClientFramesDropped(w, OutKind::Status), 0u);
    EXPECT_EQ(ClientFramesDropped(w, OutKind::ExtIo), 0u);
    EXPECT_TRUE(w->wsMut.try_lock()) << "the writer waits on the socket without the lock";
    w->wsMut.unlock();
    // When the client reads again, every EXT IO block arrives.
    sendWebSockCatFrame(w, "end", 3);
    int bad = 0;
    const std::vector<ReadFrame> frames = ReadFramesUntil(cl.peer, Bytes{'e', 'n', 'd'}, bad);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(CountTag(frames, "PA", pa), 50u);
}

// A client that went away or stopped reading is dropped once: the socket is
// shut down for the server to close, and the other producers stop queueing.
TEST(WsFrames, AClientThatFailsIsDroppedOnce) {
    struct Case {
        const char* name;
        bool closePeer;
        const char* why;
    } const cases[] = {{"peer gone", true, "Broken pipe"}, {"peer stops reading", false, "not taken in time"}};
    LogOpen(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client cl;
        works* w = cl.w.get();
        if (c.closePeer) {
            close(cl.peer);
            cl.peer = -1;
        } else {
            int small = 4096;
            setsockopt(cl.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
        const Bytes st = Pattern(58, 1), sp = Pattern(1706, 4);
        testing::internal::CaptureStderr();
        auto produce = [&] {
            for (int i = 0; i < 400 && w->wsConnected; ++i) {
                sendWebSockStatusFrame(w, reinterpret_cast<const char*>(st.data()), 58);
                sendWebSockSerSpectrFrame(w, sp.data(), 1706);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::thread a(produce), b(produce);
        EXPECT_TRUE(WaitUntil([&] { return w->wsConnected == 0; }, kClientStallMs + 5000));
        a.join();
        b.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(err, "remote client dropped"), 1) << err;
        EXPECT_EQ(Count(err, c.why), 1) << err;
        uint8_t b1;
        EXPECT_EQ(recv(cl.fd, &b1, 1, MSG_DONTWAIT), 0) << "the socket was shut down for the server";
    }
}

}  // namespace
