#pragma once
// A scratch root holding the board's stand-in commands from sim/root, with
// a record whose versions are this build's (01.007) and the amplifier's
// (001.005).

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_root.h"

struct SystemRoot {
    TempRoot root;
    TestWorks w;

    SystemRoot() {
        namespace fs = std::filesystem;
        const std::string src = __FILE__;
        const fs::path sim = src.substr(0, src.rfind("/tests/")) + "/sim/root";
        for (const char* cmd :
             {"/usr/local/bin/my_quex", "/opt/Karvel/getpack.sh", "/opt/Karvel/getpack2.sh", "/opt/sshshell"}) {
            fs::create_directories(fs::path(root.At(cmd)).parent_path());
            fs::copy_file(sim.string() + cmd, root.At(cmd));  // keeps the execute bits
        }
        snprintf(w->Version, sizeof w->Version, "01.007");
        snprintf(w->VersioneMicro, sizeof w->VersioneMicro, "001.005");
        w->Run = 1;
    }

    // The stand-ins' control file.
    void Control(const std::string& text) const { root.Write("/sim/update.txt", text); }
    // The board commands that ran, one name a line.
    std::string BoardLog() const { return root.Read("/run/board.log"); }
    // Replaces a board command with a script of its own.
    void Script(const std::string& cmd, const std::string& body) const {
        root.Write(cmd, "#!/bin/sh\n" + body);
        std::filesystem::permissions(root.At(cmd), std::filesystem::perms::owner_all);
    }
};
