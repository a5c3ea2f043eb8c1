/*
 * Checks and stores the remote password as one line of text holding scheme, iteration count, salt
 * and hash. RemotePassSet draws a new salt, derives the hash and saves the line; RemotePassMatches
 * reads the line again on each check and repeats the derivation with the stored salt and count.
 * Nothing is cached, so a new password counts from the next check.
 */
#include "remote/remote_pass.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/save.h"
#include "core/log.h"
#include "core/paths.h"

namespace {
// Must not be longer than kRemotePassMax: MatchesFactory copies it into a buffer of that size plus
// one without a check.
constexpr const char* kFactoryPass = "zibaldunetta";
constexpr const char* kScheme = "pbkdf2-sha256";
// Used for new passwords only. A check takes the count from the file, so changing this leaves
// stored passwords valid.
constexpr int kIterations = 100000;
// Part of the file format: FromHex insists on these lengths, so other values would turn existing
// files into Stored::Bad.
constexpr size_t kSaltLen = 16, kHashLen = 32;

struct StoredPass {
    int iterations = 0;
    unsigned char salt[kSaltLen]{};
    unsigned char hash[kHashLen]{};
};

bool Derive(const char* pass, size_t n, const unsigned char* salt, int iterations, unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(pass, int(n), salt, int(kSaltLen), iterations, EVP_sha256(), int(kHashLen), out) == 1;
}

// Each snprintf writes two digits and a NUL that the next one overwrites, so `out` needs 2 * n + 1
// bytes: 33 for the salt, 65 for the hash.
void ToHex(const unsigned char* p, size_t n, char* out) {
    for (size_t i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", p[i]);
}

bool FromHex(const char* text, size_t textLen, unsigned char* out, size_t n) {
    if (textLen != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        if (std::sscanf(text + 2 * i, "%2x", &v) != 1) return false;
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
bool ParseStored(const std::string& line, StoredPass* p) {
    const std::string head = std::string(kScheme) + "$";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t at = head.size();
    const size_t d1 = line.find('$', at), d2 = d1 == std::string::npos ? d1 : line.find('$', d1 + 1);
    if (d2 == std::string::npos) return false;
    char* end = nullptr;
    const long it = std::strtol(line.c_str() + at, &end, 10);
    // The number must end exactly at the second '$', so "12x$" is refused. The upper bound keeps a
    // damaged count from making a check endlessly long and fits an int.
    if (end != line.c_str() + d1 || it < 1 || it > 10000000) return false;
    p->iterations = int(it);
    return FromHex(line.c_str() + d1 + 1, d2 - d1 - 1, p->salt, kSaltLen) &&
           FromHex(line.c_str() + d2 + 1, line.size() - d2 - 1, p->hash, kHashLen);
}

enum class Stored { Missing, Bad, Good };

Stored ReadStored(StoredPass* p) {
    std::FILE* f = std::fopen(RootPath(kRemotePassFile).c_str(), "r");
    if (!f) return Stored::Missing;
    char line[256];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return Stored::Bad;
    // The line end has to go, because the hash field must be exactly 64 digits long.
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return ParseStored(text, p) ? Stored::Good : Stored::Bad;
}

// Both sides padded to the longest password, so the length does not show.
bool MatchesFactory(const char* given, size_t n) {
    // The caller has to ensure n <= kRemotePassMax. All 13 bytes are compared: a given text of 3
    // characters leaves 10 zero bytes that count as well.
    char a[kRemotePassMax + 1]{}, b[kRemotePassMax + 1]{};
    std::memcpy(a, given, n);
    std::memcpy(b, kFactoryPass, std::strlen(kFactoryPass));
    const bool ok = CRYPTO_memcmp(a, b, sizeof a) == 0;
    OPENSSL_cleanse(a, sizeof a);
    return ok;
}
}  // namespace

bool RemotePassMatches(const char* given, size_t n) {
    n = strnlen(given, n);
    if (n == 0 || n > kRemotePassMax) return false;
    StoredPass stored;
    switch (ReadStored(&stored)) {
    case Stored::Missing:
        return MatchesFactory(given, n);
    case Stored::Bad:
        // A damaged file lets nobody in rather than the factory password.
        LogError("remote password file %s is not readable as a password hash", kRemotePassFile);
        return false;
    case Stored::Good:
        break;
    }
    unsigned char hash[kHashLen];
    if (!Derive(given, n, stored.salt, stored.iterations, hash)) return false;
    const bool ok = CRYPTO_memcmp(hash, stored.hash, kHashLen) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return ok;
}

// Only ENOENT counts as "no password set"; a stat that fails for another reason gives false.
bool RemotePassIsFactory() {
    struct stat st {};
    return stat(RootPath(kRemotePassFile).c_str(), &st) != 0 && errno == ENOENT;
}

bool RemotePassSet(const std::string& password, std::string* why) {
    if (password.empty() || password.size() > kRemotePassMax) {
        *why = "the password must have 1 to 12 characters";
        return false;
    }
    // The explicit length 3 keeps the NUL in the set. A password with a NUL could never match,
    // since RemotePassMatches cuts the given text there.
    if (password.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        *why = "the password must not contain line breaks or NUL";
        return false;
    }
    StoredPass p;
    p.iterations = kIterations;
    // With a new salt each time, setting the same password twice stores different lines.
    if (RAND_bytes(p.salt, int(kSaltLen)) != 1 ||
        !Derive(password.data(), password.size(), p.salt, p.iterations, p.hash)) {
        *why = "the password hash could not be computed";
        return false;
    }
    char salt[2 * kSaltLen + 1], hash[2 * kHashLen + 1];
    ToHex(p.salt, kSaltLen, salt);
    ToHex(p.hash, kHashLen, hash);
    const bool saved = SaveSettingsFile(kRemotePassFile, [&](std::FILE* f) {
        // Root only, before a byte of it is written.
        return fchmod(fileno(f), 0600) == 0 && std::fprintf(f, "%s$%d$%s$%s\n", kScheme, p.iterations, salt, hash) > 0;
    });
    if (!saved) *why = "the password file could not be written";
    return saved;
}
