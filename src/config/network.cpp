#include "config/network.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/lan_state.h"
#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/threads.h"
#include "core/wake.h"
#include "core/works.h"

namespace {
constexpr int kOctets = 4;

enum class Key { Address, Netmask, Gateway, Nameserver, None };
constexpr const char* kKeyWords[] = {"address", "netmask", "gateway", "nameserver"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the interface file split into what a rewrite keeps (the
// indentation and the line ending) and what it replaces.
struct ValueLine {
    Key key = Key::None;
    std::string indent, value, ending;
};

// A value line is an optionally indented keyword, a blank and the value. The
// reader and the writer share this test, so that a save rewrites exactly the
// lines the start-up read the values from.
ValueLine Classify(const std::string& line) {
    ValueLine v;
    size_t end = line.size();
    if (end > 0 && line[end - 1] == '\n') --end;
    if (end > 0 && line[end - 1] == '\r') --end;
    v.ending = line.substr(end);
    size_t b = 0;
    while (b < end && IsBlank(line[b])) ++b;
    size_t e = b;
    while (e < end && !IsBlank(line[e])) ++e;
    const std::string word = line.substr(b, e - b);
    for (int k = 0; k < int(Key::None); ++k)
        if (word == kKeyWords[k]) v.key = Key(k);
    if (v.key == Key::None) return v;
    v.indent = line.substr(0, b);
    size_t vb = e;
    while (vb < end && IsBlank(line[vb])) ++vb;
    size_t ve = end;
    while (ve > vb && IsBlank(line[ve - 1])) --ve;
    v.value = line.substr(vb, ve - vb);
    return v;
}

// Calls `each` with every line of `text`, its line feed included.
template <typename F>
void ForEachLine(const std::string& text, F each) {
    for (size_t b = 0; b < text.size();) {
        size_t nl = text.find('\n', b);
        size_t e = nl == std::string::npos ? text.size() : nl + 1;
        each(text.substr(b, e - b));
        b = e;
    }
}

char* TextOf(LanState& lan, Key k) {
    switch (k) {
    case Key::Address:
        return lan.IP;
    case Key::Netmask:
        return lan.NetMask;
    case Key::Gateway:
        return lan.Gateway;
    default:
        return lan.DNS;
    }
}

const std::atomic<uint8_t>* OctetsOf(const LanState& lan, Key k) {
    switch (k) {
    case Key::Address:
        return lan.IP_v;
    case Key::Netmask:
        return lan.NetMask_v;
    case Key::Gateway:
        return lan.Gateway_v;
    default:
        return lan.DNS_v;
    }
}

// The value a save writes: empty for a gateway or name server the file did not have.
std::string ValueOf(const LanState& lan, Key k) {
    if ((k == Key::Gateway && lan.Gateway_none) || (k == Key::Nameserver && lan.DNS_none)) return {};
    char text[20];
    SplitAddrInv(text, sizeof text, OctetsOf(lan, k));
    return text;
}

// The whole interface file; false (with the reason on standard error) when
// it cannot be opened or read, or is not a regular file.
bool ReadInterfaces(std::string* text) {
    const std::string path = RootPath(kInterfacesPath);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        Trace("Error opening network connection configuration file. CODE: %d\n", errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    char buf[4096];
    for (size_t n; ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text->append(buf, n);
    ok = ok && !std::ferror(f);
    std::fclose(f);
    if (!ok) Trace("Error reading network connection configuration file %s\n", path.c_str());
    return ok;
}

constexpr const char* kNetworkDown = "sudo ifdown --exclude=lo -a";
constexpr const char* kNetworkUp = "sudo ifup --exclude=lo -a";

// Down, then up only when down succeeded; the status of the last command run.
int RestartNetwork() {
    int status = Runner().Run(kNetworkDown, kNetworkLimit);
    if (status == 0) status = Runner().Run(kNetworkUp, kNetworkLimit);
    Trace("network restart status %d\n", status);
    if (status != 0) LogError("network restart failed: status %d", status);
    return status;
}
}  // namespace

void SplitAddr(const char* text, std::atomic<uint8_t>* octets) {
    const char* p = text;
    for (int i = 0; i < kOctets; ++i) {
        // The low 8 bits of the decimal number, so that no value can overflow.
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        bool minus = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        unsigned v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + unsigned(*p - '0')) & 0xFF;
        octets[i] = uint8_t(minus ? 0u - v : v);
        const char* dot = std::strchr(p, '.');
        p = dot ? dot + 1 : p + std::strlen(p);
    }
}

void SplitAddrInv(char* text, size_t size, const std::atomic<uint8_t>* octets) {
    snprintf(text, size, "%i.%i.%i.%i", int(octets[0]), int(octets[1]), int(octets[2]), int(octets[3]));
}

void ParseLanText(const std::string& text, LanState& lan) {
    for (char* t : {lan.IP, lan.NetMask, lan.Gateway, lan.DNS}) t[0] = '\0';
    ForEachLine(text, [&](const std::string& line) {
        ValueLine v = Classify(line);
        if (v.key == Key::None) return;
        // A later line overwrites an earlier one; a zero byte ends the value.
        snprintf(TextOf(lan, v.key), sizeof lan.IP, "%s", v.value.c_str());
        if (v.key == Key::Address) Trace("ip: %s\n", lan.IP);
        if (v.key == Key::Netmask) Trace("NetMask: %s\n", lan.NetMask);
    });
    SplitAddr(lan.IP, lan.IP_v);
    SplitAddr(lan.NetMask, lan.NetMask_v);
    lan.Gateway_none = lan.Gateway[0] == '\0';
    if (!lan.Gateway_none) {
        SplitAddr(lan.Gateway, lan.Gateway_v);
        Trace("gateway: %s\n", lan.Gateway);
    }
    lan.DNS_none = lan.DNS[0] == '\0';
    if (!lan.DNS_none) {
        SplitAddr(lan.DNS, lan.DNS_v);
        Trace("DNS: %s\n", lan.DNS);
    }
}

std::string RewriteLanText(const std::string& text, const LanState& lan) {
    std::string out;
    out.reserve(text.size() + 64);
    ForEachLine(text, [&](const std::string& line) {
        ValueLine v = Classify(line);
        if (v.key == Key::None) {
            out += line;
            return;
        }
        const std::string value = ValueOf(lan, v.key);
        if (v.key == Key::Address) Trace("--->new ip: %s \n", value.c_str());
        out += v.indent + kKeyWords[int(v.key)] + " " + value + v.ending;
    });
    return out;
}

int ReadLanParam(works* w) {
    std::string text;
    if (!ReadInterfaces(&text)) return -1;
    ParseLanText(text, *w);
    Trace("ReadLanParam DNS_none=%d Gateway_none=%d\n", int(w->DNS_none), int(w->Gateway_none));
    return 0;
}

int SaveLanParam(works* w) {
    // Under the save lock: no other writer may remount "/" read-only between
    // this remount and the write. The root stays read-write for the restart.
    const bool written = WithRootWritable(
        [&] {
            std::string text;
            if (!ReadInterfaces(&text)) return false;
            const std::string fresh = RewriteLanText(text, *w);
            // Written beside the old file and renamed over it: a failed write or a
            // power cut leaves the old settings rather than a cut-off file.
            if (ReplaceFileAtomic(RootPath(kInterfacesPath), [&](std::FILE* f) {
                    return std::fwrite(fresh.data(), 1, fresh.size(), f) == fresh.size();
                }))
                return true;
            LogError("network settings not saved: the interface file is unchanged");
            Trace("network settings not saved\n");
            return false;
        },
        false);
    if (!written) {
        ReportSaveFailure(kInterfacesPath);
        return -1;
    }
    const int status = RestartNetwork();
    // The interfaces need a moment before the connection check can see them.
    Pause(w, 1000);
    if (!w->LANInfoBusy) StartThreadLANinfo(w);
    return status;
}
