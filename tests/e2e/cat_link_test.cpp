// The controller's CAT bridge against the transceiver emulator's CAT ports:
// the answering port is found among several, and a lost port raises alarm 20.
#include "e2e/scenario_fixture.h"
#include "support/vynemu.h"

namespace {

class CatLinkScenario : public PanelScenario {};

TEST_F(CatLinkScenario, FindsTheAnsweringPortAndRaisesAlarm20WhenItGoes) {
    // Both emulators run before the controller starts, so its search meets two open ports and has
    // to choose by the reply.
    VynEmu radio(root.path(), "/sim/vyn.extio", {"/dev/QUEXCAT0"}, {}, "radio");
    VynEmu other(root.path(), "/sim/other.extio", {"/dev/QUEXCAT1"}, {}, "other");
    ASSERT_TRUE(radio.running() && other.running());
    // This port does answer, but with an identification the controller must refuse, so a reply
    // alone is not enough to be chosen.
    other.Control("catanswer ID019;");
    Start({{"EnableCAT", "1"}});

    const std::string found = "CAT serial found:  " + root.At("/dev/QUEXCAT0");
    ASSERT_NE(WaitForText(Err(), found, kStartMs), std::string::npos) << Report();
    ASSERT_NE(WaitForText(Err(), "OK works->catFD=", kWaitMs), std::string::npos) << Report();
    // Read only after the link is reported working, when the refused attempt on the other port is
    // already in the trace.
    const std::string err = ReadFile(Err());
    EXPECT_NE(err.find("Cannot connect VYN using " + root.At("/dev/QUEXCAT1")), std::string::npos);
    EXPECT_LT(err.find("Opened  " + root.At("/dev/QUEXCAT1")), err.find("Opened  " + root.At("/dev/QUEXCAT0")))
        << "the last name is tried first";

    // Only text after this offset counts, so an earlier alarm cannot satisfy the wait below.
    const size_t mark = ReadFile(Err()).size();
    radio.Control("catgone");
    EXPECT_NE(WaitForText(Err(), "err:20", kWaitMs, mark), std::string::npos) << Report();
}

}  // namespace
