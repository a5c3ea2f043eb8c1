/*
 * Covers both kinds of text and byte commands from the remote client. Status commands change
 * settings in the shared record, and their cases compare the three affected fields after a
 * sequence of commands. Transceiver commands write to a port descriptor kept in that record, and
 * their cases check what arrives, whether the connection goes on and whether the CAT bridge stays
 * enabled.
 */
#include "remote/ws_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/works.h"
#include "support/temp_root.h"

TEST(WsStatusCommands, SpectrumAndDecimation) {
    // Commands in a row run in order on one record. The rows for QUEXFT01 fit a floor of 2 on
    // Divide: 1 and 0 become 2, while 3 stays. A negative divisor ends as 0 and an overflowing one
    // as the largest int. Unknown or incomplete commands change nothing.
    const struct {
        std::vector<const char*> cmds;
        char spectrumOn, enable1600;
        int divide;
    } cases[] = {
        {{"QUEXFT00"}, '0', '1', 1},
        {{"QUEXFT01"}, '1', '0', 2},
        {{"QUEXFT02"}, '1', '1', 2},
        {{"QUEXFD3"}, '1', '1', 3},
        {{"QUEXFD3", "QUEXFT01"}, '1', '0', 3},
        {{"QUEXFD0", "QUEXFT01"}, '1', '0', 2},
        {{"QUEXFD0"}, '1', '1', 0},
        {{"QUEXFD-4"}, '1', '1', 0},
        {{"QUEXFD99999999999999"}, '1', '1', 2147483647},
        {{"QUEXTU2", "QUEXFT", "XY00012", ""}, '1', '1', 1},
    };
    for (const auto& c : cases) {
        TempRoot root;
        TestWorks w;
        w->setup->SpectrumOn = '1';
        w->setup->Enable1600 = '1';
        w->Divide = 1;
        std::string all;
        for (const char* cmd : c.cmds) {
            dispStat(w.get(), cmd);
            all += std::string(cmd) + " ";
        }
        EXPECT_EQ(w->setup->SpectrumOn.load(), c.spectrumOn) << all;
        EXPECT_EQ(w->setup->Enable1600.load(), c.enable1600) << all;
        EXPECT_EQ(w->Divide.load(), c.divide) << all;
    }
}

namespace {
enum class Port { Pipe, ReadOnly, None };

// The port a command writes to: a pipe whose other end the test reads, a
// descriptor that refuses writes, or no open port.
int OpenPort(Port p, int* readEnd) {
    *readEnd = -1;
    if (p == Port::None) return -1;
    // A valid descriptor on which write fails, because it was opened for reading only.
    if (p == Port::ReadOnly) return open("/dev/null", O_RDONLY);
    int fds[2];
    // Non-blocking, so that Drain on a pipe nothing was written to returns an empty string instead
    // of hanging.
    if (pipe2(fds, O_NONBLOCK) != 0) return -1;
    *readEnd = fds[0];
    // The caller owns both ends and closes them after the checks.
    return fds[1];
}

std::string Drain(int fd) {
    char buf[512];
    const ssize_t n = fd < 0 ? 0 : read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : "";
}
}  // namespace

TEST(WsClientCommands, TransceiverWrites) {
    const uint8_t data[] = {'F', 'A', ';'};
    // The two ports differ on failure: a failed CAT write also clears EnableCAT, while a failed
    // EXT IO write ends the connection and leaves it set. A missing CAT port is no failure.
    const struct {
        const char* name;
        WsCmd kind;
        Port port;
        bool keeps;         // the connection goes on
        std::string wrote;  // what the port received
        char enableCat;     // EnableCAT afterwards
    } cases[] = {
        {"CAT text reaches the CAT port", WsCmd::Cat, Port::Pipe, true, "FA;", '1'},
        {"failed CAT write stops the bridge", WsCmd::Cat, Port::ReadOnly, false, "", '0'},
        {"no CAT port: dropped", WsCmd::Cat, Port::None, true, "", '1'},
        {"SC bytes reach the EXT IO port", WsCmd::ExtIo, Port::Pipe, true, "FA;", '1'},
        {"PA bytes reach the EXT IO port", WsCmd::ExtIoPa, Port::Pipe, true, "FA;", '1'},
        {"failed EXT IO write ends the connection", WsCmd::ExtIo, Port::ReadOnly, false, "", '1'},
    };
    for (const auto& c : cases) {
        TempRoot root;
        TestWorks w;
        w->setup->EnableCAT = '1';
        int readEnd;
        const int fd = OpenPort(c.port, &readEnd);
        (c.kind == WsCmd::Cat ? w->catFD : w->serFD) = fd;
        EXPECT_EQ(RunClientCommand(w.get(), {c.kind, data, sizeof data}, 0x82), c.keeps) << c.name;
        // Without a pipe readEnd is -1 and Drain gives an empty string, which matches the empty
        // text expected in those rows.
        EXPECT_EQ(Drain(readEnd), c.wrote) << c.name;
        EXPECT_EQ(w->setup->EnableCAT.load(), c.enableCat) << c.name;
        // The bridge's stop may have closed the port already.
        if (fd >= 0 && (c.kind == WsCmd::Cat ? w->catFD : w->serFD) == fd) close(fd);
        if (readEnd >= 0) close(readEnd);
    }
}
