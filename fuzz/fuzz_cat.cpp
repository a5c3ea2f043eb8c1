// Bytes from the transceiver's CAT port: the bridge's framing, through the
// bridge loop itself reading a pipe that closes after the input.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_root.h"
#include "trx/cat_link.h"

namespace {
// What a pipe takes without a reader running.
constexpr size_t kMaxInput = 60000;

// Every forwarded message is 1..200 bytes with one ';', at its end.
void Check(works*, const char* data, int n) {
    if (n < 1 || n > int(CatMessage::kMax) || data[n - 1] != ';') std::abort();
    if (std::memchr(data, ';', size_t(n - 1)) != nullptr) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    FuzzWorks fw;
    works* w = fw.w.get();
    w->Run = 1;
    w->setup->EnableCAT = '1';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    const ssize_t n = size > 0 ? write(fds[1], data, size) : 0;
    close(fds[1]);
    if (n == ssize_t(size)) BridgeCatPort(w, fds[0], Check);  // ends at the hang-up
    close(fds[0]);
    return 0;
}
