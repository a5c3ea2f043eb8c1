#include "common/fifo_control.hpp"

#include <unistd.h>

#include "amp/pty_link.hpp"

namespace simcommon {

bool ControlChannel::Open(std::string& err) {
    if (!ampemu::MakeFifo(path_, err)) return false;
    fd_ = ampemu::OpenFifoReader(path_);
    return fd_ >= 0;
}

void ControlChannel::Take(char c) {
    if (line_.size() < kMaxLine) {
        line_.push_back(c);
    } else {
        tooLong_ = true;
    }
}

bool ControlChannel::Reopen() {
    // The new reader is opened before the old one closes, so the FIFO always
    // has a reader and the next writer never finds it missing.
    const int next = ampemu::OpenFifoReader(path_);
    Close();
    fd_ = next;
    return fd_ >= 0;
}

void ControlChannel::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace simcommon
