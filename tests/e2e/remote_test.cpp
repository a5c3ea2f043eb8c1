// The remote server of the real controller on loopback, against a standard
// WebSocket client (python3's websocket-client) and against raw sockets.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "remote/ws_conn.h"
#include "remote/ws_penalty.h"
#include "remote_fixture.h"

namespace {

const std::string kBinDir = std::string(KARVEL_BIN).substr(0, std::string(KARVEL_BIN).rfind('/'));
const std::string kClientScript = SourceDir() + "/tests/remote/ws_client.py";

// Sends the bytes one at a time, each in a packet of its own.
void SendByteByByte(int fd, const Bytes& b) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    for (uint8_t x : b) Send(fd, Bytes{x});
}

// Sends `b` over and over, about `total` bytes, until the server stops taking them.
void Flood(int fd, const Bytes& b, size_t total) {
    Bytes block;
    while (block.size() < 16384) block.insert(block.end(), b.begin(), b.end());
    for (size_t sent = 0; sent < total; sent += block.size())
        if (send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0) return;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

size_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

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
    // Runs the standard client (`bare`: without asking for the protocol);
    // its output lines (and "exit N").
    std::string Client(const std::string& password, const std::vector<std::string>& steps, bool bare = false) {
        const std::string out = root.At("/client.out");
        unlink(out.c_str());
        std::vector<std::string> argv = {"/usr/bin/python3", kClientScript};
        if (bare) argv.push_back("--bare");
        argv.insert(argv.end(), {std::to_string(port_), password});
        argv.insert(argv.end(), steps.begin(), steps.end());
        const pid_t pid = Spawn(argv, {}, out, out);
        const int status = WaitExit(pid, 20000);
        return ReadFile(out) + "exit " + std::to_string(status) + "\n";
    }

    int SetPassword(const std::string& password) {
        const std::string in = root.At("/pass.in");
        root.Write("/pass.in", password + "\n");
        const std::string cmd = "KARVEL_ROOT=" + root.path() + " KARVEL_PLATFORM=sim " + kBinDir + "/karvel-passwd <" +
                                in + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }

    void ExpectNextClientServed(const std::string& pass, const std::string& after) {
        const std::string next = Client(pass, {"open", "200"});
        EXPECT_NE(next.find("upgraded\nopen\nexit 0"), std::string::npos) << after << "\n" << next << Report();
    }
};
}  // namespace

TEST_F(RemoteScenario, StandardClientUpgradesAndOnlyTheRightPasswordStays) {
    StartServer();
    const std::string wrong = Client("wrong-guess1", {"closed"});
    EXPECT_NE(wrong.find("upgraded\nclosed\nexit 0"), std::string::npos) << wrong;
    EXPECT_EQ(Count("remote password refused"), 1u);

    // The library's own "Connection: Upgrade"; a ping is answered, a close
    // is returned with its code.
    const std::string right = Client("zibaldunetta", {"status", "3", "open", "200", "ping", "hello", "close", "1000"});
    EXPECT_NE(right.find("open\npong hello\nclose 1000\nexit 0"), std::string::npos) << right << Report();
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
    // Without the protocol the request can never be upgraded: refused, not left hanging.
    const std::string bare = Client("zibaldunetta", {"open", "200"}, true);
    EXPECT_NE(bare.find("refused 400\nexit 0"), std::string::npos) << bare;
}

TEST_F(RemoteScenario, StatusCommandsChangeTheBankAndItIsSaved) {
    StartServer();
    ASSERT_EQ(Setting("NumBanco"), "0");
    // 0x82, 0x0A, "ST", "QUEXBANK": the dialect's 12-byte status command.
    const std::string out = Client("zibaldunetta", {"raw",
                                                    "820A535451554558424"
                                                    "14E4B",
                                                    "open", "200"});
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
        {"random bytes before the upgrade",
         [&](int& fd) {
             Send(fd, Random(3000, 1));
             return true;
         }},
        {"closed in the middle of the upgrade",
         [&](int& fd) {
             Send(fd, std::string(kRequest).substr(0, 60));
             return true;
         }},
        {"random bytes after the upgrade", [&](int& fd) { return Upgrade(fd) && (Send(fd, Random(4000, 2)), true); }},
        {"random bytes after the password",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, Random(4000, 3)), true); }},
        {"commands before the password are ignored",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, bank), Send(fd, TextFrame(pass)), !ClosedWithin(fd, 300)); }},
        {"wrong password in the dialect's text frame",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, TextFrame("guess")), ClosedWithin(fd, kWaitMs)); }},
        {"16-bit length past the receive buffer",
         [&](int& fd) {
             return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, huge16), ClosedWithin(fd, kWaitMs));
         }},
        {"64-bit length",
         [&](int& fd) {
             return Upgrade(fd) && (Send(fd, TextFrame(pass)), Send(fd, len64), ClosedWithin(fd, kWaitMs));
         }},
        {"64-bit length before the password",
         [&](int& fd) { return Upgrade(fd) && (Send(fd, len64), ClosedWithin(fd, kWaitMs)); }},
        {"request, password and a command split at every byte",
         [&](int& fd) {
             const size_t accepted = Count("remote password accepted");
             SendByteByByte(fd, Concat({BytesOf(kRequest), TextFrame(pass), Binary("STQUEXFD1")}));
             return WaitUntil([&] { return Count("BUFFER Wsocket : QUEXFD1") > 0; }, kWaitMs) &&
                    Count("remote password accepted") > accepted;
         }},
        {"half closed after the password",
         [&](int& fd) {
             return Upgrade(fd) && (Send(fd, TextFrame(pass)), shutdown(fd, SHUT_WR), ClosedWithin(fd, kWaitMs));
         }},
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
             for (int i = 0; i < 1000; i += 2) {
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

// Requests that can never be upgraded are answered and closed; however much
// a client sends before it has logged in, the trace grows by a few lines per
// connection only.
TEST_F(RemoteScenario, RequestsThatCanNeverUpgradeAreRefusedAndFloodsAreNotLogged) {
    StartServer();
    const std::string request = kRequest;
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    std::string noKey = request;
    noKey.erase(noKey.find(key), key.size());
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"POST", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"no key", noKey},
        {"no HTTP at all", "hello\r\n"},
    };
    for (const auto& c : refused) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        Send(fd, c.text);
        EXPECT_EQ(Answer(fd).rfind("HTTP/1.1 400 ", 0), 0u) << c.name;
        EXPECT_TRUE(ClosedWithin(fd, kWaitMs)) << c.name;
        close(fd);
    }
    // A browser opened by another site's page may not try passwords.
    std::string foreign = request;
    foreign.insert(foreign.find(key), "Origin: http://evil.example\r\n");
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    Send(fd, foreign);
    EXPECT_EQ(Answer(fd).rfind("HTTP/1.1 403 ", 0), 0u);
    EXPECT_TRUE(ClosedWithin(fd, kWaitMs));
    close(fd);

    const size_t traceBefore = FileSize(Err());
    const std::string pass = "zibaldunetta";
    const struct {
        const char* name;
        Bytes start, repeated;
    } floods[] = {
        {"short lines", {}, BytesOf("ab\r\n")},
        {"header lines", BytesOf("GET / HTTP/1.1\r\n"), BytesOf("X-Junk: 1\r\n")},
        {"frames before the password", BytesOf(request), {0x82, 0x02, 'Z', 'Z'}},
        {"wrong frames after the password", Concat({BytesOf(request), TextFrame(pass)}), {0x83, 0x00}},
    };
    for (const auto& f : floods) {
        const int flooder = Connect(port_);
        ASSERT_GE(flooder, 0);
        Send(flooder, f.start);
        Flood(flooder, f.repeated, 300 * 1024);
        close(flooder);
        ExpectNextClientServed(pass, f.name);
    }
    const size_t grown = FileSize(Err()) - traceBefore;
    EXPECT_LT(grown, 20000u) << ReadFile(Err()).substr(traceBefore, 4000);
}

// A connection that has not logged in holds nobody up: the next client is
// served at once, and a connection left alone is closed at its deadline. An
// authenticated client keeps its slot: the next one waits for it to go.
TEST_F(RemoteScenario, ConnectionsThatHaveNotLoggedInHoldNoOneUp) {
    StartServer();
    const std::string pass = "zibaldunetta";
    const struct {
        const char* name;
        std::function<bool(int)> hold;
    } holders[] = {
        {"idle", [](int) { return true; }},
        {"half a request",
         [](int fd) {
             Send(fd, std::string(kRequest).substr(0, 60));
             return true;
         }},
        {"upgraded, no password", [](int fd) { return Upgrade(fd); }},
    };
    for (const auto& h : holders) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(h.hold(fd)) << h.name;
        ExpectNextClientServed(pass, h.name);
        close(fd);
    }

    const int idle = Connect(port_);
    const auto connected = Clock::now();
    EXPECT_TRUE(ClosedWithin(idle, kLoginDeadlineMs + kWaitMs)) << "closed at the login deadline";
    EXPECT_GE(MsSince(connected), kLoginDeadlineMs - 500);
    EXPECT_EQ(Count("no login within the deadline"), 1u);
    close(idle);

    const int a = LoggedIn(pass);
    ASSERT_GE(a, 0) << Report();
    const int b = Connect(port_);
    Send(b, kRequest);
    EXPECT_EQ(Answer(b, 500), "") << "the second client waits while the first is served";
    close(a);
    EXPECT_NE(Answer(b).find("101 Switching Protocols"), std::string::npos) << Report();
    close(b);
}

// Wrong passwords in a row slow the next attempt from the same address down,
// more each time; the burst is logged once and summed up at the right one.
TEST_F(RemoteScenario, WrongPasswordsAreBrakedAndLoggedOncePerBurst) {
    StartServer();
    double waited[4] = {};
    const char* passwords[4] = {"guess-1", "guess-2", "guess-3", "zibaldunetta"};
    for (int i = 0; i < 4; ++i) {
        const int fd = Connect(port_);
        ASSERT_GE(fd, 0);
        const auto t0 = Clock::now();
        ASSERT_TRUE(Upgrade(fd)) << i;
        waited[i] = MsSince(t0);
        Send(fd, TextFrame(passwords[i]));
        if (i < 3)
            EXPECT_TRUE(ClosedWithin(fd, kWaitMs)) << i;
        else
            EXPECT_FALSE(ClosedWithin(fd, 300)) << Report();
        close(fd);
    }
    // Less a margin for the time between the refusal and the next connect.
    for (int i = 1; i < 4; ++i) EXPECT_GE(waited[i], (kPenaltyFirstMs << (i - 1)) - 100) << i;
    EXPECT_EQ(Count("remote password refused"), 1u) << Report();
    EXPECT_EQ(Count("3 wrong passwords before this one"), 1u) << Report();
    EXPECT_EQ(Count("guess-"), 0u) << "no password in the log";
}

// Loopback of a network namespace of the test's own, so that its packets can
// be lost without touching the machine's network.
bool OwnLoopback() {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    const bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    close(s);
    return up && std::system("tc qdisc show dev lo >/dev/null 2>&1") == 0;
}

// An authenticated client whose packets stop coming (a peer that vanished
// without closing) is dropped once its data stays unacknowledged, and the
// next client is served.
TEST_F(RemoteScenario, AClientThatVanishesWithoutClosingIsDropped) {
    if (!OwnLoopback()) GTEST_SKIP() << "needs root, a network namespace and tc";
    StartServer();
    const std::string pass = "zibaldunetta";
    const int fd = LoggedIn(pass);
    ASSERT_GE(fd, 0) << Report();
    const size_t ended = Count("TCP exiting");
    // Every packet on this namespace's loopback is lost from now on.
    ASSERT_EQ(std::system("tc qdisc add dev lo root pfifo limit 0"), 0);
    const bool dropped = WaitUntil([&] { return Count("TCP exiting") > ended; }, kUnackedTimeoutMs + kWaitMs);
    ASSERT_EQ(std::system("tc qdisc del dev lo root"), 0);
    EXPECT_TRUE(dropped) << Report();
    close(fd);
    ExpectNextClientServed(pass, "after the vanished client");
}
