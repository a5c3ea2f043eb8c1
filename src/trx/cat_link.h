#pragma once
// Inside the CAT link: the bridge's state, its message framing and the loop
// that forwards the transceiver's messages.

#include <atomic>
#include <cstddef>
#include <string>

struct works;

// The bridge's hold on the port is the record's catBridge.status_cat
// (trx/cat_state.h): 1 while the bridge thread owns an open, answering port.

// A candidate that starts answering the probe and then falls silent is given
// up this long after the probe was written (a silent one after one second).
constexpr int kCatProbeBoundMs = 2000;

// One CAT message: text up to and including its ';'. Longer runs without a
// terminator are dropped whole.
class CatMessage {
public:
    static constexpr std::size_t kMax = 200;
    // Takes one byte; true when it ended a message, which data()/size() then
    // hold until the next byte.
    bool Take(char c);
    const char* data() const { return buf_; }
    int size() const { return int(n_); }

private:
    char buf_[kMax]{};
    std::size_t n_ = 0;
    bool done_ = false;
};

// The configured port name, for messages (the port itself is probed).
std::string CatPortName(works* w);

using CatSink = void (*)(works* w, const char* data, int n);

// Forwards every message read from `fd` to `forward` until the port fails or
// goes away, or the bridge is switched off.
void BridgeCatPort(works* w, int fd, CatSink forward);
