/*
 * Turns the bytes of a connection into a checked request, decides what that request may do and
 * formats the answer. ParseRequest is called with everything received so far until it reports a
 * whole request or a bad one. RouteRequest then looks at the host, path, method and origin, and
 * returns either an action or a refusal with its status and reason. Nothing here reads a socket or
 * keeps state between calls.
 */
#include "http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {
constexpr size_t kMaxMethod = 16;

// The cast matters: isalnum is undefined for a negative char, which a byte above 0x7F can be.
bool IsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

// Visible ASCII only: no blanks, controls or bytes above 0x7E.
bool IsVisible(std::string_view s) {
    // Bytes above 0x7F fail either way: as negative numbers where char is signed, as too large
    // where it is not.
    return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool ParseRequestLine(std::string_view line, HttpRequest* req) {
    const size_t sp1 = line.find(' ');
    // A missing first blank is passed on as npos, so one test below covers both.
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Takes all that follows the second blank, so an extra blank or word makes the version
    // comparison fail.
    const std::string_view version = line.substr(sp2 + 1);
    if (!IsToken(method) || method.size() > kMaxMethod) return false;
    if (target.empty() || target[0] != '/' || !IsVisible(target)) return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    // Without a '?' the path is the whole target, as substr accepts npos for the length.
    const size_t q = target.find('?');
    req->method = method;
    req->path = target.substr(0, q);
    req->query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
    return true;
}

// One "Name: value" line; false for a malformed line or a header the panel
// cannot honour (a second length, a transfer coding).
bool ParseHeader(std::string_view line, HttpRequest* req, bool* sawLength, int* status) {
    const size_t colon = line.find(':');
    // The name must be a token right up to the colon, so "Host : x" is refused for its blank.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (SameText(name, "Host")) {
        if (!req->host.empty()) return false;
        req->host = value;
    } else if (SameText(name, "Origin")) {
        req->origin = value;
    } else if (SameText(name, "Content-Length")) {
        size_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole value must be digits: "12a" stops early, "-1" does not parse and a number too
        // big for size_t sets ec. A second length is refused even if it is the same.
        if (*sawLength || value.empty() || ec != std::errc() || end != value.data() + value.size()) return false;
        *sawLength = true;
        // Replaces the 400 set by ParseRequest, which otherwise stands for a refused header.
        if (n > kMaxRequestBody) {
            *status = 413;
            return false;
        }
        req->bodyLength = n;
    } else if (SameText(name, "Transfer-Encoding")) {
        *status = 501;
        // Refused because the end of the body is worked out from Content-Length alone.
        return false;
    }
    return true;
}

// The value of `key` in a query "a=1&b=2"; false when it is missing or repeated.
bool QueryValue(std::string_view query, std::string_view key, std::string_view* value) {
    bool found = false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const size_t eq = part.find('=');
        // A part without '=' is compared whole, so a bare "b" matches the key and is refused for
        // having no value.
        if (part.substr(0, eq) == key) {
            if (found || eq == std::string_view::npos) return false;
            *value = part.substr(eq + 1);
            found = true;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return found;
}

// The button of "b=N": exactly one digit 1..6, else 0.
int ButtonOf(std::string_view query) {
    std::string_view v;
    // "b=3" gives 3, while "b=12", "b=7" and "b=3&b=3" all give 0.
    if (!QueryValue(query, "b", &v) || v.size() != 1 || v[0] < '1' || v[0] > '6') return 0;
    return v[0] - '0';
}

bool IsOwnAddress(std::string_view hostPort, std::string_view prefix, int port) {
    for (std::string_view name : {"127.0.0.1", "localhost"}) {
        const std::string want = std::string(prefix) + std::string(name) + ":" + std::to_string(port);
        if (SameText(hostPort, want)) return true;
    }
    return false;
}

Route Refuse(int status, std::string why, std::string allow = {}) {
    Route r;
    r.status = status;
    r.why = std::move(why);
    r.allow = std::move(allow);
    return r;
}

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}
}  // namespace

// Starts from the beginning of `buf` on each call, so after kNeedMore the caller must pass the
// same bytes with more added. `*req` and `*used` are written only on kDone; `*status` gives the
// reason only on kBad.
Parse ParseRequest(std::string_view buf, HttpRequest* req, size_t* used, int* status) {
    *status = 400;
    HttpRequest r;
    // A first line that is no request line is refused at once, without
    // waiting for the rest of a head that may never come.
    const size_t firstEol = buf.find("\r\n");
    if (firstEol != std::string_view::npos && !ParseRequestLine(buf.substr(0, firstEol), &r)) return Parse::kBad;
    const size_t end = buf.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // A head that has reached the limit without its blank line cannot become acceptable, so
        // waiting ends here.
        if (buf.size() < kMaxRequestHead) return Parse::kNeedMore;
        *status = 431;
        return Parse::kBad;
    }
    // The blank line may arrive in the same read that passes the limit, so a finished head is
    // measured too.
    if (end + 4 > kMaxRequestHead) {
        *status = 431;
        return Parse::kBad;
    }
    std::string_view head = buf.substr(0, end);
    size_t eol = head.find("\r\n");
    bool sawLength = false;
    // Each round drops the line before and parses the next. The head was cut before its last line
    // break, so the final header finds no eol and is taken to the end. A request without headers
    // skips the loop and leaves the host empty.
    while (eol != std::string_view::npos) {
        head.remove_prefix(eol + 2);
        eol = head.find("\r\n");
        if (!ParseHeader(head.substr(0, eol), &r, &sawLength, status)) return Parse::kBad;
    }
    // The length was capped while parsing, so the sum cannot wrap. With the head ending at 60 and
    // a body of 5, 69 bytes are needed.
    if (buf.size() < end + 4 + r.bodyLength) return Parse::kNeedMore;
    *used = end + 4 + r.bodyLength;
    *req = std::move(r);
    return Parse::kDone;
}

Route RouteRequest(const HttpRequest& req, int port) {
    // Only pages of this panel, asked for by its own address, may press a
    // button: no other site can reach it through the browser.
    if (!IsOwnAddress(req.host, "", port)) return Refuse(403, "unknown host");
    const bool get = req.method == "GET", post = req.method == "POST";
    if (req.path == "/" || req.path == "/screen.png") {
        // The third argument names the method that would be accepted, for the answer's allow
        // field.
        if (!get) return Refuse(405, "only GET here", "GET");
        Route r;
        r.action = req.path == "/" ? Action::kPage : Action::kScreen;
        return r;
    }
    if (req.path == "/press" || req.path == "/release") {
        if (!post) return Refuse(405, "only POST here", "POST");
        // An origin that was sent must be this panel's own; a request without one goes on to the
        // button check.
        if (!req.origin.empty() && !IsOwnAddress(req.origin, "http://", port)) return Refuse(403, "foreign origin");
        Route r;
        r.button = ButtonOf(req.query);
        if (r.button == 0) return Refuse(400, "button must be b=1..6");
        r.action = req.path == "/press" ? Action::kPress : Action::kRelease;
        return r;
    }
    return Refuse(404, "no such page");
}

// `extra` has to be complete header lines, each with its own line break, since the blank line that
// ends the head follows directly.
std::string ResponseHead(int status, std::string_view type, size_t length, std::string_view extra) {
    std::string h = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (!type.empty()) h += "Content-Type: " + std::string(type) + "\r\n";
    h += "Content-Length: " + std::to_string(length) + "\r\n";
    h += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    h += extra;
    h += "\r\n";
    return h;
}

std::string TextResponse(int status, std::string_view text, std::string_view extra) {
    // The newline is added before the length is taken: "no such page" is sent as 13 bytes.
    std::string body = std::string(text) + "\n";
    return ResponseHead(status, "text/plain; charset=utf-8", body.size(), extra) + body;
}
