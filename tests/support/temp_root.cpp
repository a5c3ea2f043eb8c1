#include "support/temp_root.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/init.h"
#include "core/paths.h"
#include "core/platform_sim.h"

namespace fs = std::filesystem;

TempRoot::TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "karvel-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (!made) std::abort();
    root_ = made;
    fs::create_directories(root_ + "/opt/set");
    UsePlatform(SimPlatform());
    SetKarvelRoot(root_);
}

TempRoot::~TempRoot() {
    SetKarvelRoot("/");
    // The overload with an error code reports a failed removal without throwing, which in a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// Plain joining, so `systemPath` needs its leading slash.
std::string TempRoot::At(const std::string& systemPath) const { return root_ + systemPath; }

void TempRoot::Write(const std::string& systemPath, const std::string& contents) const {
    fs::create_directories(fs::path(At(systemPath)).parent_path());
    std::ofstream(At(systemPath), std::ios::binary) << contents;
}

std::string TempRoot::Read(const std::string& systemPath) const {
    std::ifstream in(At(systemPath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempRoot::FailCommand(const std::string& prefix) const {
    fs::create_directories(At("/run"));
    // Appended, so prefixes from several calls add up.
    std::ofstream(At("/run/fail-commands"), std::ios::app) << prefix << "\n";
}

bool TempRoot::Exists(const std::string& systemPath) const { return fs::exists(At(systemPath)); }

TestWorks::TestWorks() : w(std::make_unique<works>()), setup(std::make_unique<SetupRecord>()) {
    w->setup = setup.get();
    InitGlobalVar(w.get());
}
