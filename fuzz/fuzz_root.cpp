/*
 * Gives a fuzz target a temporary directory tree to stand in for the system root, and a newly
 * initialised record whose destructor releases its configuration tables.
 */
#include "fuzz_root.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>

#include "config/bandcfg.h"
#include "core/init.h"
#include "core/paths.h"
#include "core/platform_sim.h"

const std::string& FuzzRoot() {
    static const std::string root = [] {
        // mkdtemp fills in the X's in place, so tmpl holds the real path afterwards.
        char tmpl[] = "/tmp/karvel-fuzz-XXXXXX";
        std::string r = mkdtemp(tmpl) ? tmpl : "/tmp";
        mkdir((r + "/opt").c_str(), 0755);
        mkdir((r + "/opt/set").c_str(), 0755);
        UsePlatform(SimPlatform());
        SetKarvelRoot(r);
        return r;
    }();
    return root;
}

FuzzWorks::FuzzWorks() : w(std::make_unique<works>()), setup(std::make_unique<SetupRecord>()) {
    FuzzRoot();
    w->setup = setup.get();
    InitGlobalVar(w.get());
}

// This body runs before the members are destroyed, so the setup record still exists here.
FuzzWorks::~FuzzWorks() { FreeConfigTables(w.get()); }

void WriteRootFile(const std::string& systemPath, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(RootPath(systemPath).c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}
