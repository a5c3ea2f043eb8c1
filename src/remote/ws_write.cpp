#include "remote/ws_write.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/works.h"

bool ClientConnected(works* w) { return w->wsConnected != 0 && w->wsFD > 0; }

namespace {
void DropClient(works* w, int fd, const char* what, const char* why) {
    w->wsConnected = 0;
    shutdown(fd, SHUT_RDWR);
    LogError("remote client dropped: %s frame %s", what, why);
}
}  // namespace

bool WriteClientFrame(works* w, const uint8_t* frame, size_t len, const char* what) {
    const int fd = w->wsFD;
    // A client that stops reading would otherwise hold every producer,
    // the display loop among them, inside a blocked write.
    pollfd p{fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&p, 1, kClientStallMs)) < 0 && errno == EINTR) {}
    if (ready == 0) {
        DropClient(w, fd, what, "not taken in time");
        return false;
    }
    // A socket in error is still written to: the write tells why.
    ssize_t rc;
    while ((rc = send(fd, frame, len, MSG_NOSIGNAL)) < 0 && errno == EINTR) {}
    if (rc == ssize_t(len)) return true;
    if (rc < 0) {
        DropClient(w, fd, what, strerror(errno));
    } else {
        char why[64];
        snprintf(why, sizeof why, "cut short (%zd of %zu bytes)", rc, len);
        DropClient(w, fd, what, why);
    }
    return false;
}
