// The emulators' control FIFO: lines from one writer after another.
#include "common/fifo_control.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using simcommon::ControlChannel;

// Each test gets its own empty directory, so the FIFO path is new and tests cannot meet one
// another's writers.
class FifoControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fifoctl.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path() const { return dir_ + "/emu.ctl"; }

    // One writer comes, writes `text` and leaves.
    void Write(const std::string& text) {
        // Without O_NONBLOCK this open would hang until a reader appears. With it, a FIFO that
        // nobody reads gives an error at once, so Open must come before the first Write.
        const int fd = open(Path().c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
    }

    std::string dir_;
};

TEST_F(FifoControlTest, SplitsLinesKeepsTheLastUnendedOneAndReadsTheNextWriter) {
    ControlChannel control(Path());
    std::string err;
    ASSERT_TRUE(control.Open(err)) << err;
    std::vector<std::string> got;
    auto onLine = [&](std::string_view l) {
        got.emplace_back(l);
        return true;
    };
    // The text holds an ended line, an empty line and a tail with no newline. The writer's close
    // has to end that tail, or "drive 5" would run into the next writer's "status".
    Write("tx 1\n\ndrive 5");
    EXPECT_TRUE(control.Drain(onLine));
    Write("status\n");
    EXPECT_TRUE(control.Drain(onLine));
    EXPECT_EQ(got, (std::vector<std::string>{"tx 1", "", "drive 5", "status"}));
}

TEST_F(FifoControlTest, AnOverlongLineIsCutOrMarked) {
    // Forty characters past the limit, so the cut result and the whole line cannot be confused.
    const std::string longLine(ControlChannel::kMaxLine + 40, 'x');
    const struct {
        ControlChannel::Overlong mode;
        std::string expect;
    } cases[] = {
        {ControlChannel::Overlong::kCut, std::string(ControlChannel::kMaxLine, 'x')},
        {ControlChannel::Overlong::kMark, "(overlong line)"},
    };
    for (const auto& c : cases) {
        ControlChannel control(Path(), c.mode);
        std::string err;
        ASSERT_TRUE(control.Open(err)) << err;
        std::vector<std::string> got;
        Write(longLine + "\nquit\n");
        control.Drain([&](std::string_view l) {
            got.emplace_back(l);
            return true;
        });
        // Finding "quit" as the second entry shows that the 40 surplus characters were dropped up
        // to the newline, not delivered as a line of their own.
        EXPECT_EQ(got, (std::vector<std::string>{c.expect, "quit"}));
    }
}

TEST_F(FifoControlTest, ALineAskingToEndStopsTheReading) {
    ControlChannel control(Path());
    std::string err;
    ASSERT_TRUE(control.Open(err)) << err;
    std::vector<std::string> got;
    Write("status\nquit\nstatus\n");
    // The callback's false ends the reading and becomes Drain's result, so the third line of the
    // same write is not handed over.
    EXPECT_FALSE(control.Drain([&](std::string_view l) {
        got.emplace_back(l);
        return l != "quit";
    }));
    EXPECT_EQ(got, (std::vector<std::string>{"status", "quit"}));
}

}  // namespace
