// The line settings every serial link leaves on its port, read back from a
// pseudo-terminal with tcgetattr, and the opener's failures.

#include "core/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "amp/link.h"
#include "core/works.h"
#include "support/process.h"
#include "support/pty_peer.h"
#include "support/temp_root.h"
#include "trx/cat_bridge.h"
#include "trx/cat_serial.h"
#include "trx/extio.h"

namespace {

// Leaves the port the way another program might have: slow, cooked, with
// echo, parity, output processing and the other stop-bit and hang-up choice.
void Soil(const TempRoot& root, const std::string& device) {
    const int fd = open(root.At(device).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cflag ^= CSTOPB | HUPCL;
    t.c_cflag |= PARENB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 3;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    close(fd);
}

// Answers the CAT probe "DT;" with "DT001;". While no one has the device
// open the master reads nothing but a hang-up, so it waits for the probe.
void AnswerProbe(int master) {
    std::string got;
    char c;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const bool asked = WaitUntil(
        [&] {
            while (read(master, &c, 1) == 1) got += c;
            return got.find("DT;") != std::string::npos;
        },
        3000);
    ASSERT_TRUE(asked) << got;
    EXPECT_EQ(write(master, "DT001;", 6), 6);
}

struct Want {
    speed_t speed;
    bool twoStop, hangUp;
    cc_t vmin, vtime;
};

void ExpectLine(int fd, const Want& want) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), want.speed);
    EXPECT_EQ(cfgetospeed(&t), want.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & (PARENB | CRTSCTS), 0u);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, want.twoStop);
    EXPECT_EQ((t.c_cflag & HUPCL) != 0, want.hangUp);
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], want.vmin);
    EXPECT_EQ(t.c_cc[VTIME], want.vtime);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block";
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// Each link's own opening code against a port left in another state.
TEST(SerialLines, EachLinkSetsUpItsPortAsItsPeerExpects) {
    struct Case {
        const char* name;
        const char* device;
        Want want;
        std::function<int(works*, int master)> open;  // the link's descriptor
    } const cases[] = {
        {"amplifier",
         "/dev/ttyAMA0",
         {B115200, false, true, 1, 5},
         [](works* w, int) {
             snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
             OpenLinear(w);
             return int(w->linFD);
         }},
        {"EXT IO",
         "/dev/QUEXSER",
         {B115200, false, false, 1, 0},
         [](works* w, int) {
             snprintf(w->setup->SerPort, sizeof w->setup->SerPort, "/dev/QUEXSER");
             w->setup->EnableSerial = '1';
             std::thread link(Serial, w);
             WaitUntil([&] { return w->serFD >= 0; }, 5000);
             w->setup->EnableSerial = '0';
             link.join();
             return int(w->serFD);
         }},
        {"serial CAT",
         "/dev/QUEX817",
         {B38400, true, false, 1, 0},
         [](works* w, int) {
             snprintf(w->setup->CatSerialPort, sizeof w->setup->CatSerialPort, "/dev/QUEX817");
             w->setup->EnableCatSerial = '1';
             std::thread link(CatSerial, w);
             int fd = -1;
             // The link closes its port when it ends: look while it runs.
             WaitUntil([&] { return (fd = w->catSerFD) > 0; }, 5000);
             const int copy = fd > 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
             w->setup->EnableCatSerial = '0';
             link.join();
             return copy;
         }},
        // The chosen CAT port keeps the timed reads of the probe's answer.
        {"CAT probe",
         "/dev/QUEXCAT0",
         {B115200, false, false, 0, 10},
         [](works* w, int master) {
             std::thread peer(AnswerProbe, master);
             const int found = VerifyCAT(w);
             peer.join();
             return found == 0 ? int(w->catFD) : -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        w->Run = 1;
        const int master = OpenPtyPeer(root, c.device);
        ASSERT_GE(master, 0);
        Soil(root, c.device);
        const int fd = c.open(w.get(), master);
        ASSERT_GE(fd, 0);
        ExpectLine(fd, c.want);
        close(fd);
        close(master);
    }
}

TEST(SerialLines, OpenerTellsAMissingDeviceFromOneThatTakesNoSettings) {
    TempRoot root;
    const SerialLine line{B115200};
    errno = 0;
    EXPECT_EQ(OpenSerialPort(root.At("/dev/none"), line), -1);
    EXPECT_EQ(errno, ENOENT);
    root.Write("/dev/plain", "not a terminal");
    EXPECT_EQ(OpenSerialPort(root.At("/dev/plain"), line), -2);
    EXPECT_EQ(errno, ENOTTY);
}

}  // namespace
