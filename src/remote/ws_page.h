#pragma once
// The remote panel page (web/remote/), compiled into the program and
// answered on the remote port to a plain GET that asks for no upgrade. Only
// the page's own files are known by name; nothing is read from disk, so no
// request can reach any other file. The answer is written without waiting,
// a piece at a time as the socket takes it, and the connection is closed
// after it.

#include <cstddef>
#include <string>

#include "remote/ws_upgrade.h"

struct PageFile {
    const char* path;  // as requested, "/index.html"
    const char* type;  // Content-Type
    const unsigned char* data;
    size_t size;
};

// The page's file that a request target names ("/" is "/index.html"; a
// query is ignored); nullptr for every other target.
const PageFile* FindPageFile(const char* target);

// Whether a complete request asks for a page rather than the upgrade: a GET
// without an Upgrade header and without a WebSocket key. The maker's client
// always sends both, so its requests go on to the upgrade as before.
bool IsPageRequest(const HttpRequest& r);

// An answer on its way out: the head, then the body (a page file, or a
// short text of its own for 404).
struct PageAnswer {
    std::string head;
    const unsigned char* body = nullptr;
    size_t bodySize = 0;
    size_t sent = 0;  // of head and body together
    int status = 0;
};

// 200 with the file the target names, or 404.
PageAnswer MakePageAnswer(const HttpRequest& r);

enum class PageSend { Done, More, Failed };
// Writes what the socket takes now.
PageSend SendPageAnswer(int fd, PageAnswer& a);
