/*
 * Finds the filter tables at the top level of /mnt and checks the one selected, without touching
 * the table in use. The listing gathers its names locally and then publishes list, count and index
 * together under the draw lock. The check copies the selected name out under the same lock and
 * reads the file after releasing it, so a listing has to come first: while FileCount is 0 the
 * check returns 1.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/filters.h"
#include "config/line_reader.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/works.h"
#include "display/draw_lock.h"

namespace {
constexpr int kLineSize = 512;
// Longer names are skipped, not cut, because a cut name could not be opened later.
constexpr size_t kMaxName = sizeof(FilterFileEntry{}.name) - 1;

// Hidden files are skipped: sticks written on some systems carry a hidden
// companion "._name.txt" for every file.
bool IsFilterFileName(const char* name) {
    const size_t len = std::strlen(name);
    return name[0] != '.' && len > 4 && len <= kMaxName && std::strcmp(name + len - 4, ".txt") == 0;
}

// Keeps the `kFilterFiles` smallest names, sorted, in `list`.
void InsertSorted(FilterFileEntry* list, int* count, const char* name) {
    // readdir gives no useful order, so each name is placed as it arrives. Once the list is full,
    // a name greater than all others gets at == kFilterFiles and is dropped; a smaller one pushes
    // the last entry out.
    int at = *count;
    while (at > 0 && std::strcmp(name, list[at - 1].name) < 0) --at;
    if (at >= kFilterFiles) return;
    const int last = *count < kFilterFiles ? *count : kFilterFiles - 1;
    for (int i = last; i > at; --i) list[i] = list[i - 1];
    std::snprintf(list[at].name, sizeof list[at].name, "%s", name);
    if (*count < kFilterFiles) ++*count;
}
}  // namespace

int ListFile_Filter(works* w) {
    w->FileLoadStatus = 0;
    FilterFileEntry found[kFilterFiles]{};
    int count = 0;
    DIR* d = opendir(RootPath("/mnt").c_str());
    if (d) {
        Trace("---------------READ FILE... %i\n", 4);
        while (dirent* e = readdir(d)) {
            if (!IsFilterFileName(e->d_name)) continue;
            struct stat st;
            // Without following links, a symbolic link is not a regular file and is skipped, as is
            // a directory named "x.txt".
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            InsertSorted(found, &count, e->d_name);
        }
        closedir(d);
        for (int i = 0; i < count; ++i) {
            found[i].pos = i;
            Trace("- %s \n", found[i].name);
        }
    }
    DrawLock lock(w);
    std::memcpy(w->FilterFileList, found, sizeof found);
    w->FileCount = count;
    // An index still in range is kept, though it may now mean another file. With an empty list it
    // becomes 0, which is why the check also compares it with FileCount.
    if (w->FileIdx < 0 || w->FileIdx >= count) w->FileIdx = 0;
    return d ? 0 : 1;
}

int VeryfyFilterFileUSB(works* w) {
    char name[sizeof(FilterFileEntry{}.name)] = "";
    {
        DrawLock lock(w);
        const int idx = w->FileIdx;
        if (idx >= 0 && idx < w->FileCount && idx < kFilterFiles)
            std::snprintf(name, sizeof name, "%s", w->FilterFileList[idx].name);
    }
    std::FILE* f = name[0] ? std::fopen(RootPath(std::string("/mnt/") + name).c_str(), "r") : nullptr;
    if (!f) {
        Trace("Filter File not FOUND!!\n");
        return 1;
    }
    char line[kLineSize];
    int row = 0, result = 0;
    LineRead got;
    while ((got = ReadTableLine(f, line, sizeof line)) != LineRead::End) {
        // Tested before `got`, so an overlong comment line does not fail the file.
        if (line[0] == ';') continue;
        if (got == LineRead::Ok && IsBlankLine(line)) continue;
        FiltroRow r{};
        long flag = 0;
        const bool parsed = got == LineRead::Ok && ParseFilterRow(line, &r, &flag);
        // Stricter than ParseFilterRow, which accepts 4294967295 and a flag of 2: here that
        // frequency exceeds INT32_MAX and the flag must be 0 or 1.
        const bool valid = parsed && r.Fstart <= INT32_MAX && r.Fstop <= INT32_MAX && (flag == 0 || flag == 1);
        // Printed as the signed values the check looks at.
        const long start = long(int32_t(r.Fstart)), stop = long(int32_t(r.Fstop));
        const unsigned shown = unsigned(uint8_t(flag));
        if (!valid) {
            Trace("!ERR USB Filter %i %ld,%ld,%x\n", row, start, stop, shown);
            result = 2;
            break;
        }
        Trace("USB Filter %i %ld,%ld,%x\n", row, start, stop, shown);
        ++row;
    }
    // A file that could not be read to its end has not been checked.
    if (result == 0 && std::ferror(f)) result = 1;
    std::fclose(f);
    return result;
}
