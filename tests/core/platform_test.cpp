// The one choice of platform at start-up, among those a program was built with.

#include "core/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/paths.h"
#include "core/platform_sim.h"
#include "support/temp_root.h"

namespace {

// Records that carry only their names: choosing one must not touch a device.
const Platform kBoard{.name = "board"};
const Platform kSim{.name = "sim"};

TEST(ChoosePlatform, TakesTheNamedPlatformAmongThoseBuiltAndRefusesAnyOther) {
    TempRoot root;
    setenv("KARVEL_ROOT", root.path().c_str(), 1);
    struct Case {
        const char* env;  // nullptr: unset
        std::initializer_list<const Platform*> built;
        const Platform* chosen;
    } const cases[] = {
        {nullptr, {&kBoard, &kSim}, &kBoard}, {"", {&kBoard, &kSim}, &kBoard},
        {"board", {&kBoard, &kSim}, &kBoard}, {"sim", {&kBoard, &kSim}, &kSim},
        {nullptr, {&kBoard}, &kBoard},        {"sim", {&kBoard}, nullptr},  // the board's own program has no simulation
        {"Sim", {&kBoard, &kSim}, nullptr},   {"simulator", {&kBoard, &kSim}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env)
            setenv("KARVEL_PLATFORM", c.env, 1);
        else
            unsetenv("KARVEL_PLATFORM");
        UsePlatform(SimPlatform());
        testing::internal::CaptureStderr();
        EXPECT_EQ(ChoosePlatform(c.built), c.chosen);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(&ThePlatform(), c.chosen ? c.chosen : &SimPlatform()) << "a refusal installs nothing";
        if (!c.chosen) {
            EXPECT_NE(err.find("KARVEL_PLATFORM must be \"board\""), std::string::npos) << err;
        }
        EXPECT_EQ(KarvelRoot(), root.path()) << "the root is read with the choice";
    }
    unsetenv("KARVEL_PLATFORM");
    unsetenv("KARVEL_ROOT");
    UsePlatform(SimPlatform());
}

}  // namespace
