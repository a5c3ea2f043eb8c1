/*
 * Checks that a settings file is either replaced whole or left as it was when a save fails, is cut
 * short or overlaps another. ReplaceFileAtomic is given a real path and a writer callback;
 * SaveSettingsFile takes the device path and adds the remounts. The setup and table saves are
 * judged by the file they leave. After a save the tests look at the bytes of the target and often
 * at the folder listing, where a leftover temporary file would show. RemoveStaleSaveFiles covers
 * the remaining case, clearing at the next start what a process that died during a save could not.
 */
#include "config/save.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/banks.h"
#include "config/filters.h"
#include "config/setup.h"
#include "config/setup_keys.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/memory.h"

namespace {
namespace fs = std::filesystem;

const char* const kOld = "first line\nsecond line\n";
const std::string kNew(4096, 'n');

// Hidden files are listed too, which is how leftover temporary files are noticed. The order is
// unspecified, so callers that expect several names sort the result or compare its size.
std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

bool WellFormedSetup(const std::string& text) {
    std::istringstream in(text);
    int i = 0;
    for (std::string line; std::getline(in, line); i++) {
        if (i >= kNumSetupKeys) return false;
        std::string prefix = std::string(kSetupKeys[i].key) + ": ";
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() == prefix.size()) return false;
    }
    // The count is tested first, so back() is not called on an empty text. The final LF needs its
    // own test because getline returns a cut last line like a whole one.
    return i == kNumSetupKeys && text.back() == '\n';
}

TEST(SaveDiscipline, FailingWriterLeavesTheOldFile) {
    TempRoot root;
    root.Write("/opt/set/filter.txt", kOld);
    // Half of the new text is written before the writer reports failure, so there is real content
    // to be thrown away.
    bool ok = ReplaceFileAtomic(root.At("/opt/set/filter.txt"), [](std::FILE* f) {
        std::fwrite(kNew.data(), 1, kNew.size() / 2, f);
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(root.Read("/opt/set/filter.txt"), kOld);
    EXPECT_EQ(DirEntries(root.At("/opt/set")), std::vector<std::string>{"filter.txt"});
}

TEST(SaveDiscipline, PowerCutBeforeTheRenameLeavesTheOldFile) {
    TempRoot root;
    root.Write("/opt/set/filter.txt", kOld);
    const std::string path = root.At("/opt/set/filter.txt");
    // The child plays the machine that loses power: it ends inside the writer, with data already
    // written but the target not yet replaced.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ReplaceFileAtomic(path, [](std::FILE* f) {
            std::fwrite(kNew.data(), 1, kNew.size() / 2, f);
            // _exit does not flush stdio buffers, so without this the half text might not reach
            // the file.
            std::fflush(f);
            _exit(0);
            return true;
        });
        // Reached only if the save returns without the writer having ended the process; status 1
        // then fails the test.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(root.Read("/opt/set/filter.txt"), kOld);

    // The next start removes what the cut save left behind, and nothing else.
    root.Write("/opt/set/.notes.txt", "kept");
    // The three are filter.txt, .notes.txt and the temporary file of the cut save, which proves
    // that there is something to remove.
    EXPECT_EQ(DirEntries(root.At("/opt/set")).size(), 3u);
    RemoveStaleSaveFiles();
    auto left = DirEntries(root.At("/opt/set"));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".notes.txt", "filter.txt"}));
    EXPECT_EQ(root.Read("/opt/set/filter.txt"), kOld);
}

TEST(SaveDiscipline, CompleteWriterReplacesTheFile) {
    TempRoot root;
    root.Write("/opt/set/filter.txt", kOld);
    EXPECT_TRUE(SaveSettingsFile("/opt/set/filter.txt", [](std::FILE* f) {
        return std::fwrite(kNew.data(), 1, kNew.size(), f) == kNew.size();
    }));
    EXPECT_EQ(root.Read("/opt/set/filter.txt"), kNew);
}

TEST(SaveDiscipline, FailingRemountToReadWriteWritesNothing) {
    struct Case {
        const char* failing;
        bool saved;
    } const cases[] = {
        {"mount -o remount defaults,rw", false},
        // Read-only again fails: the new file is already complete.
        {"mount -v -n -o remount -r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TempRoot root;
        root.Write("/opt/set/filter.txt", kOld);
        root.FailCommand(c.failing);
        testing::internal::CaptureStderr();
        const bool ok = SaveSettingsFile("/opt/set/filter.txt", [](std::FILE* f) {
            return std::fwrite(kNew.data(), 1, kNew.size(), f) == kNew.size();
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.saved);
        EXPECT_EQ(root.Read("/opt/set/filter.txt"), c.saved ? kNew : kOld);
        EXPECT_EQ(DirEntries(root.At("/opt/set")), std::vector<std::string>{"filter.txt"});
        EXPECT_EQ(err.find("can't mount rw /opt/set/") != std::string::npos, !c.saved) << err;
    }

    // The setup file keeps what it had when the settings cannot be made writable.
    TempRoot root;
    TestWorks w;
    // There is no setup file yet and readSetup creates it, so this has to run before the remount
    // is made to fail.
    readSetup(w.get());
    const std::string before = root.Read("/opt/set/setup.txt");
    root.FailCommand("mount -o remount defaults,rw");
    w->NumBanco = 2;
    writeSetup(w.get());
    EXPECT_EQ(root.Read("/opt/set/setup.txt"), before);
    EXPECT_EQ(DirEntries(root.At("/opt/set")), std::vector<std::string>{"setup.txt"});
}

TEST(SaveDiscipline, ConcurrentSetupSavesNeverInterleave) {
    TempRoot root;
    TestWorks w;
    readSetup(w.get());
    std::atomic<int> running{2};
    // Both threads change the same works object. Banks 0 to 2 in one and 10 to 12 in the other
    // make the NumBanco line differ in length, so overlapping saves would not have the same
    // layout.
    auto writer = [&](int bank) {
        for (int i = 0; i < 100; i++) {
            w->NumBanco = bank + i % 3;
            w->setup->EnableRead = i % 2 ? '1' : '0';
            writeSetup(w.get());
        }
        running--;
    };
    std::thread a(writer, 0), b(writer, 10);
    int reads = 0;
    // Reads go on while at least one writer runs, to catch a moment when the file is missing,
    // short or mixed. The break leads on to the joins, since a thread destroyed while joinable
    // ends the program.
    while (running > 0) {
        std::string text = root.Read("/opt/set/setup.txt");
        if (!WellFormedSetup(text)) {
            ADD_FAILURE() << "torn setup file:\n" << text;
            break;
        }
        reads++;
    }
    a.join();
    b.join();
    // Fails a run in which the writers finished before a single read was checked.
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(WellFormedSetup(root.Read("/opt/set/setup.txt")));
    EXPECT_EQ(DirEntries(root.At("/opt/set")), std::vector<std::string>{"setup.txt"});
}

// A table save takes its copy of the table under the save lock. Here a save
// waits for the lock while the table changes and another save writes the
// change; the waiting save must not then put the older table back.
TEST(SaveDiscipline, ASaveThatWaitedForTheLockWritesTheTableAsItIsThen) {
    // set puts the value v into the table in memory and save writes that table to file. Bank 2
    // with antenna index 0 gives the name atu_ant1_b2.txt.
    struct Table {
        const char* name;
        const char* file;
        void (*set)(works*, int);
        void (*save)(works*);
    } const tables[] = {
        {"tune memory", "/opt/set/atu_ant1_b2.txt",
         [](works* w, int v) {
             SaveTuneValsuTabRam(w, TuneSlot{1, 1, uint16_t(v), uint16_t(v)}, 100 + v, 0);
         },
         [](works* w) { SaveTabAtu(w, 2, 0); }},
        {"band table", "/opt/set/antenna_b2.txt",
         [](works* w, int v) {
             std::lock_guard<std::recursive_mutex> lock(w->tableMut);
             w->tabAntenna[0].AttStep = uint8_t(v);
         },
         [](works* w) { SaveTabConfig(w, 2); }},
        {"filter table", "/opt/set/filter.txt",
         [](works* w, int v) {
             std::lock_guard<std::recursive_mutex> lock(w->tableMut);
             w->tabFiltri[0].Fstart = uint32_t(v);
         },
         [](works* w) { SaveTabFiltri(w); }},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        TempRoot root;
        TestWorks w;
        // The tables in use hold bank 2's (empty) tables.
        LoadTabAtu(w.get(), 2, 0);
        LoadTabConfig(w.get(), 2);
        InitTabAntenna(w.get(), 0);
        // Value 1 is what the waiting save would put back if it had copied the table before it got
        // the lock.
        t.set(w.get(), 1);
        std::atomic<pid_t> waiting{0};
        std::thread first;
        WithSettingsWritable([&] {
            first = std::thread([&] {
                waiting = ThreadId();
                t.save(w.get());
            });
            EXPECT_TRUE(WaitUntil([&] { return waiting != 0; }, 2000));
            EXPECT_TRUE(WaitUntilAsleep(waiting, 2000));
            t.set(w.get(), 2);
            // This thread already holds the save lock here, so the test relies on the lock letting
            // its holder in again.
            t.save(w.get());
            return true;
        });
        // The join stands outside the locked section, because the first save can't finish until
        // the lock is free.
        first.join();
        // The waiting save wrote last. A further save with value 2 in memory gives the text to
        // compare with, so the test needs no knowledge of the table's format.
        const std::string written = root.Read(t.file);
        EXPECT_FALSE(written.empty());
        t.save(w.get());
        EXPECT_EQ(written, root.Read(t.file)) << "the file lost the newer table";
    }
}
// What saves cut short by a power cut or a kill left is removed at the next
// start from every folder the saves write: /opt/set and the folder of the
// network file, which is its link's target's when it is a link.
TEST(SaveDiscipline, StaleTemporaryFilesGoFromEveryFolderASaveWrites) {
    struct Case {
        const char* name;
        const char* link;  // what /etc/network/interfaces links to; nullptr: a plain file
        const char* dir;   // where its saves write
    } const cases[] = {
        {"plain network file", nullptr, "/etc/network"},
        {"linked network file", "../netcfg/interfaces", "/etc/netcfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const std::string dir = c.dir;
        root.Write("/opt/set/setup.txt", kOld);
        // A leftover has a leading dot and .tmp- in its name, as here. Further down, .hidden lacks
        // the mark and interfaces.tmp-Zz99Yy lacks the dot, so both must stay.
        root.Write("/opt/set/.setup.txt.tmp-Ab12Cd", "cut");
        root.Write(dir + "/interfaces", kOld);
        root.Write(dir + "/.interfaces.tmp-Zz99Yy", "cut");
        root.Write(dir + "/.hidden", "kept");
        root.Write(dir + "/interfaces.tmp-Zz99Yy", "kept: not hidden");
        // With a linked file nothing has been written to this folder yet, and the link needs it;
        // in the plain case it exists already and the call changes nothing.
        fs::create_directories(root.At("/etc/network"));
        if (c.link) fs::create_symlink(c.link, root.At("/etc/network/interfaces"));
        testing::internal::CaptureStderr();
        RemoveStaleSaveFiles();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(DirEntries(root.At("/opt/set")), std::vector<std::string>{"setup.txt"});
        auto left = DirEntries(root.At(dir));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{".hidden", "interfaces", "interfaces.tmp-Zz99Yy"}));
    }
}
}  // namespace
