#include "system/lan_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/log.h"
#include "core/platform.h"
#include "core/wake.h"
#include "core/works.h"
#include "system/update.h"

namespace {
constexpr const char* kStatusCommand = "my_quex";
constexpr const char* kNoConn = "No Conn";
// Lines of the status command are read up to this length, the size of ConnText less its end.
constexpr size_t kConnLineMax = sizeof(UpdateState::ConnText) - 1;
constexpr int kNotStarted = -1, kNotFound = 127;
constexpr int kMarkerDelayS = 30;

// The number in `count` characters of `text` from `at` (0 when there are none).
int Field(const std::string& text, size_t at, size_t count) {
    // substr throws when `at` lies past the end, so a short line has to be caught here.
    if (at >= text.size()) return 0;
    const std::string piece = text.substr(at, count);
    return int(std::strtol(piece.c_str(), nullptr, 10));
}

bool Newer(int major, int minor, int thanMajor, int thanMinor) {
    return major > thanMajor || (major == thanMajor && minor > thanMinor);
}

// ConnText ends at the first line feed or tab of the line.
void PublishConnText(works* w, const std::string& line) {
    std::lock_guard<std::mutex> lock(w->textMut);
    std::memset(w->ConnText, 0, sizeof w->ConnText);
    // Without a line feed or tab the search gives npos, which is cut to 31 here and to the line's
    // size below; the cleared last byte keeps the text terminated.
    const size_t n = std::min(line.find_first_of("\n\t"), sizeof w->ConnText - 1);
    std::memcpy(w->ConnText, line.data(), std::min(n, line.size()));
}
}  // namespace

Announcement CompareVersions(const std::string& firstLine, const std::string& own, const std::string& micro) {
    int newMajor = Field(firstLine, 0, 2);
    if (newMajor == 10) newMajor = 1;
    const int newMinor = Field(firstLine, 3, 3);
    // The firmware version follows the blanks after the sixth character.
    size_t at = std::min<size_t>(6, firstLine.size());
    while (at < firstLine.size() && (firstLine[at] == ' ' || firstLine[at] == '\t')) ++at;
    Announcement a{0, Field(firstLine, at, 3), Field(firstLine, at + 4, 3)};
    if (Newer(newMajor, newMinor, Field(own, 0, 2), Field(own, 3, 3))) a.state = 1;
    if (a.state == 1 && Newer(a.fwMajor, a.fwMinor, Field(micro, 0, 3), Field(micro, 4, 3))) a.state = 2;
    return a;
}

void ReadLANconnection(works* w) {
    std::string first, last;
    bool any = false;
    const int status = Runner().ReadLines(kStatusCommand, kConnectionLimit, kConnLineMax, [&](const std::string& line) {
        if (!any) first = line;
        last = line;
        any = true;
        return true;
    });
    if (status == kNotStarted || status == kNotFound) {
        LogError("%s could not be started (%d)", kStatusCommand, status);
        Trace("%s could not be started (%d)\n", kStatusCommand, status);
    }
    if (!any || last.rfind("No", 0) == 0) {
        PublishConnText(w, any ? last : kNoConn);
        w->UpdateState = 0;
        return;
    }
    std::string own, micro;
    {
        std::lock_guard<std::mutex> lock(w->textMut);
        own.assign(w->Version, strnlen(w->Version, sizeof w->Version));
        micro.assign(w->VersioneMicro, strnlen(w->VersioneMicro, sizeof w->VersioneMicro));
    }
    const Announcement a = CompareVersions(first, own, micro);
    w->NewFwMajor = a.fwMajor;
    w->NewFwMinor = a.fwMinor;
    PublishConnText(w, last);
    w->UpdateState = a.state;
}

void LANInfoThread(works* w) {
    w->LANInfoBusy = 1;
    ReadLANconnection(w);
    w->LANInfoTime = time(nullptr);
    w->LANInfoBusy = 0;
}

void AggFWThread(works* w) {
    if (Pause(w, kMarkerDelayS * 1000)) DeleteLastGoodLink();
}
