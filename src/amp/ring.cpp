#include "amp/ring.h"

#include <cstring>
#include <mutex>

#include "amp/commands.h"
#include "core/log.h"
#include "core/works.h"

namespace {
int Next(int i) { return i + 1 >= kCmdRingSize ? 0 : i + 1; }
int Prev(int i) { return i == 0 ? kCmdRingSize - 1 : i - 1; }

// True when the newest waiting command with the letters of `index`, looking
// back from the write end `in`, is `index` itself: sending it once more would
// change nothing. Expects cmdMut held. The link thread may take the entry
// found meanwhile; it is then written after this call all the same, and its
// text is built only when it is written.
bool AlreadyDueLocked(works* w, int index, int in) {
    const char* letters = LinearCmdLetters(index);
    const int out = w->CmdLinearOut;
    for (int i = in; i != out;) {
        i = Prev(i);
        const int waiting = w->CmdLinear[i];
        if (std::strcmp(LinearCmdLetters(waiting), letters) == 0) return waiting == index;
    }
    return false;
}

// Places `index` at the write end *in of a ring with *count waiting: stored
// (both advance), merged, or refused (false). Expects cmdMut held. The slot
// is free, and the link thread sees it only once the caller publishes *in.
bool PlaceLocked(works* w, int index, int* in, int* count) {
    const bool safety = IsSafetyCommand(index);
    if (safety && AlreadyDueLocked(w, index, *in)) {
        Trace("Linear: command %d already waiting\n", index);
        return true;
    }
    const int room = kCmdRingSize - 1 - (safety ? 0 : kCmdSafetyReserve);
    if (*count >= room) return false;
    w->CmdLinear[*in] = index;
    *in = Next(*in);
    ++*count;
    return true;
}

void LogRefused(int index, const char* what) {
    LogError("Linear: command ring full, command %d refused%s", index, what);
    Trace("Linear: command ring full, command %d refused%s\n", index, what);
}
}  // namespace

int IncPNTIn_CMDLinear(int index, works* w) {
    std::lock_guard<std::mutex> lock(w->cmdMut);
    int in = w->CmdLinearIn, count = CmdLinearCount(w);
    if (!PlaceLocked(w, index, &in, &count)) {
        LogRefused(index, "");
        return 0;
    }
    w->CmdLinearIn = in;
    return 1;
}

int IncPNTIn_CMDLinearAll(const int* indices, int n, works* w) {
    std::lock_guard<std::mutex> lock(w->cmdMut);
    int in = w->CmdLinearIn, count = CmdLinearCount(w);
    for (int i = 0; i < n; ++i) {
        if (!PlaceLocked(w, indices[i], &in, &count)) {
            LogRefused(indices[i], " with its group");
            return 0;
        }
    }
    w->CmdLinearIn = in;
    return 1;
}

bool TakeCmdLinear(works* w, int* index) {
    int out = w->CmdLinearOut;
    if (out == w->CmdLinearIn) return false;
    *index = w->CmdLinear[out];
    w->CmdLinear[out] = 0;
    w->CmdLinearOut = Next(out);
    return true;
}

bool CmdLinearEmpty(works* w) { return w->CmdLinearOut == w->CmdLinearIn; }

int CmdLinearCount(works* w) {
    int n = w->CmdLinearIn - w->CmdLinearOut;
    return n < 0 ? n + kCmdRingSize : n;
}
