// The remote client against a stand-in server written here from the
// dialect: the upgrade it sends, its password and command frames, and what
// it makes of the server's frames.

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Listens on a loopback port picked by the kernel, so parallel test runs do not collide. It
// listens as soon as it is constructed, which means a client may connect before Accept is called.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, 1), 0);
        // The address was bound with port 0; this call fetches the number the kernel really
        // assigned.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    int Accept() {
        pollfd p{fd, POLLIN, 0};
        // A client that never connects gives -1 after 5 s, where a bare accept would block for
        // good.
        if (poll(&p, 1, 5000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// Exactly n bytes, or fewer when the peer closes or stays silent for 5 s.
Bytes ReadN(int fd, size_t n) {
    Bytes b;
    while (b.size() < n) {
        pollfd p{fd, POLLIN, 0};
        uint8_t c[4096];
        if (poll(&p, 1, 5000) != 1) break;
        // Never asks for more than is still missing, so the start of the next frame stays in the
        // socket for the next call.
        const ssize_t r = read(fd, c, std::min(sizeof c, n - b.size()));
        if (r <= 0) break;
        b.insert(b.end(), c, c + r);
    }
    return b;
}

// The request lines up to the empty one.
std::vector<std::string> ReadRequest(int fd) {
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        // Reading a byte at a time leaves whatever follows the empty line unread. If the peer
        // closes early, the complete lines so far are returned and an unfinished one is dropped.
        const Bytes c = ReadN(fd, 1);
        if (c.empty()) return lines;
        line += char(c[0]);
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
            if (line == "\r\n") return lines;
            lines.push_back(line.substr(0, line.size() - 2));
            line.clear();
        }
    }
}

// Computes the accept value of the WebSocket standard: SHA-1 over the key followed by a fixed
// GUID, in base64. The 20-byte digest becomes 28 characters.
std::string Accept(const std::string& key) {
    const std::string t = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(t.data()), t.size(), d);
    // GLib allocates this string, so it is copied and then released with g_free.
    gchar* b = g_base64_encode(d, sizeof d);
    std::string s(b);
    g_free(b);
    return s;
}

// A failed ASSERT returns from this helper alone; the calling test is marked as failed but runs
// on.
void Write(int fd, const Bytes& b) { ASSERT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size())); }
void Write(int fd, const std::string& s) { Write(fd, Bytes(s.begin(), s.end())); }

// The match is case-sensitive and the prefix is 19 characters long. A request without the header
// gives an empty key.
std::string KeyOf(const std::vector<std::string>& req) {
    for (const std::string& l : req)
        if (l.rfind("Sec-WebSocket-Key: ", 0) == 0) return l.substr(19);
    return "";
}

// The caller supplies the accept value, which lets a test send a wrong one in an otherwise
// complete answer.
void Answer(int fd, const std::string& accept) {
    Write(fd,
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
              accept + "\r\nSec-WebSocket-Protocol: chat\r\n\r\n");
}

// The password frame: 0x81, its length, a 4-byte key, the masked text.
std::string ReadPassword(int fd) {
    const Bytes h = ReadN(fd, 6);
    // The dialect sends a key without setting the mask bit in the length byte. A frame with that
    // bit set has h[1] of at least 0x80 and is rejected here.
    if (h.size() != 6 || h[0] != 0x81 || h[1] > 125) return "<bad frame>";
    const Bytes m = ReadN(fd, h[1]);
    std::string pw;
    // The key sits in h[2] to h[5] and repeats every four bytes; XOR with it a second time
    // restores the text.
    for (size_t i = 0; i < m.size(); ++i) pw += char(m[i] ^ h[2 + i % 4]);
    return pw;
}

// Builds an unmasked binary frame whose length counts the two tag bytes as well. The 58-byte
// status gives 82 3C, while 130 bytes of CAT text give 132 and need the long form, 82 7E 00 84.
Bytes Short(const char* tag, const std::string& data) {
    Bytes f{0x82};
    const size_t len = data.size() + 2;
    if (len <= 125) {
        f.push_back(uint8_t(len));
    } else {
        // 126 announces a 16-bit length, high byte first, so this helper serves payloads up to
        // 65535 bytes.
        f.insert(f.end(), {126, uint8_t(len >> 8), uint8_t(len)});
    }
    f.insert(f.end(), tag, tag + 2);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Numbers inside the frames go high byte first, unlike those in the WAV header below.
void Put32(Bytes& f, uint32_t v) {
    f.insert(f.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The frame length is fixed: 0x020A is 522, made of 2 tag bytes, 4 for the total, 4 for the offset
// and 512 of data. Past the end of the spectrum the data is zero, so with 854 bytes the chunk at
// 512 carries 342 real ones and 170 of filling.
Bytes SpectrumChunk(const Bytes& spec, uint32_t off) {
    Bytes f{0x82, 0x7E, 0x02, 0x0A, 'S', 'P'};
    Put32(f, uint32_t(spec.size()));
    Put32(f, off);
    for (uint32_t i = 0; i < 512; ++i) f.push_back(off + i < spec.size() ? spec[off + i] : 0);
    return f;
}

// The frame length covers the tag and the 4-byte count too, so 1920 bytes of sound give 1926, or
// 0x0786.
Bytes RawAudio(const Bytes& pcm) {
    Bytes f{0x82, 0x7E, uint8_t((pcm.size() + 6) >> 8), uint8_t(pcm.size() + 6), 'S', 'O'};
    Put32(f, uint32_t(pcm.size()));
    f.insert(f.end(), pcm.begin(), pcm.end());
    return f;
}

// Writes the plain 44-byte header, low byte first: PCM, 2 channels, 48000 Hz, 16 bits, hence 4
// bytes per sample pair. The RIFF size is 36 plus the data because it leaves out its own first 8
// bytes.
Bytes WavFile(const Bytes& pcm) {
    auto le32 = [](Bytes& b, uint32_t v) {
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    Bytes w{'R', 'I', 'F', 'F'};
    le32(w, uint32_t(36 + pcm.size()));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0});
    le32(w, 48000);
    le32(w, 48000 * 4);
    w.insert(w.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
    le32(w, uint32_t(pcm.size()));
    w.insert(w.end(), pcm.begin(), pcm.end());
    return w;
}

// The values repeat every 256 bytes, and 1920 is seven and a half such rounds. Neighbouring chunks
// therefore differ, and one sent in place of the next is noticed.
Bytes Pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

// Holds what one client run needs. Nothing here ends or reaps the process, so each test that calls
// Start must also call WaitExit.
struct ClientRun {
    TempRoot dir;
    Listener server;
    pid_t pid = -1;
    std::string out() const { return ReadFile(dir.path() + "/out.txt"); }
    std::string err() const { return ReadFile(dir.path() + "/err.txt"); }
    void Start(std::vector<std::string> extra) {
        std::vector<std::string> argv{REMOTECLIENT_BIN, "--url", "ws://127.0.0.1:" + std::to_string(server.port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        pid = Spawn(argv, {}, dir.path() + "/out.txt", dir.path() + "/err.txt");
    }
};

TEST(RemoteClient, UpgradesSendsItsCommandsAndAudioAndReadsEveryFrameKind) {
    ClientRun run;
    // Three chunks of 1920 bytes, each 10 ms of sound at 192000 bytes a second.
    const Bytes played = Pattern(3 * 1920, 1);
    const std::string wav = run.dir.path() + "/play.wav";
    const Bytes file = WavFile(played);
    // The client is given this path as an argument, so the file has to be in place before Start.
    run.dir.Write("/play.wav", std::string(file.begin(), file.end()));
    const std::string rec = run.dir.path() + "/rec.wav";
    run.Start({"--password", "zibaldunetta", "--send", "QUEXBANK", "--cat", "FA;", "--play", wav, "--raw", "--record",
               rec, "--seconds", "5"});
    const int fd = run.server.Accept();
    ASSERT_GE(fd, 0);

    const std::vector<std::string> req = ReadRequest(fd);
    for (const char* prefix : {"GET ", "Host: ", "Sec-WebSocket-Version: ", "Sec-WebSocket-Protocol: ",
                               "Sec-WebSocket-Key: ", "Connection: keep-alive, Upgrade", "Upgrade: websocket"}) {
        int n = 0;
        // Counts the matches, since a header sent twice is as wrong as one left out.
        for (const std::string& l : req) n += l.rfind(prefix, 0) == 0;
        EXPECT_EQ(n, 1) << prefix;
    }
    Answer(fd, Accept(KeyOf(req)));
    EXPECT_EQ(ReadPassword(fd), "zibaldunetta");
    // From here on the client's frames carry no key, just a length byte, the tag and the text.
    // They are read in a fixed order: bank command, CAT command, then audio.
    EXPECT_EQ(ReadN(fd, 12), (Bytes{0x82, 10, 'S', 'T', 'Q', 'U', 'E', 'X', 'B', 'A', 'N', 'K'}));
    EXPECT_EQ(ReadN(fd, 7), (Bytes{0x82, 5, 'C', 'A', 'F', 'A', ';'}));
    for (int c = 0; c < 3; ++c) {
        // 1930 is 4 bytes of frame header, 2 of tag, 4 of count and 1920 of sound; the count
        // 0x0780 is 1920.
        const Bytes f = ReadN(fd, 1930);
        ASSERT_EQ(f.size(), 1930u);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 10), (Bytes{0x82, 126, 0x07, 0x86, 'S', 'O', 0, 0, 0x07, 0x80}));
        EXPECT_EQ(Bytes(f.begin() + 10, f.end()), Bytes(played.begin() + c * 1920, played.begin() + (c + 1) * 1920));
    }

    // Band, mode, attenuator, antenna, bypass, tuner, tuning, SWR, forward and
    // input power, temperature, volts, amperes, bank, alarm byte (code + 1), versions.
    const std::string status = std::string("20m ") + "1021T0" + "001.20" + "050.00" + "005.00" + "45.5" + "13.8" +
                               "12.5" + "02" + "\x05" + "01.007 1.23   " + ";";
    // The fields are told apart by their widths, so a slip in the text above would shift the ones
    // after it.
    ASSERT_EQ(status.size(), 58u);
    Write(fd, Short("ST", status));
    const std::string cat(130, 'x');
    Write(fd, Short("CA", cat));
    Write(fd, Short("PA", std::string("\x01\xAB", 2)));
    Bytes spec(854, 10);
    // The peak lies in the second chunk, at its byte 88, so it is reported at 600 only if the
    // offset is taken into account.
    spec[600] = 250;
    Write(fd, SpectrumChunk(spec, 0));
    Write(fd, SpectrumChunk(spec, 512));
    const Bytes heard = Pattern(1920, 7);
    Write(fd, RawAudio(heard));
    // Closing ends the client's run with status 0. It has received six frames by then, the two
    // spectrum chunks counted separately.
    close(fd);

    // The output and the recording are read after the exit, when nothing more is being written to
    // them.
    EXPECT_EQ(WaitExit(run.pid, 5000), 0) << run.err();
    const std::string out = run.out();
    for (const std::string& line :
         {std::string("RX ST band=20m  mode=1 att=0 ant=2 bypass=1 tuner=T tuning=0 swr=001.20 fwd=050.00 "
                      "in=005.00 temp=45.5 volt=13.8 amp=12.5 bank=02 alarm=4 version=01.007 1.23   \n"),
          "RX CA " + cat + "\n", std::string("RX PA 01 AB\n"), std::string("RX SP total=854 peak=600 value=250\n"),
          std::string("RX SO 1 chunks, 0 not decoded\n"), std::string("closed by the server after 6 frames\n")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    const std::string recorded = ReadFile(rec);
    ASSERT_EQ(recorded.size(), 44u + 1920);
    EXPECT_EQ(Bytes(recorded.begin() + 44, recorded.end()), heard);
}

TEST(RemoteClient, AFailedUpgradeOrPasswordEndsWithItsOwnStatus) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because none of the lambdas below captures anything.
        void (*serve)(int fd, const std::string& key);
        int status;
    } const cases[] = {
        {"wrong accept value", [](int fd, const std::string& key) { Answer(fd, Accept(key + "x")); }, 2},
        {"no switch", [](int fd, const std::string&) { Write(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); }, 2},
        {"closed before the answer", [](int, const std::string&) {}, 2},
        {"password refused",
         [](int fd, const std::string& key) {
             Answer(fd, Accept(key));
             // The password is read before the close, so that the client sees the connection end
             // after sending it. On Linux, closing with unread data would reset the connection.
             ReadPassword(fd);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRun run;
        run.Start({"--password", "wrong", "--seconds", "5"});
        const int fd = run.server.Accept();
        ASSERT_GE(fd, 0);
        // The request is read in full for each case, even the one that closes without answering.
        c.serve(fd, KeyOf(ReadRequest(fd)));
        close(fd);
        EXPECT_EQ(WaitExit(run.pid, 5000), c.status) << run.out() << run.err();
    }
}

}  // namespace
