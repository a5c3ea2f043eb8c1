#pragma once
// Reads every file under $root/opt/set back with the controller's own
// readers, to tell whole settings files from damaged ones.

#include <map>
#include <string>
#include <vector>

// File name (in /opt/set) to contents.
using SettingsFiles = std::map<std::string, std::string>;

// Every regular file of $root/opt/set, the save's temporary files included.
SettingsFiles ReadSettingsFiles(const std::string& root);

// True for the temporary file a save writes before its rename.
bool IsSaveTempFile(const std::string& name);

// What is wrong with the files of the root that KarvelRoot() names, one line
// per fault: a setup file that does not come back unchanged through the
// setup reader and writer, a band table or a tune memory the readers reject
// or read only in part, any file that is empty. Temporary files are skipped.
std::vector<std::string> SettingsFaults(const SettingsFiles& files);
