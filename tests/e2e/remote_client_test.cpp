// The remote client of sim/ against the real controller on loopback.

#include <unistd.h>

#include <string>
#include <vector>

#include "remote_fixture.h"

namespace {

// Runs the client program, found in the directory of AMPEMU_BIN, as a child process and judges the
// exchange by its printed lines, its exit status and the controller's saved setting. StartServer
// has to come first, since it sets the port_ that goes into the client's URL.
const std::string kSimDir = std::string(AMPEMU_BIN).substr(0, std::string(AMPEMU_BIN).rfind('/'));

class RemoteClientScenario : public RemoteServerScenario {
protected:
    // Runs the client; its output and its exit status.
    std::pair<std::string, int> Client(const std::vector<std::string>& args) {
        const std::string out = root.At("/client.out");
        // Each run writes to the same file name, so the earlier run's lines are removed lest they
        // be counted again.
        unlink(out.c_str());
        std::vector<std::string> argv{kSimDir + "/remoteclient", "--url", "ws://127.0.0.1:" + std::to_string(port_)};
        argv.insert(argv.end(), args.begin(), args.end());
        const int status = WaitExit(Spawn(argv, {}, out, out), 20000);
        return {ReadFile(out), status};
    }
};

TEST_F(RemoteClientScenario, ThePasswordOpensTheStatusRecordsAndACommandShowsInThem) {
    StartServer();
    const auto [refused, refusedStatus] = Client({"--password", "wrong-guess1", "--seconds", "3"});
    EXPECT_EQ(refusedStatus, 3) << refused;
    EXPECT_EQ(CountOf(refused, "RX ST"), 0u) << refused;

    const auto [out, status] = Client({"--password", "zibaldunetta", "--send", "QUEXBANK", "--seconds", "1.5"});
    EXPECT_EQ(status, 0) << out << Report();
    EXPECT_NE(out.find("upgraded\n"), std::string::npos) << out;
    EXPECT_GE(CountOf(out, "RX ST band="), 2u) << out;
    EXPECT_NE(out.find(" version=01.007"), std::string::npos) << out;
    // The status records follow the bank the command selected.
    EXPECT_NE(out.find(" bank=01 "), std::string::npos) << out;
    // The client's exit does not tell when the controller has saved the bank, so the setting is
    // polled.
    EXPECT_TRUE(WaitUntil([&] { return Setting("NumBanco") == "1"; }, kWaitMs)) << Report();
}

}  // namespace
