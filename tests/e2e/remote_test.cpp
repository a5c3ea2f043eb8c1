// The remote server of the real controller on loopback, against a standard
// WebSocket client (python3's websocket-client) and against raw sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "remote_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

const std::string kBinDir = std::string(KARVEL_BIN).substr(0, std::string(KARVEL_BIN).rfind('/'));
const std::string kClientScript = SourceDir() + "/tests/remote/ws_client.py";

const char* kRequest =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: chat\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Send(int fd, const Bytes& b) { (void)!send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
void Send(int fd, const std::string& s) { Send(fd, Bytes(s.begin(), s.end())); }

// Reads (status frames may keep coming) until the server closes (true) or
// `ms` pass with the connection open.
bool ClosedWithin(int fd, int ms) {
    char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

// Sends the upgrade request and reads the whole response.
bool Upgrade(int fd) {
    Send(fd, kRequest);
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0 || recv(fd, &c, 1, 0) != 1) return false;
        got += c;
    }
    return got.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") != std::string::npos;
}

// A text frame of the dialect: length, key, masked payload.
Bytes TextFrame(const std::string& text) {
    Bytes f = {0x81, uint8_t(text.size()), 0x5A, 0xA5, 0x0F, 0xF0};
    for (size_t i = 0; i < text.size(); ++i) f.push_back(uint8_t(text[i]) ^ f[2 + i % 4]);
    return f;
}

// A short binary frame of the dialect: tag and data, no key.
Bytes Binary(const std::string& tagAndData) {
    Bytes f = {0x82, uint8_t(tagAndData.size())};
    for (char c : tagAndData) f.push_back(uint8_t(c));
    return f;
}

Bytes Random(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(g());
    return b;
}

class RemoteScenario : public RemoteServerScenario {
protected:

    // Runs the standard client; its output lines (and "exit N").
    std::string Client(const std::string& password, const std::vector<std::string>& steps) {
        const std::string out = root.At("/client.out");
        unlink(out.c_str());
        std::vector<std::string> argv = {"/usr/bin/python3", kClientScript, std::to_string(port_), password};
        argv.insert(argv.end(), steps.begin(), steps.end());
        const pid_t pid = Spawn(argv, {}, out, out);
        const int status = WaitExit(pid, 20000);
        return ReadFile(out) + "exit " + std::to_string(status) + "\n";
    }

    int SetPassword(const std::string& password) {
        const std::string in = root.At("/pass.in");
        root.Write("/pass.in", password + "\n");
        const std::string cmd = "KARVEL_ROOT=" + root.path() + " KARVEL_PLATFORM=sim " + kBinDir +
                                "/karvel-passwd <" + in + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }

    size_t Count(const std::string& text) const { return CountOf(ReadFile(Err()), text); }
};
}  // namespace

TEST_F(RemoteScenario, StandardClientUpgradesAndOnlyTheRightPasswordStays) {
    StartServer();
    const std::string wrong = Client("wrong-guess1", {"closed"});
    EXPECT_NE(wrong.find("upgraded\nclosed\nexit 0"), std::string::npos) << wrong;
    EXPECT_EQ(Count("remote password refused"), 1u);

    const std::string right = Client("zibaldunetta", {"status", "3", "open", "200"});
    EXPECT_NE(right.find("open\nexit 0"), std::string::npos) << right << Report();
    // Each display pass one "ST" frame: 2 header bytes and 60 of payload.
    size_t frames = 0;
    for (size_t at = right.find("status "); at != std::string::npos; at = right.find("status ", at + 1)) {
        const std::string hex = right.substr(at + 7, right.find('\n', at) - at - 7);
        EXPECT_EQ(hex.size(), 120u) << hex;
        EXPECT_EQ(hex.substr(0, 4), "5354") << hex;
        ++frames;
    }
    EXPECT_EQ(frames, 3u) << right;
    EXPECT_EQ(Count("remote password accepted"), 1u);
    EXPECT_EQ(Count("wrong-guess1"), 0u);
    EXPECT_EQ(Count("zibaldunetta"), 0u);
}

TEST_F(RemoteScenario, StatusCommandsChangeTheBankAndItIsSaved) {
    StartServer();
    ASSERT_EQ(Setting("NumBanco"), "0");
    // 0x82, 0x0A, "ST", "QUEXBANK": the dialect's 12-byte status command.
    const std::string out = Client("zibaldunetta", {"raw", "820A535451554558424" "14E4B", "open", "200"});
    EXPECT_NE(out.find("open\nexit 0"), std::string::npos) << out;
    EXPECT_TRUE(WaitUntil([&] { return Setting("NumBanco") == "1"; }, kWaitMs)) << Report();
    EXPECT_TRUE(WaitLabel("BANK1"));
    // A standard client's masked binary frame works the same way.
    Client("zibaldunetta", {"binary", "STQUEXPA1", "open", "200"});
    EXPECT_TRUE(WaitUntil([&] { return Setting("NumBanco") == "2"; }, kWaitMs)) << Report();
}

TEST_F(RemoteScenario, HostileClientsLeaveTheServerServingTheNext) {
    StartServer();
    const std::string pass = "Hostile-pw7";
    ASSERT_EQ(SetPassword(pass), 0);
    const Bytes bank = Binary("STQUEXBANK");
    const Bytes huge16 = {0x82, 126, 0xFF, 0xFF, 'S', 'O', 0, 0, 0, 0};
    const Bytes len64 = {0x82, 127, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 'S', 'O'};
    const Bytes negativeAudio = {0x82, 126, 0x00, 0x0A, 'S', 'O', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    using Case = std::function<bool(int& fd)>;
    const struct {
        const char* name;
        Case run;  // true when the server behaved as it should
    } cases[] = {
        {"random bytes before the upgrade", [&](int& fd) { Send(fd, Random(3000, 1)); return true; }},
        {"closed in the middle of the upgrade",
         [&](int& fd) { Send(fd, std::string(kRequest).substr(0, 60)); return true; }},
        {"random bytes after the upgrade", [&](int& fd) { return Upgrade(fd) && (Send(fd, Random(4000, 2)), true); }},
        {"random bytes after the password",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, Random(4000, 3)), true); }},
        {"commands before the password are ignored",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, bank), Send(fd, TextFrame(pass)), !ClosedWithin(fd, 300)); }},
        {"wrong password in the dialect's text frame",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, TextFrame("guess")), ClosedWithin(fd, kWaitMs)); }},
        {"16-bit length past the receive buffer",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, huge16), ClosedWithin(fd, kWaitMs)); }},
        {"64-bit length",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, len64), ClosedWithin(fd, kWaitMs)); }},
        {"negative audio length is dropped",
         [&](int& fd) {
             return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, negativeAudio), !ClosedWithin(fd, 300));
         }},
        {"many quick connects",
         [&](int& fd) {
             close(fd);  // one client at a time: the server must be free for them
             fd = -1;
             // In pairs, as many as the listen queue holds, so that no
             // connect waits for the kernel's SYN retry.
             const size_t closed = Count("TCP closed");
             for (int i = 0; i < 300; i += 2) {
                 const int a = Connect(port_), b = Connect(port_);
                 if (a < 0 || b < 0) return false;
                 Send(a, Random(64, unsigned(i)));
                 close(a);
                 close(b);
                 if (!WaitUntil([&] { return Count("TCP closed") >= closed + size_t(i) + 2; }, kWaitMs)) return false;
             }
             return true;
         }},
    };
    size_t accepted = Count("remote password accepted");
    for (const auto& c : cases) {
        int fd = Connect(port_);
        ASSERT_GE(fd, 0) << c.name;
        const bool behaved = c.run(fd);
        EXPECT_TRUE(behaved) << c.name;
        if (fd >= 0) close(fd);
        accepted = Count("remote password accepted");
        const std::string next = Client(pass, {"open", "200"});
        EXPECT_NE(next.find("upgraded\nopen\nexit 0"), std::string::npos) << c.name << "\n" << next << Report();
        EXPECT_TRUE(WaitUntil([&] { return Count("remote password accepted") > accepted; }, kWaitMs)) << c.name;
    }
    EXPECT_EQ(Setting("NumBanco"), "0") << "no command took effect before the password";
    EXPECT_EQ(Count(pass), 0u) << "the password is in the log";
}
