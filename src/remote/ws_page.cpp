#include "remote/ws_page.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "remote/ws_page_files.h"

namespace {
constexpr char kNotFound[] = "Not found\n";

// What every answer carries: the page is small and changes with the
// program, so the browser asks again each time; nothing it loads may come
// from anywhere else (its WebSocket goes to its own host: browsers that
// do not count ws: as 'self' need the scheme named), and the worklet of the
// microphone is a blob the page makes.
constexpr char kCommonHeaders[] =
    "Cache-Control: no-cache\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self' blob:; style-src 'self'; "
    "connect-src 'self' ws: wss:; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "Connection: close\r\n\r\n";

std::string Head(const char* statusLine, const char* type, size_t length) {
    std::string h = statusLine;
    h += "\r\nContent-Type: ";
    h += type;
    h += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    h += kCommonHeaders;
    return h;
}
}  // namespace

const PageFile* FindPageFile(const char* target) {
    std::string_view path(target, std::strcspn(target, "?"));
    if (path == "/") path = "/index.html";
    for (const PageFile& f : PageFiles())
        if (path == f.path) return &f;
    return nullptr;
}

bool IsPageRequest(const HttpRequest& r) {
    return std::strcmp(r.method, "GET") == 0 && !HttpHeaderValue(r, "Upgrade") &&
           !HttpHeaderValue(r, "Sec-WebSocket-Key");
}

PageAnswer MakePageAnswer(const HttpRequest& r) {
    PageAnswer a;
    if (const PageFile* f = FindPageFile(r.target)) {
        a.status = 200;
        a.head = Head("HTTP/1.1 200 OK", f->type, f->size);
        a.body = f->data;
        a.bodySize = f->size;
    } else {
        a.status = 404;
        a.head = Head("HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", sizeof kNotFound - 1);
        a.body = reinterpret_cast<const unsigned char*>(kNotFound);
        a.bodySize = sizeof kNotFound - 1;
    }
    return a;
}

PageSend SendPageAnswer(int fd, PageAnswer& a) {
    const size_t total = a.head.size() + a.bodySize;
    while (a.sent < total) {
        iovec iov[2];
        int parts = 0;
        if (a.sent < a.head.size()) iov[parts++] = {a.head.data() + a.sent, a.head.size() - a.sent};
        const size_t bodyAt = a.sent > a.head.size() ? a.sent - a.head.size() : 0;
        iov[parts++] = {const_cast<unsigned char*>(a.body) + bodyAt, a.bodySize - bodyAt};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size_t(parts);
        const ssize_t k = sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PageSend::More;
        if (k <= 0) return PageSend::Failed;
        a.sent += size_t(k);
    }
    return PageSend::Done;
}
