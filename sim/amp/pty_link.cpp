/*
 * Sets up the pseudo-terminal and FIFO endpoints that other programs open by path. OpenPtyLink
 * makes the slave raw before ReplaceSymlink publishes it, so whoever opens the path finds the
 * settings in place. The caller owns both descriptors from then on and gives them back through
 * ClosePtyLink. Failures come back as text in err, or as -1 from OpenFifoReader.
 */
#include "amp/pty_link.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ampemu {
namespace {

// Call it before any clean-up, since close or unlink may change errno.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool SetRaw(int fd, std::string& err) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        err = Errno("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        err = Errno("tcsetattr");
        return false;
    }
    return true;
}

}  // namespace

bool OpenPtyLink(const std::string& linkPath, PtyLink& out, std::string& err) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        err = Errno("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        err = Errno("pty setup");
        close(master);
        return false;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        err = Errno("open slave");
        close(master);
        return false;
    }
    if (!SetRaw(slave, err) || fcntl(master, F_SETFL, O_NONBLOCK) != 0 || !ReplaceSymlink(name, linkPath, err)) {
        // SetRaw and ReplaceSymlink fill err themselves, so an empty err means fcntl failed; this
        // relies on the caller passing err in empty.
        if (err.empty()) err = Errno("fcntl");
        close(slave);
        close(master);
        return false;
    }
    out.master = master;
    out.slaveHold = slave;
    out.slaveName = name;
    return true;
}

void ClosePtyLink(PtyLink& link) {
    if (link.slaveHold >= 0) close(link.slaveHold);
    if (link.master >= 0) close(link.master);
    link = PtyLink{};
}

bool ReplaceSymlink(const std::string& target, const std::string& path, std::string& err) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        err = path + " exists and is not a symlink";
        return false;
    }
    // symlink cannot overwrite, but rename replaces the old link in one step. The temporary name
    // is in the same directory because rename does not cross file systems; for /tmp/amp and
    // process 42 it is /tmp/amp.tmp42.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0) {
        err = Errno("symlink");
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        err = Errno("rename");
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool MakeFifo(const std::string& path, std::string& err) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            err = path + " is a directory";
            return false;
        }
        unlink(path.c_str());
    }
    if (mkfifo(path.c_str(), 0600) != 0) {
        err = Errno("mkfifo");
        return false;
    }
    return true;
}

// Without O_NONBLOCK this open would wait until a writer appears.
int OpenFifoReader(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace ampemu
