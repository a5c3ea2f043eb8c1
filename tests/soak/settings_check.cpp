/*
 * Checks the files of /opt/set in two steps: a snapshot of the directory goes into a name-to-text
 * map, then entries are matched by name to the controller's own readers and faults are gathered as
 * text. Those readers open the files on disk again, so the snapshot must come from the root in use
 * and nothing may write there in between.
 */
#include "soak/settings_check.h"

#include <cstdio>
#include <filesystem>

#include "config/banks.h"
#include "config/banks_file.h"
#include "config/setup.h"
#include "core/paths.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/memory.h"

namespace fs = std::filesystem;

namespace {
constexpr int kBanks = 20;
constexpr int kAntennas = 3;

std::string Base(const char* systemPath) { return fs::path(systemPath).filename().string(); }

// Read and written back by the controller's own code, the file must not change.
void CheckSetup(const std::string& text, std::vector<std::string>& faults) {
    TestWorks tw;
    // writeSetup replaces the file readSetup has just loaded, so only the caller's text still
    // holds the original to compare with and restore.
    readSetup(tw.get());
    writeSetup(tw.get());
    const std::string again = ReadFile(RootPath("/opt/set/setup.txt"));
    if (again != text) faults.push_back("setup.txt does not read back as it was written");
    // Leave the file as it was found.
    std::FILE* f = std::fopen(RootPath("/opt/set/setup.txt").c_str(), "w");
    if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// True means the name belongs to a bank, even if a fault was added; false sends the caller on to
// the tune memories.
bool CheckBandTable(const std::string& name, std::vector<std::string>& faults) {
    for (int bank = 0; bank < kBanks; bank++) {
        char path[64];
        BandTableFileName(bank, path, sizeof path);
        if (Base(path) != name) continue;
        BandTable t{};
        int mode = 0;
        const BandFileRead r = ReadBandTableFile(bank, &t, &mode);
        if (!r.opened || r.partial) faults.push_back(name + " is not read to its end");
        return true;
    }
    return false;
}

bool CheckTuneMemory(const std::string& name, std::vector<std::string>& faults) {
    for (int bank = 0; bank < kBanks; bank++)
        for (int ant = 0; ant < kAntennas; ant++) {
            char path[64];
            AtuFileName(bank, ant, path, sizeof path);
            if (Base(path) != name) continue;
            TestWorks tw;
            if (LoadTabAtu(tw.get(), bank, ant) != 0) faults.push_back(name + " has rejected lines");
            return true;
        }
    return false;
}
}  // namespace

SettingsFiles ReadSettingsFiles(const std::string& root) {
    SettingsFiles out;
    std::error_code ec;
    // With ec passed, a directory that cannot be opened gives an empty map instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(root + "/opt/set", ec))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadFile(e.path().string());
    return out;
}

bool IsSaveTempFile(const std::string& name) {
    // ".setup.txt.tmp-1" matches; "setup.txt" does not.
    return !name.empty() && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

std::vector<std::string> SettingsFaults(const SettingsFiles& files) {
    std::vector<std::string> faults;
    for (const auto& [name, text] : files) {
        if (IsSaveTempFile(name)) continue;
        if (text.empty()) {
            faults.push_back(name + " is empty");
            continue;
        }
        if (name == "setup.txt") {
            CheckSetup(text, faults);
            continue;
        }
        // A name that fits neither kind gets no fault beyond the empty-file check.
        if (!CheckBandTable(name, faults)) CheckTuneMemory(name, faults);
    }
    return faults;
}
