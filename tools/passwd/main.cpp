// Sets the remote-access password: reads it from standard input (one line)
// and stores its salted hash under KARVEL_ROOT (default /).

#include <openssl/crypto.h>

#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/platform_board.h"
#include "core/platform_sim.h"
#include "remote/remote_pass.h"

namespace {
// One line, without its line break; false when the input is empty or longer
// than any password may be.
bool ReadPassword(std::string* out) {
    char line[64]{};
    if (!std::fgets(line, sizeof line, stdin)) return false;
    std::string text(line);
    OPENSSL_cleanse(line, sizeof line);
    const bool whole = !text.empty() && text.back() == '\n';
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!whole && !std::feof(stdin)) text.append(kRemotePassMax + 1, 'x');  // more than fits
    *out = std::move(text);
    return true;
}
}  // namespace

int main() {
    LogOpen(true);
    if (!ChoosePlatform({&BoardPlatform(), &SimPlatform()})) return 2;
    std::string password, why;
    if (!ReadPassword(&password)) {
        std::fprintf(stderr, "karvel-passwd: no password on standard input\n");
        return 1;
    }
    const bool ok = RemotePassSet(password, &why);
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok) {
        std::fprintf(stderr, "karvel-passwd: %s\n", why.c_str());
        return 1;
    }
    std::printf("remote password set\n");
    return 0;
}
