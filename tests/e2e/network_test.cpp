// The controller binary reads the network settings at start-up.

#include <gtest/gtest.h>
#include <signal.h>

#include "support/process.h"
#include "support/temp_root.h"

namespace {

TEST(Network, StartUpReadsTheInterfaceFileUpToItsUnterminatedLastLine) {
    TempRoot root;
    // The address stands on the unterminated line, so finding it in the trace proves that line was
    // parsed. No DNS entry is given, hence DNS_none=1 beside Gateway_none=0.
    root.Write("/etc/network/interfaces", "iface eth0 inet static\ngateway 10.0.0.254\naddress 10.0.0.1");
    AmpEmu emu(root.path());
    const std::string err = root.At("/karvel.err");
    pid_t pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"), err,
                      root.path());
    EXPECT_NE(WaitForText(err, "ReadLanParam DNS_none=1 Gateway_none=0\n", 10000), std::string::npos) << ReadFile(err);
    // Read once without waiting: both address lines must be in the trace by the time the summary
    // line appears.
    const std::string trace = ReadFile(err);
    EXPECT_NE(trace.find("ip: 10.0.0.1\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("gateway: 10.0.0.254\n"), std::string::npos) << trace;
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(WaitExit(pid, 8000), 0);
}

}  // namespace
