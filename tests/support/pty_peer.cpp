/*
 * Opens a pseudo-terminal and links its device side into a scratch root, so that a test holds the
 * master end while the code under test opens the other by its usual path.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

int OpenPtyPeer(const TempRoot& root, const std::string& devicePath) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd < 0) return -1;
    const bool ready = grantpt(fd) == 0 && unlockpt(fd) == 0;
    EXPECT_TRUE(ready);
    if (!ready) {
        close(fd);
        return -1;
    }
    const std::filesystem::path link = root.At(devicePath);
    std::filesystem::create_directories(link.parent_path());
    // create_symlink fails on a name that exists; remove takes away the link itself, not what it
    // points to.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(ptsname(fd), link);
    return fd;
}
