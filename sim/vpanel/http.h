#pragma once
// The little HTTP/1.x the virtual panel speaks: a bounded request parser
// over a byte buffer and the routing of its few requests. Pure functions, so
// that every bad request can be tried without a socket.

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxRequestHead = 8192;
constexpr size_t kMaxRequestBody = 1024;

struct HttpRequest {
    std::string method, path, query, host, origin;
    size_t bodyLength = 0;
};

enum class Parse { kNeedMore, kDone, kBad };

// Parses one request from the start of `buf`. kDone fills *req and *used
// (head and body); kBad gives the HTTP status to refuse it with.
Parse ParseRequest(std::string_view buf, HttpRequest* req, size_t* used, int* status);

enum class Action { kPage, kScreen, kPress, kRelease, kRefuse };

struct Route {
    Action action = Action::kRefuse;
    int button = 0;  // 1..6 for kPress and kRelease
    int status = 0;  // for kRefuse
    std::string why;
    std::string allow;  // the method a 405 names
};

// What to do with a parsed request to the panel listening on `port`.
Route RouteRequest(const HttpRequest& req, int port);

// Status line and headers of a response with `length` bytes of `type`; the
// connection is closed after every response.
std::string ResponseHead(int status, std::string_view type, size_t length, std::string_view extra = {});

// A short plain-text response.
std::string TextResponse(int status, std::string_view text, std::string_view extra = {});
