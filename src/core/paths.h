#pragma once
// Every absolute path of the system resolves under one root: "/" on the
// board, a scratch directory in tests and in the simulator (KARVEL_ROOT).

#include <string>

// The root from KARVEL_ROOT, or "/" when it is unset or empty.
void PathsInit();
void SetKarvelRoot(const std::string& root);
std::string KarvelRoot();

// Maps an absolute system path such as "/opt/set/setup.txt" under the root;
// relative paths are returned unchanged.
std::string RootPath(const std::string& path);
