// A full command ring meets an over-temperature and then the error key with
// the micro-reset and fault alarms active: every protection and recovery
// command still reaches the amplifier, and the fan command refused meanwhile
// goes out once there is room.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/decoder.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "support/state_probe.h"
#include "support/temp_root.h"

namespace {

TEST(FullRing, SafetyCommandsGoOutAndTheFanRecovers) {
    TestWorks tw;
    works* w = tw.get();
    InitTabErrori(w);
    w->StatoCP = 0;
    w->LoadDone = 1;
    w->StatoResetMicro = 1;
    VentolaRow curve[2] = {{30, 0}, {40, 100}};
    w->Ventola = curve;
    w->NumVentola = 2;
    FillRing(w, CMD_SF);

    // Both sensors at 101 degrees; error byte 0x81: fault bit 0 and the micro reset.
    const std::string hot = "ST" + std::string(26, '0') + "18" + "0;";
    DecodeCatCmd(w, hot.data(), hot.size());
    ASSERT_EQ(Alarms(w), (std::vector<int>{16, 15, 2, 22}));
    EXPECT_EQ(w->VentolaPending, 0) << "the fan command found no room";
    std::vector<int> sent = {w->link.linearProcessStatus};

    ASSERT_EQ(GPIO_Errori(w), 1);
    for (;;) {
        NextCmdPriority(w, CMD_ST);
        if (w->link.linearProcessStatus == CMD_ST) break;
        sent.push_back(w->link.linearProcessStatus);
    }
    std::vector<int> safety;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(safety), IsSafetyCommand);
    EXPECT_EQ(safety, (std::vector<int>{CMD_MP1, CMD_AT_FULL, CMD_AB0, CMD_MP0, CMD_CP, CMD_AT}));
    EXPECT_EQ(w->StatoErrSerial, 2);

    // The next status reply finishes the recovery and asks for the fan at once.
    DecodeCatCmd(w, hot.data(), hot.size());
    EXPECT_EQ(w->StatoErrSerial, 0);
    EXPECT_EQ(w->link.linearProcessStatus, CMD_FN);
    EXPECT_EQ(w->VentolaPending, 1);
    EXPECT_EQ(w->PercVentolaOld, 100);
}

}  // namespace
