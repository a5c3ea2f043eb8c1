// The controller's service keyboard in the simulated platform: input events
// written into the FIFO at the keyboard's path.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_root.h"

namespace {

// The temporary root is also the working directory, and the error stream goes to karvel.err, which
// the test polls to follow the program's progress.
pid_t StartController(const TempRoot& root) {
    return Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"),
                 root.At("/karvel.err"), root.path());
}

// Packs all the keys into one write, each followed by a zeroed event. A value of 1 is a press, 2
// an auto-repeat and 0 a release.
bool Send(int fd, std::vector<std::pair<uint16_t, int32_t>> keys) {
    std::vector<input_event> evs;
    for (auto [code, value] : keys) {
        input_event ev{};
        ev.type = EV_KEY;
        ev.code = code;
        ev.value = value;
        evs.push_back(ev);
        evs.push_back(input_event{});  // the sync event after each key
    }
    const size_t size = evs.size() * sizeof(input_event);
    // Five keys make ten events, far below PIPE_BUF, so the FIFO takes them whole or not at all.
    return write(fd, evs.data(), size) == ssize_t(size);
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Keyboard, SavesTheSetupOnceWhileF11IsHeldTakesAScreenshotAndStopsTheProgramOnF12) {
    TempRoot root;
    AmpEmu emu(root.path());
    std::filesystem::create_directories(root.At("/dev/input/by-id"));
    const std::string fifo = root.At("/dev/input/by-id/usb-sim-event-kbd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string err = root.At("/karvel.err");
    pid_t pid = StartController(root);

    // The keyboard thread starts after the splash.
    ASSERT_NE(WaitForText(err, "Continuous keyboard loop started", 30000), std::string::npos) << ReadFile(err);
    // A non-blocking, write-only open of a FIFO fails with ENXIO while nobody reads it, so success
    // also shows that the controller has its end open.
    int wr = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(wr, 0) << std::strerror(errno);

    // Held F11: one press, auto-repeats, one release. The file comes back as
    // the setup writer writes it.
    const std::string setup = root.Read("/opt/set/setup.txt");
    ASSERT_NE(setup.find("EnableKeyb: 1"), std::string::npos) << setup;
    // With the file gone, its return can only come from a new save.
    ASSERT_EQ(unlink(root.At("/opt/set/setup.txt").c_str()), 0);
    ASSERT_TRUE(Send(wr, {{KEY_F11, 1}, {KEY_F11, 2}, {KEY_F11, 2}, {KEY_F11, 2}, {KEY_F11, 0}}));
    EXPECT_TRUE(WaitUntil([&] { return root.Exists("/opt/set/setup.txt"); }, 5000));
    EXPECT_EQ(root.Read("/opt/set/setup.txt"), setup);

    // The screenshot key, after the repeats in the same stream: once it is
    // done, every repeat has been seen.
    const std::string shot = root.At("/tmp/screen.png");
    ASSERT_TRUE(Send(wr, {{KEY_SYSRQ, 1}, {KEY_SYSRQ, 0}}));
    ASSERT_NE(WaitForText(err, "launched screenshot", 5000), std::string::npos) << ReadFile(err);
    EXPECT_EQ(Occurrences(ReadFile(err), "Save setup"), 1u) << "repeats of F11 must not save again";
    png_image image;
    // libpng's simplified API needs the structure zeroed and its version set before the read
    // begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str())) << image.message;
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 480u);
    // Set after the header is read, because that call fills in the file's own format; the pixels
    // are then converted to three bytes each, 800 * 480 * 3 = 1152000 in all.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    // Compares the picture with itself shifted by one pixel; the two are equal only if every pixel
    // matches the one before it.
    EXPECT_NE(std::vector<uint8_t>(pixels.begin() + 3, pixels.end()),
              std::vector<uint8_t>(pixels.begin(), pixels.end() - 3))
        << "the picture shows the screen, not one colour";

    // No release follows, so the press alone has to end the program.
    ASSERT_TRUE(Send(wr, {{KEY_F12, 1}}));
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    close(wr);
    // Read after the exit, when the trace can no longer grow.
    const std::string trace = ReadFile(err);
    EXPECT_NE(trace.find("Exited by KEY_F12"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Communicator joined Key end"), std::string::npos);
    EXPECT_NE(trace.find("Communicator joined Linear end"), std::string::npos);
    EXPECT_NE(trace.find("Closed!"), std::string::npos);
}

}  // namespace
