#pragma once
// The simulation root's sample files, for tests that run the real binary.

#include <initializer_list>
#include <string>

#include "support/temp_root.h"

// The source tree (where sim/root lives).
std::string SourceDir();
// Where the controller binary and its generated backgrounds are.
std::string ArtDir();
// Copies files and directories (their files, not below) of sim/root into the
// same places under root, replacing what is there.
void CopySimFiles(const TempRoot& root, std::initializer_list<const char*> paths = {"opt/set", "usr/local/bin"});
// Sets the value of one line of the root's setup file (the line must be there).
void SetSetupValue(const TempRoot& root, const std::string& key, const std::string& value);
