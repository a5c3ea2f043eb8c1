// Runs the vpanel binary on a scratch root and talks HTTP to it over the
// loopback interface, as the page in a browser does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/png_rgb.h"

// POSIX leaves this declaration to the program; it hands the test's own environment on to vpanel.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 1536000 bytes, four for each pixel.
constexpr size_t kScreenBytes = 800 * 480 * 4;

// A missing file reads as an empty string, which lets callers poll for one that is yet to be
// written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the old content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file on return.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A screen whose pixels are all different enough to catch a swapped channel
// or a shifted row.
std::string Screen() {
    std::string px(kScreenBytes, '\0');
    for (size_t i = 0; i < px.size(); i += 4) {
        // Pixel 801 is x 1, y 1 and gets the bytes 3, 1, 0. The fourth byte of each pixel stays
        // zero.
        const size_t x = i / 4 % 800, y = i / 4 / 800;
        px[i] = char(x * 3);
        px[i + 1] = char(y + x / 256);
        px[i + 2] = char(x ^ y);
    }
    return px;
}

// Runs vpanel; its output goes to files in the root.
int SpawnPanel(const std::vector<std::string>& args, const std::string& dir, pid_t* pid) {
    std::vector<std::string> argv{VPANEL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers are taken once argv is complete, because a later insertion could move the
    // strings. The closing null marks the end of the list.
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Appending keeps the output of earlier runs when one test starts vpanel several times in the
    // same root.
    posix_spawn_file_actions_addopen(&files, 1, (dir + "/vpanel.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir + "/vpanel.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The error number is the return value itself, not errno, so callers compare it with 0.
    const int rc = posix_spawn(pid, VPANEL_BIN, &files, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return rc;
}

// Exit status, or -1 when it has not ended within `wait` (it is then killed).
int WaitExit(pid_t pid, std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            // The killed process is still waited for, so that no zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Death by a signal gives 128 plus its number, for example 139 for signal 11, so a crash
    // cannot pass for an ordinary success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A status of 0 means that no complete HTTP response head came back.
struct Response {
    int status = 0;
    std::string head, body;
};

// Gives each test a scratch root of its own. Start is left to the test, so that it can first put
// files under dev for vpanel to find.
class Vpanel : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vpanel_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directory(root_ + "/dev");
    }

    void TearDown() override {
        // pid_ is positive only while a started vpanel is still to be stopped; a test that ends it
        // itself must set it back to -1.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // A sanitizer report inside vpanel shows up as a failed exit.
            EXPECT_EQ(WaitExit(pid_, 5s), 0) << ReadAll(root_ + "/vpanel.err");
        }
        fs::remove_all(root_);
    }

    void Start() {
        // Port 0 lets the system choose, so the real port has to be read from the line vpanel
        // prints.
        ASSERT_EQ(SpawnPanel({"--root", root_, "--port", "0"}, root_, &pid_), 0);
        const std::regex address(R"(vpanel: http://127\.0\.0\.1:(\d+)/)");
        std::smatch m;
        const auto end = Clock::now() + 10s;
        // Declared outside the loop because the match holds iterators into this string, and they
        // are still needed when the port is taken from m[1].
        std::string out;
        while (!std::regex_search(out = ReadAll(root_ + "/vpanel.out"), m, address) && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(m.empty()) << ReadAll(root_ + "/vpanel.err");
        port_ = std::stoi(m[1]);
    }

    int Connect() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port_));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    // Sends raw bytes and reads the response until the server closes.
    Response Exchange(const std::string& raw) const {
        const int fd = Connect();
        // If the server has already closed, MSG_NOSIGNAL turns the broken pipe into an error
        // instead of a signal that would kill the test program.
        EXPECT_EQ(send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), ssize_t(raw.size()));
        std::string got;
        char buf[65536];
        const auto end = Clock::now() + 5s;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) == 0) {
                // The limit is checked when 100 ms pass without data. A server that leaves the
                // connection open costs about 5 s, but what arrived is still parsed.
                if (Clock::now() > end) break;
                continue;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        close(fd);
        Response r;
        const size_t split = got.find("\r\n\r\n");
        if (got.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) return r;
        // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
        r.status = std::stoi(got.substr(9, 3));
        r.head = got.substr(0, split);
        r.body = got.substr(split + 4);
        return r;
    }

    // The port is part of the value, so this can be called only after Start has found it.
    std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
    Response Get(const std::string& target) const {
        return Exchange("GET " + target + " HTTP/1.1\r\n" + Host() + "\r\n");
    }
    Response Post(const std::string& target) const {
        return Exchange("POST " + target + " HTTP/1.1\r\n" + Host() + "Content-Length: 0\r\n\r\n");
    }
    std::string Gpio() const { return ReadAll(root_ + "/dev/gpiomem"); }
    // Polls for up to 3 s, since a level may change later than the answer to its request. The last
    // read decides the result.
    bool GpioBecomes(const std::string& want) const {
        const auto end = Clock::now() + 3s;
        while (Gpio() != want && Clock::now() < end) std::this_thread::sleep_for(5ms);
        return Gpio() == want;
    }

    std::string root_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(Vpanel, ServesThePageAndTheScreenAsPng) {
    Start();
    const Response page = Get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos);
    for (int n = 1; n <= 6; ++n)
        EXPECT_NE(page.body.find("data-b=\"" + std::to_string(n) + "\""), std::string::npos) << n;

    EXPECT_EQ(Get("/screen.png").status, 503) << "no screen file yet";
    WriteAll(root_ + "/dev/fb0", std::string(1000, '\1'));
    EXPECT_EQ(Get("/screen.png").status, 503) << "shorter than one screen";

    // The second screen is a single flat value; getting it back shows that the picture is made
    // anew from the file and not kept from the first request.
    for (const std::string& screen : {Screen(), std::string(kScreenBytes, '\x40')}) {
        WriteAll(root_ + "/dev/fb0", screen);
        const Response shot = Get("/screen.png?f=1");
        ASSERT_EQ(shot.status, 200);
        EXPECT_NE(shot.head.find("Content-Type: image/png"), std::string::npos);
        // Compared with the bytes that really arrived, so a picture cut short fails here.
        EXPECT_NE(shot.head.find("Content-Length: " + std::to_string(shot.body.size())), std::string::npos);
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(SameAsScreen(DecodePng(shot.body, &w, &h), screen)) << "the picture follows the file";
        EXPECT_EQ(w, 800u);
        EXPECT_EQ(h, 480u);
    }
}

TEST_F(Vpanel, PressAndReleaseFlipOnlyTheButtonsBit) {
    // The controller's bits all set, in a block that exists already.
    const std::string start(4096, '\xFF');
    WriteAll(root_ + "/dev/gpiomem", start);
    Start();
    // Starting must leave an existing block exactly as it was.
    EXPECT_EQ(Gpio(), start);
    for (int n = 1; n <= 6; ++n) {
        // Buttons 1 to 6 are pins 22 to 27.
        const int pin = 21 + n;
        std::string pressed = start;
        // A press clears the pin's bit in the word at byte 52. Button 1 is pin 22, so byte 54
        // loses bit 6 and goes from FF to BF; button 3 is pin 24 and moves on to byte 55, bit 0.
        pressed[52 + pin / 8] = char(uint8_t(start[52 + pin / 8]) & ~(1u << (pin % 8)));
        // Each level is held a little before the next: the changes are made in turn.
        EXPECT_EQ(Post("/press?b=" + std::to_string(n)).status, 204);
        EXPECT_TRUE(GpioBecomes(pressed)) << "button " << n;
        EXPECT_EQ(Post("/press?b=" + std::to_string(n)).status, 204) << "a second press changes nothing";
        EXPECT_EQ(Post("/release?b=" + std::to_string(n)).status, 204);
        EXPECT_TRUE(GpioBecomes(start)) << "button " << n;
    }
}

TEST_F(Vpanel, RefusesBadRequestsAndKeepsServing) {
    Start();
    const std::string blank = Gpio();
    const std::string host = Host();
    struct Case {
        std::string raw;
        int status;
    };
    // The first request is given its length of 13 because it contains zero bytes. The later POST
    // cases name the valid button 1 and differ from a good request in one point, so a check that
    // failed to refuse them could also show up as a changed block.
    const std::vector<Case> cases = {
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), 400},
        {"POST /press?b=7 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"POST /press?b=../../x HTTP/1.1\r\n" + host + "\r\n", 400},
        {"GET /press?b=1 HTTP/1.1\r\n" + host + "\r\n", 405},
        {"GET /dev/gpiomem HTTP/1.1\r\n" + host + "\r\n", 404},
        {"POST /press?b=1 HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n", 403},
        {"POST /press?b=1 HTTP/1.1\r\n" + host + "Origin: http://elsewhere.example\r\n\r\n", 403},
        {"POST /press?b=1 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {"POST /press?b=1 HTTP/1.1\r\n" + host + "Content-Length: 5000\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\n" + host + "X: " + std::string(20000, 'x') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) EXPECT_EQ(Exchange(c.raw).status, c.status) << c.raw.substr(0, 60);
    EXPECT_EQ(Gpio(), blank) << "no refused request pressed a button";

    // A peer that goes away mid-request, and one that never finishes its
    // request, hold up nobody.
    close(Connect());
    // This connection stays open with half a request line while the next one must get its full
    // answer.
    const int idle = Connect();
    ASSERT_EQ(send(idle, "GET / HT", 8, MSG_NOSIGNAL), 8);
    EXPECT_EQ(Get("/").status, 200);
    close(idle);
    EXPECT_EQ(Get("/").status, 200);
}

TEST_F(Vpanel, StoppingReleasesTheButtonsItHolds) {
    Start();
    const std::string blank = Gpio();
    ASSERT_EQ(Post("/press?b=2").status, 204);
    ASSERT_EQ(Post("/press?b=5").status, 204);
    // Button 5 is let go again, so button 2 is the one still held when vpanel is told to stop.
    ASSERT_EQ(Post("/release?b=5").status, 204);
    ASSERT_NE(Gpio(), blank);
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(pid_, 5s), 0);
    // The process is already reaped; without this TearDown would signal and wait for it a second
    // time.
    pid_ = -1;
    EXPECT_EQ(Gpio(), blank);
}

TEST_F(Vpanel, RefusesBadArgumentsAndABlockThatIsNoFile) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // create_directory makes one level at a time, so the parents come first. The last one puts a
    // directory where the block's file belongs.
    fs::create_directory(root_ + "/other");
    fs::create_directory(root_ + "/other/dev");
    fs::create_directory(root_ + "/other/dev/gpiomem");
    // Status 2 is for arguments that are refused, such as 65536, one past the highest port. Status
    // 1 is for good arguments with a start that fails, here on the directory named gpiomem.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"--root"}, 2},
        {{"--root", "/"}, 2},
        {{"--root", root_ + "/missing"}, 2},
        {{"--root", root_, "--port", "65536"}, 2},
        {{"--root", root_, "--port", "80x"}, 2},
        {{"--root", root_, "--bind", "0.0.0.0"}, 2},
        {{"--root", root_ + "/other", "--port", "0"}, 1},
    };
    for (const auto& c : cases) {
        // A local pid leaves pid_ at -1, so TearDown has nothing to stop; each run is reaped
        // inside the loop.
        pid_t pid = -1;
        ASSERT_EQ(SpawnPanel(c.args, root_, &pid), 0);
        EXPECT_EQ(WaitExit(pid, 5s), c.status) << (c.args.empty() ? "" : c.args.back());
    }
    EXPECT_FALSE(fs::exists(root_ + "/dev/gpiomem")) << "a refused start creates nothing";
}
}  // namespace
