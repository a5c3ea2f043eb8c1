#pragma once
// The remote-access password. It is kept only as a salted PBKDF2-SHA-256
// hash in a root-only file; without that file the factory password holds.

#include <cstddef>
#include <string>

constexpr size_t kRemotePassMax = 12;
constexpr const char* kRemotePassFile = "/opt/set/remote_pass.txt";

// Whether `given` (n bytes, up to its first NUL) is the remote password.
// The comparison takes the same time wherever the texts differ.
bool RemotePassMatches(const char* given, size_t n);

// Whether the factory password opens remote access (no password was set).
bool RemotePassIsFactory();

// Stores a new password (1 to 12 characters, no line breaks) under the save
// discipline; false with `why` set when it is refused or cannot be written.
bool RemotePassSet(const std::string& password, std::string* why);
