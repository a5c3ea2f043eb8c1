#pragma once
// The software update: the marker /opt/good that the board's start-up
// watcher relies on, and the update scripts. Everything runs through the
// command runner and blocks the caller until the command returns.

#include <string>

// Deletes the marker with the root file system read-write only for that,
// under the save lock. Returns whether the marker is gone.
bool DeleteLastGoodLink();

// Run the update scripts (normal, and under remote service): 0 once the
// script prints "ALLOK", the number of its last error line, or -1 when it
// reported neither or could not be started.
int ReadSystemGetpack();
int ReadSystemGetpack2();

// Takes one line of an update script's output into *result; false once the
// reading ends ("ALLOK").
bool TakeGetpackLine(const std::string& line, int* result);
