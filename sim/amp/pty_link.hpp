#pragma once

#include <string>

namespace ampemu {

struct PtyLink {
  int master = -1;
  int slaveHold = -1;  // our own slave descriptor: the master never sees a hang-up
  std::string slaveName;
};

// Opens a pseudo-terminal in raw mode at 115200 baud and points `linkPath` at
// its slave. On failure returns false with `err` set.
bool OpenPtyLink(const std::string& linkPath, PtyLink& out, std::string& err);
void ClosePtyLink(PtyLink& link);

// Makes `path` a symlink to `target`, replacing an existing symlink atomically;
// refuses to replace anything else.
bool ReplaceSymlink(const std::string& target, const std::string& path, std::string& err);

// Creates a FIFO at `path`, replacing whatever stale file is there.
bool MakeFifo(const std::string& path, std::string& err);

// Non-blocking read end of the FIFO, -1 on failure.
int OpenFifoReader(const std::string& path);

}  // namespace ampemu
