#include "amp/ring.h"

#include <mutex>

#include "core/log.h"
#include "core/works.h"

namespace {
int Next(int i) { return i + 1 >= kCmdRingSize ? 0 : i + 1; }
}  // namespace

int IncPNTIn_CMDLinear(int index, works* w) {
    std::lock_guard<std::mutex> lock(w->cmdMut);
    int in = w->CmdLinearIn;
    if (Next(in) == w->CmdLinearOut) {
        // One slot stays free so that a full ring never looks empty and no
        // unsent command is overwritten: the newest request is refused.
        LogError("Linear: command ring full, command %d refused", index);
        Trace("Linear: command ring full, command %d refused\n", index);
        return 0;
    }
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
