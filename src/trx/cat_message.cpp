#include <cstring>
#include <mutex>

#include "core/works.h"
#include "trx/cat_link.h"

std::string CatPortName(works* w) {
    std::lock_guard<std::mutex> lock(w->setup->mut);
    return std::string(w->setup->CatPort, strnlen(w->setup->CatPort, sizeof w->setup->CatPort));
}

bool CatMessage::Take(char c) {
    if (done_) {
        n_ = 0;
        done_ = false;
    }
    buf_[n_++] = c;
    if (c == ';') {
        done_ = true;
        return true;
    }
    // Tested after the ';', so a message of exactly 200 bytes still counts.
    if (n_ == kMax) n_ = 0;
    return false;
}
