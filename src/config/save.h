#pragma once
// Every write under /opt/set follows one discipline: one save at a time
// across threads, the file system remounted read-write only for the write,
// and files replaced atomically (temporary file in the same directory,
// flushed and synced, renamed over the old one), so that a power cut never
// leaves a truncated or empty settings file.

#include <cstdio>
#include <functional>
#include <string>

// Writes the new contents of a file; returns false when the write failed.
using FileWriter = std::function<bool(std::FILE*)>;

// Replaces `realPath` (already resolved under the root) with what `writer`
// produces. The old file stays untouched unless the new one is complete. A
// symbolic link is written through: its target is replaced and the link
// stays. The new file keeps the old one's mode and owner (0644 for a new one).
bool ReplaceFileAtomic(const std::string& realPath, const FileWriter& writer);

// Where a save of `realPath` lands: the file itself, or the end of its chain
// of symbolic links (which need not exist yet).
std::string SaveTarget(const std::string& realPath);

// Runs `action` with /opt/set mounted read-write and the save lock held,
// then remounts read-only. Returns false (and does not run the action) when
// the read-write remount fails; otherwise returns the action's result.
bool WithSettingsWritable(const std::function<bool()>& action);

// Runs `action` with "/" mounted read-write and the save lock held, for the
// system files outside /opt/set. Returns false (and does not run the action)
// when the remount fails; with `readOnlyAfter` "/" is remounted read-only
// after it.
bool WithRootWritable(const std::function<bool()>& action, bool readOnlyAfter);

// The save discipline around ReplaceFileAtomic for a system path such as
// "/opt/set/setup.txt".
bool SaveSettingsFile(const std::string& path, const FileWriter& writer);

// Takes the contents of a save out of shared state; false when there is
// nothing that may be written.
using SaveSnapshot = std::function<bool()>;

// SaveSettingsFile for contents copied from shared state: `take` runs under
// the save lock, before the remount, so that saves reach the file in the
// order their copies were taken and a save that waited for the lock never
// writes an older copy over a newer one. When `take` returns false nothing
// is remounted or written.
bool SaveSettingsFile(const std::string& path, const SaveSnapshot& take, const FileWriter& writer);

// Removes a system path under the save discipline (a missing file is no error).
bool DeleteSettingsFile(const std::string& path);

// Runs `action` under the save lock: a change of the system outside
// /opt/set whose remounts must not interleave with a save's, or a bank
// operation whose reads and writes of the bank files must not.
bool UnderSaveLock(const std::function<bool()>& action);
// Whether the calling thread holds the save lock: what waits for another
// thread (a join, a thread start) must not run under it, since that thread
// may be waiting to save.
bool SaveLockHeld();

// Told whenever a save of settings did not reach its file (the system path
// is given), on the thread of the save; must not block. A save that its
// owner refused to write (a table that was not read whole) is no failure.
using SaveFailureHandler = std::function<void(const std::string& path)>;
void OnSaveFailure(SaveFailureHandler handler);
// Tells the handler; for the savers outside this file.
void ReportSaveFailure(const std::string& path);

// Removes the temporary files of saves that a power cut interrupted, in
// every folder the saves write: /opt/set and the network file's folder.
void RemoveStaleSaveFiles();
