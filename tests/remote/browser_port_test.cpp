/*
 * Checks the two port functions against each other: a port counts as refused exactly when the
 * mapping moves it, and moved ports go up.
 */
#include "remote/browser_port.h"

#include <gtest/gtest.h>

TEST(BrowserPort, ARefusedRemotePortGetsTheFirstAllowedOneAbove) {
    const struct {
        int port, browser;
    } cases[] = {
        {6666, 6670},  // the default: 6667..6669 are refused too
        {6679, 6680}, {10080, 10081}, {8080, 8080}, {6670, 6670}, {1, 2}, {22, 24}, {65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(BrowsersRefusePort(c.port), c.port != c.browser);
        EXPECT_EQ(BrowserPortFor(c.port), c.browser);
    }
}
