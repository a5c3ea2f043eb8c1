#include <gtest/gtest.h>

#include "core/paths.h"
#include "core/platform_sim.h"

// Tests never run the board's commands: the simulated platform is selected
// before anything else, and the root points nowhere real until a test sets one.
int main(int argc, char** argv) {
    UsePlatform(SimPlatform());
    SetKarvelRoot("/nonexistent-karvel-root");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
