// The virtual panel's request parser and router, and its access to the
// simulated GPIO block, without a socket.
#include <endian.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "button_queue.h"
#include "gpio_file.h"
#include "http.h"

namespace {
namespace fs = std::filesystem;

// The port RouteRequest is told the panel listens on. It must agree with the port written out in
// kHost and in the literal Host and Origin lines below: the same address with 8481 is refused with
// 403.
constexpr int kPort = 8480;
// Carries its own line end, so a case that appends "\r\n" directly after it closes the request
// head.
const std::string kHost = "Host: 127.0.0.1:8480\r\n";

// A request that must both parse and route. Actions that take no button are expected to give
// button 0.
struct Good {
    std::string text;
    Action action;
    int button;
};

TEST(VpanelHttp, RoutesTheGoodRequests) {
    // Besides the plain forms, these cover a query on a page that ignores it, a Host value in
    // capitals with blanks around it, a POST without Content-Length, which counts as having no
    // body, and a button picked out from between other query parameters.
    const std::vector<Good> cases = {
        {"GET / HTTP/1.1\r\n" + kHost + "\r\n", Action::kPage, 0},
        {"GET /?x=1 HTTP/1.0\r\nHost: localhost:8480\r\n\r\n", Action::kPage, 0},
        {"GET /screen.png?f=12 HTTP/1.1\r\nhost:  LOCALHOST:8480 \r\nAccept: */*\r\n\r\n", Action::kScreen, 0},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Content-Length: 0\r\n\r\n", Action::kPress, 1},
        {"POST /release?b=6 HTTP/1.1\r\n" + kHost + "Origin: http://127.0.0.1:8480\r\n\r\n", Action::kRelease, 6},
        {"POST /press?x=&b=3&y=2 HTTP/1.1\r\n" + kHost + "Content-Length: 3\r\n\r\nabc", Action::kPress, 3},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        size_t used = 0;
        int status = 0;
        ASSERT_EQ(ParseRequest(c.text, &req, &used, &status), Parse::kDone) << c.text;
        // The count covers head and body together. In the last case that includes the three bytes
        // "abc", so a caller that drops this many bytes would stand at the start of the next
        // request.
        EXPECT_EQ(used, c.text.size()) << c.text;
        const Route r = RouteRequest(req, kPort);
        EXPECT_EQ(r.action, c.action) << c.text << " refused: " << r.why;
        EXPECT_EQ(r.button, c.button) << c.text;
    }
}

// Used by two tests with different sources for the status: in the malformed cases it comes from
// ParseRequest, in the refusal cases from RouteRequest after a successful parse.
struct Bad {
    std::string text;
    int status;
};

// Requests the parser refuses; a refused request leaves the output as it was.
TEST(VpanelHttp, RefusesMalformedRequests) {
    // Some cases fix when the refusal comes. A length of 1025 gives 413 from the head alone, with
    // no body byte present, while a number too long for an integer counts as malformed and gives
    // 400. An oversized head gives 431 even when its closing blank line has not arrived, instead
    // of a request for more bytes. The last case is refused on its first line, without a blank
    // line to end the head.
    const std::vector<Bad> cases = {
        {"garbage\r\n\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n" + kHost + "\r\n", 400},
        {"GET screen.png HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"GET /a\x01 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"GET /\xc3\xa9 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"G(T / HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {std::string(20, 'G') + " / HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n" + kHost + kHost + "\r\n", 400},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Content-Length: 1x\r\n\r\n", 400},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Content-Length: -1\r\n\r\n", 400},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", 400},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Content-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Content-Length: 1025\r\n\r\n", 413},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a'), 431},
        {"\x16\x03\x01 no request line\r\n", 400},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        // Marker values that a parse would overwrite. Finding them unchanged afterwards shows that
        // a refusal does not leave a half-filled request or a byte count behind.
        req.path = "sentinel";
        size_t used = 77;
        int status = 0;
        // The message is cut to 60 characters because the 431 cases are longer than
        // kMaxRequestHead.
        EXPECT_EQ(ParseRequest(c.text, &req, &used, &status), Parse::kBad) << c.text.substr(0, 60);
        EXPECT_EQ(status, c.status) << c.text.substr(0, 60);
        EXPECT_EQ(req.path, "sentinel");
        EXPECT_EQ(used, 77u);
    }
}

TEST(VpanelHttp, WaitsForTheWholeHeadAndBody) {
    const std::string full = "POST /press?b=2 HTTP/1.1\r\n" + kHost + "Content-Length: 4\r\n\r\nbody";
    // Tries each proper prefix, from the empty string at n = 0 to the request without the final
    // "y" of its body. None may be reported as bad or done, since a socket can split a request at
    // any byte.
    for (size_t n = 0; n < full.size(); ++n) {
        HttpRequest req;
        size_t used = 0;
        int status = 0;
        EXPECT_EQ(ParseRequest(full.substr(0, n), &req, &used, &status), Parse::kNeedMore) << n;
    }
}

TEST(VpanelHttp, RoutesRefusals) {
    // These are well-formed, so the parser accepts them and the router has to refuse. Paths are
    // not resolved: "/screen.png/.." would become "/" if they were, yet it gives 404. A known path
    // with the wrong method gives 405, a button that is missing, repeated, out of 1 to 6 or
    // written "01" gives 400, and a missing or foreign Host or a foreign Origin gives 403.
    const std::vector<Bad> cases = {
        {"GET /nothing HTTP/1.1\r\n" + kHost + "\r\n", 404},
        {"GET /screen.png/.. HTTP/1.1\r\n" + kHost + "\r\n", 404},
        {"GET /../dev/gpiomem HTTP/1.1\r\n" + kHost + "\r\n", 404},
        {"POST / HTTP/1.1\r\n" + kHost + "\r\n", 405},
        {"GET /press?b=1 HTTP/1.1\r\n" + kHost + "\r\n", 405},
        {"DELETE /release?b=1 HTTP/1.1\r\n" + kHost + "\r\n", 405},
        {"POST /press HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"POST /press?b=0 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"POST /press?b=7 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"POST /press?b=01 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"POST /press?b=-1 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"POST /press?b=1&b=2 HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"POST /release?b HTTP/1.1\r\n" + kHost + "\r\n", 400},
        {"GET / HTTP/1.1\r\n\r\n", 403},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8481\r\n\r\n", 403},
        {"GET / HTTP/1.1\r\nHost: elsewhere.example:8480\r\n\r\n", 403},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Origin: http://elsewhere.example\r\n\r\n", 403},
        {"POST /press?b=1 HTTP/1.1\r\n" + kHost + "Origin: null\r\n\r\n", 403},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        size_t used = 0;
        int status = 0;
        ASSERT_EQ(ParseRequest(c.text, &req, &used, &status), Parse::kDone) << c.text;
        const Route r = RouteRequest(req, kPort);
        EXPECT_EQ(r.action, Action::kRefuse) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
    }
}

// Gives each test a fresh directory and a path in it where no file exists yet. Tests that need an
// existing file call Write before GpioFile::Open.
class VpanelGpio : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vpanel_gpio.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/gpiomem";
    }
    // Symbolic links are removed without being followed, so the link to /dev/null made by one test
    // leaves the device alone.
    void TearDown() override { fs::remove_all(dir_); }

    // Reads the file afresh through its own stream, so the tests compare what reached the file and
    // not what GpioFile reports about it. A file that cannot be opened gives an empty vector.
    std::vector<uint8_t> Bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces the whole file, whatever its former length. The stream is a temporary, so it is
    // flushed and closed before the function returns.
    void Write(const std::vector<uint8_t>& bytes) const {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    std::string dir_, path_;
};

// Level register word 13, little-endian: buttons 1..6 are bits 22..27.
TEST_F(VpanelGpio, CreatesTheBlockWithEveryButtonReleased) {
    GpioFile gpio;
    std::string error;
    ASSERT_TRUE(gpio.Open(path_, &error)) << error;
    std::vector<uint8_t> want(kGpioFileSize, 0);
    // Word 13 starts at byte 13 * 4 = 52. Bits 22 to 27 set make 0x0FC00000, stored low byte first
    // as 00 00 C0 0F, which puts C0 in byte 54 and 0F in byte 55. A set bit means released.
    want[54] = 0xC0;
    want[55] = 0x0F;
    EXPECT_EQ(Bytes(), want);
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(gpio.Level(n), 1) << n;
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path(), path_) << "no temporary left";
}

TEST_F(VpanelGpio, PressAndReleaseChangeOnlyTheirBit) {
    struct Case {
        int button;
        size_t byte;
        uint8_t mask;
    };
    // Button n is bit 21 + n of the word. Button 3 is bit 24, the lowest bit of the word's fourth
    // byte, hence byte 55 and mask 0x01.
    const Case cases[] = {{1, 54, 0x40}, {2, 54, 0x80}, {3, 55, 0x01}, {4, 55, 0x02}, {5, 55, 0x04}, {6, 55, 0x08}};
    // Every other bit of the block belongs to the controller: all set here,
    // and the file is longer than the block.
    const std::vector<uint8_t> start(kGpioFileSize + 100, 0xFF);
    Write(start);
    GpioFile gpio;
    std::string error;
    ASSERT_TRUE(gpio.Open(path_, &error)) << error;
    EXPECT_EQ(Bytes(), start) << "an existing file is kept as it is";
    for (const auto& c : cases) {
        ASSERT_TRUE(gpio.Press(c.button));
        std::vector<uint8_t> want = start;
        // The complement is computed as an int, and the cast brings it back to one byte. For
        // button 1 the expected byte is 0xFF & 0xBF = 0xBF.
        want[c.byte] &= uint8_t(~c.mask);
        EXPECT_EQ(Bytes(), want) << "button " << c.button;
        EXPECT_EQ(gpio.Level(c.button), 0);
        ASSERT_TRUE(gpio.Release(c.button));
        EXPECT_EQ(Bytes(), start) << "button " << c.button;
    }
    // The neighbours of the range 1 to 6, a negative number, and 22, which is button 1's bit
    // number and must not pass for a button.
    for (int bad : {0, 7, -1, 22}) {
        EXPECT_FALSE(gpio.Press(bad));
        EXPECT_FALSE(gpio.Release(bad));
        EXPECT_EQ(gpio.Level(bad), -1);
    }
    EXPECT_EQ(Bytes(), start);
}

TEST_F(VpanelGpio, GrowsAShortFileAndRefusesOtherKinds) {
    // Ends well before the level word at byte 52. Growing the file with zeros alone would make all
    // six buttons read as pressed, so Open also has to set their bits.
    Write(std::vector<uint8_t>(10, 0x11));
    {
        GpioFile gpio;
        std::string error;
        ASSERT_TRUE(gpio.Open(path_, &error)) << error;
        const auto bytes = Bytes();
        ASSERT_EQ(bytes.size(), kGpioFileSize);
        EXPECT_EQ(bytes[0], 0x11) << "what was there stays";
        EXPECT_EQ(bytes[54], 0xC0);
        EXPECT_EQ(bytes[55], 0x0F);
    }
    // From here "gpiomem" is a directory, so the loop below meets a directory, a FIFO, a link to a
    // character device and a link to nothing.
    fs::remove(path_);
    fs::create_directory(path_);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir_ + "/device");
    fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling");
    for (const std::string name : {"gpiomem", "fifo", "device", "dangling"}) {
        GpioFile gpio;
        std::string error;
        EXPECT_FALSE(gpio.Open(dir_ + "/" + name, &error)) << name;
        EXPECT_FALSE(error.empty());
        // After a failed Open the object stays usable, and a press reports failure.
        EXPECT_FALSE(gpio.Press(1));
    }
    EXPECT_FALSE(fs::exists(dir_ + "/nowhere")) << "a dangling link creates nothing";
}
// The controller's count of looks, kept in the block's last word.
void SetLooks(const std::string& path, uint32_t looks) {
    // Opens without creating, so the block must exist already: call this after GpioFile::Open. A
    // fatal check in here ends this helper but not the test that called it.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t le = htole32(looks);
    ASSERT_EQ(pwrite(fd, &le, sizeof le, off_t(kGpioLooksWord * 4)), ssize_t(sizeof le));
    close(fd);
}

// A release and the press after it, sent back to back as a fast click sends
// them, each stay until the controller has looked at them, or a second at
// the most; without a controller looking only the shortest hold is kept.
TEST_F(VpanelGpio, QueuedChangesWaitUntilTheControllerHasSeenEachLevel) {
    using namespace std::chrono_literals;
    GpioFile gpio;
    std::string error;
    ASSERT_TRUE(gpio.Open(path_, &error)) << error;
    // The queue is handed the time with each call, so the test can step through seconds without
    // sleeping.
    const auto t0 = ButtonQueue::Clock::time_point{} + 1h;
    ButtonQueue queue(&gpio, t0);
    SetLooks(path_, 1);  // the controller is there, looking

    EXPECT_TRUE(queue.Push(4, true, t0));
    EXPECT_EQ(gpio.Level(4), 0) << "the first change goes at once";
    EXPECT_TRUE(queue.Push(4, false, t0 + 10ms));
    EXPECT_TRUE(queue.Push(4, true, t0 + 11ms));
    EXPECT_TRUE(queue.Push(4, true, t0 + 12ms)) << "pressed already once the queue is done: dropped";
    EXPECT_FALSE(queue.Push(7, true, t0 + 12ms));
    EXPECT_GT(queue.Apply(t0 + 40ms).count(), 0);
    EXPECT_EQ(gpio.Level(4), 0) << "held until the controller has looked at the press";
    // The press went out at a count of 1, so the release behind it falls due once the count has
    // risen by kLooks.
    SetLooks(path_, 1 + ButtonQueue::kLooks);
    queue.Apply(t0 + 41ms);
    EXPECT_EQ(gpio.Level(4), 1) << "the release, once it has";
    // The release went out at 1 + kLooks, and the next press needs a further kLooks from there.
    // Stopping one short shows that the time passed does not make up for the missing look.
    SetLooks(path_, 1 + 2 * ButtonQueue::kLooks - 1);
    queue.Apply(t0 + 200ms);
    EXPECT_EQ(gpio.Level(4), 1) << "one look short";
    SetLooks(path_, 1 + 2 * ButtonQueue::kLooks);
    // Apply returns the time to wait until its next call. A negative value means the queue is
    // empty.
    EXPECT_LT(queue.Apply(t0 + 201ms).count(), 0) << "nothing waits";
    EXPECT_EQ(gpio.Level(4), 0);

    // A controller that looks no more is waited for a second.
    queue.Push(4, false, t0 + 300ms);
    // The timeout runs from t0 + 201ms, when the last press was written, and not from the push of
    // this release at 300ms.
    queue.Apply(t0 + 201ms + ButtonQueue::kLookTimeout - 1ms);
    EXPECT_EQ(gpio.Level(4), 0);
    queue.Apply(t0 + 201ms + ButtonQueue::kLookTimeout);
    EXPECT_EQ(gpio.Level(4), 1);
    // Gone for longer: only the shortest hold.
    const auto t1 = t0 + 5s;
    queue.Push(2, true, t1);
    queue.Push(2, false, t1 + 1ms);
    // The hold is likewise measured from the press at t1, not from the release pushed 1ms later.
    queue.Apply(t1 + ButtonQueue::kMinHold - 1ms);
    EXPECT_EQ(gpio.Level(2), 0);
    queue.Apply(t1 + ButtonQueue::kMinHold);
    EXPECT_EQ(gpio.Level(2), 1);

    // Stopping releases what the queue pressed and drops what waits.
    queue.Push(5, true, t1 + 1s);
    queue.Push(5, false, t1 + 1s);
    queue.Push(6, true, t1 + 1s);
    // Bit n - 1 stands for button n, so this is button 5 alone. Button 6 is absent because its
    // press was still waiting behind the release of button 5.
    EXPECT_EQ(queue.ReleaseAll(), 1u << 4);
    // Ten seconds is ample for a change still queued to be written, so button 6 staying released
    // shows its press was dropped.
    queue.Apply(t1 + 10s);
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(gpio.Level(n), 1) << n;
}
}  // namespace
