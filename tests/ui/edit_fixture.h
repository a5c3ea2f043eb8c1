#pragma once
// A record in a scratch root, ready for the settings editor: the setup
// defaults applied, the Menu's row count set, alarms recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/setup.h"
#include "core/init.h"
#include "core/works.h"
#include "support/remote_threads.h"
#include "support/temp_root.h"
#include "ui/edit_remote.h"
#include "ui/editing.h"
#include "ui/menu.h"

struct EditRecord {
    TempRoot root;
    TestWorks w;

    EditRecord() {
        initSetup(w.get());
        w->MenuCount = kMenuCount;
        w->StatoCP = 0;  // the amplifier handshake is done: alarms are recorded
    }
    ~EditRecord() { CollectRemoteThreads(w.get()); }

    // ModifyParameter on `row`.
    int Edit(int row, int action) {
        w->MenuRow = row;
        return ModifyParameter(w.get(), action);
    }

    // The "Key: value" line of the saved setup file, or "" when there is none
    // (or no file at all).
    std::string SavedLine(const std::string& key) const {
        const std::string text = root.Read("/opt/set/setup.txt");
        const std::string head = key + ": ";
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (text.compare(at, head.size(), head) == 0) return text.substr(at, end - at);
            at = end + 1;
        }
        return "";
    }

    // A board command of the simulated root: an executable script, at its
    // absolute path or under /usr/local/bin.
    void Script(const std::string& name, const std::string& body) const {
        const std::string path = name[0] == '/' ? name : "/usr/local/bin/" + name;
        root.Write(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(root.At(path), std::filesystem::perms::owner_all);
    }
};
