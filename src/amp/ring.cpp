#include "amp/ring.h"

#include <cstring>
#include <mutex>

#include "amp/commands.h"
#include "core/log.h"
#include "core/works.h"

namespace {
int Next(int i) { return i + 1 >= kCmdRingSize ? 0 : i + 1; }
int Prev(int i) { return i == 0 ? kCmdRingSize - 1 : i - 1; }

// True when the newest waiting command with the letters of `index` is `index`
// itself: sending it once more would change nothing. Expects cmdMut held. The
// link thread may take the entry found meanwhile; it is then written after
// this call all the same, and its text is built only when it is written.
bool AlreadyDueLocked(works* w, int index) {
    const char* letters = LinearCmdLetters(index);
    const int out = w->CmdLinearOut;
    for (int i = w->CmdLinearIn; i != out;) {
        i = Prev(i);
        const int waiting = w->CmdLinear[i];
        if (std::strcmp(LinearCmdLetters(waiting), letters) == 0) return waiting == index;
    }
    return false;
}
}  // namespace

int IncPNTIn_CMDLinear(int index, works* w) {
    const bool safety = IsSafetyCommand(index);
    std::lock_guard<std::mutex> lock(w->cmdMut);
    if (safety && AlreadyDueLocked(w, index)) {
        Trace("Linear: command %d already waiting\n", index);
        return 1;
    }
    const int room = kCmdRingSize - 1 - (safety ? 0 : kCmdSafetyReserve);
    if (CmdLinearCount(w) >= room) {
        LogError("Linear: command ring full, command %d refused", index);
        Trace("Linear: command ring full, command %d refused\n", index);
        return 0;
    }
    const int in = w->CmdLinearIn;
    w->CmdLinear[in] = index;
    w->CmdLinearIn = Next(in);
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
