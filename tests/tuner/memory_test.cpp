// The tune memory: slot arithmetic, recall, and the memory files.

#include "tuner/memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_root.h"
#include "tuner/tuneword.h"

namespace {
// The expected slots follow from the segment bounds: 14.00 to 14.35 MHz spans slots 3110 to 3145,
// so one slot is 10 kHz and 14070000 falls on 3110 + 7 = 3117. Frequencies round to the nearest
// slot, which is why 14074999 stays on 3117 and 14075000 moves to 3118.
TEST(TuneMemory, SlotOfFrequencyAtSegmentEdgesAndBeyond54MHz) {
    // first is the segment's own first slot and next is the first slot after it. The slot itself
    // can equal next when a frequency just below the segment's end rounds up, as 5329999 does with
    // 1766.
    struct Case {
        int32_t f;
        int slot, first, next;
        int32_t start, end;
    } cases[] = {
        {0, 0, 0, 900, 0, 1800000},
        {14070000, 3117, 3110, 3145, 14000000, 14350000},
        {14074999, 3117, 3110, 3145, 14000000, 14350000},
        {14075000, 3118, 3110, 3145, 14000000, 14350000},
        {1800000, 900, 900, 1000, 1800000, 2000000},
        {1799999, 900, 0, 900, 0, 1800000},  // rounds onto the next segment's first slot
        {5329999, 1766, 1500, 1766, 4000000, 5330000},
        {53999999, 4649, 4569, 4649, 50000000, 54000000},
        {54000000, 4649, 4569, 4649, 50000000, 54000000},
        {54000001, 4650, 4569, 4649, 50000000, 54000000},
        {60000000, 4770, 4569, 4649, 50000000, 54000000},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output the call leaves unwritten fails its comparison.
        int32_t start = -1, end = -1;
        int first = -1, next = -1;
        EXPECT_EQ(AtuIdxSearch(c.f, &start, &end, &first, &next), c.slot) << c.f;
        EXPECT_EQ(first, c.first) << c.f;
        EXPECT_EQ(next, c.next) << c.f;
        EXPECT_EQ(start, c.start) << c.f;
        EXPECT_EQ(end, c.end) << c.f;
    }
    // A negative frequency has no slot, and each of the four outputs may be null.
    EXPECT_EQ(AtuIdxSearch(-5, nullptr, nullptr, nullptr, nullptr), -1);
    // INT32_MAX is 41949.67 steps of 50 kHz above 50 MHz, rounded to 41950. The last 1 is the
    // offset that applies above 54 MHz, as in 54000001 giving 4650. The result can lie far beyond
    // the tables, so it needs a range check before it is used as an index.
    EXPECT_EQ(AtuIdxSearch(INT32_MAX, nullptr, nullptr, nullptr, nullptr), 4569 + 41950 + 1);

    EXPECT_EQ(AtuFreqfromIdx(3117), 14070000);
    EXPECT_EQ(AtuFreqfromIdx(4649), 54000000);
    // Every slot below 54 MHz is the slot of its own frequency.
    for (int i = 0; i < 4649; ++i) ASSERT_EQ(AtuIdxSearch(AtuFreqfromIdx(i), nullptr, nullptr, nullptr, nullptr), i);
}

TEST(TuneMemory, SlotRecordsAndSearches) {
    TestWorks w;
    // TuneSlot holds valid, mode, L, C in that order, while MakeTuneWord takes C before L. Slot
    // 4999 is the last one of a table.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 3, 7, 9}, 4999, 1);
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 7, 9}, 5000, 1);  // ignored
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 7, 9}, -1, 1);    // ignored
    TuneSlot r = LoadTuneValFromTabRam(w.get(), 4999, 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.mode, 1) << "a stored bypass mode comes back as side B";
    EXPECT_EQ(r.L, 7);
    EXPECT_EQ(r.C, 9);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 5000, 1).valid, 0);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 4999, 0).valid, 0) << "tables are per antenna";
    // Antenna indices other than 0 and 1 share the third table, like the files.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 1, 1}, 10, 7);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 10, 2).valid, 1);

    // The two slots lie 4 below and 4 above 3117, which makes the tie; from 3120 the distances are
    // 7 and 1.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 1, 1}, 3113, 0);
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 1, 1}, 3121, 0);
    EXPECT_EQ(SearchBestTune(w.get(), 3117, 3110, 3145, 0), 3113) << "equal distance: lower slot";
    EXPECT_EQ(SearchBestTune(w.get(), 3120, 3110, 3145, 0), 3121);
    EXPECT_EQ(SearchBestTune(w.get(), 3117, 3114, 3121, 0), -1) << "the range end is excluded";
    EXPECT_EQ(SearchBestTune(w.get(), 3117, 3110, 3145, 1), -1);
    // The result reads opposite to a plain "exists": 0 means a stored tune was found, 1 means
    // there is none.
    EXPECT_EQ(EsisteTuneValInTabRam(w.get(), 3117, 3110, 3145, 0), 0);
    EXPECT_EQ(EsisteTuneValInTabRam(w.get(), 3117, 3114, 3121, 0), 1);
    // 3121 is also the excluded end of the range, yet it is found. This matters for a frequency
    // that rounds up onto the next segment's first slot.
    EXPECT_EQ(EsisteTuneValInTabRam(w.get(), 3121, 3114, 3121, 0), 0) << "the slot itself counts";
}

TEST(TuneMemory, RecallTakesTheNearestSlotOfTheSameSegmentOnly) {
    TestWorks w;
    const uint32_t start = MakeTuneWord(3, 4, 2);
    w->TuneVal = start;
    w->Frequenza = 14070000;                                         // slot 3117 of segment [3110, 3145)
    // These two slots sit directly outside the segment on either side, so a range that is off by
    // one at either end would recall L 300, C 20.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 1, 300, 20}, 3109, 0);  // previous segment
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 1, 300, 20}, 3145, 0);  // next segment
    LoadTuneFromMEM(w.get(), 0);
    EXPECT_EQ(w->TuneVal, start) << "nothing in the segment: the word stays";
    // A failed recall must not turn a zero word into a network either.
    w->TuneVal = 0;  // the start-up word, no network selected
    LoadTuneFromMEM(w.get(), 0);
    EXPECT_EQ(w->TuneVal, 0u);
    w->TuneVal = start;

    // Both slots are 5 away from 3117. They differ in mode, L and C, so the resulting word shows
    // which one was taken.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 11, 22}, 3112, 0);
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 1, 33, 44}, 3122, 0);
    LoadTuneFromMEM(w.get(), 0);
    EXPECT_EQ(w->TuneVal, MakeTuneWord(22, 11, 2)) << "ties go to the lower slot";
    // The exact slot has distance 0 and beats both neighbours.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 2, 55, 66}, 3117, 0);
    LoadTuneFromMEM(w.get(), 0);
    EXPECT_EQ(w->TuneVal, MakeTuneWord(66, 55, 2));
    // Recall also has to leave the separate C, L and mode fields in step with the word.
    EXPECT_EQ(w->ValC, 66);
    EXPECT_EQ(w->ValL, 55);
    EXPECT_EQ(w->ModoTune, 2);
    EXPECT_EQ(w->ByPassATU, 0);
}

TEST(TuneMemory, FileNamesPerBankAndAntenna) {
    // Banks 1 to 19 get a _b suffix; bank 0 and numbers outside that range share the plain name.
    // Antennas 0 and 1 map to ant1 and ant2, any other index here to ant3.
    struct Case {
        int bank, antenna;
        const char* name;
    } cases[] = {{0, 0, "/opt/set/atu_ant1.txt"},      {7, 1, "/opt/set/atu_ant2_b7.txt"},
                 {19, 2, "/opt/set/atu_ant3_b19.txt"}, {20, 0, "/opt/set/atu_ant1.txt"},
                 {-1, 1, "/opt/set/atu_ant2.txt"},     {3, 5, "/opt/set/atu_ant3_b3.txt"}};
    for (const Case& c : cases) {
        char name[64];
        AtuFileName(c.bank, c.antenna, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(TuneMemory, LoadKeepsValidLinesAndReportsTheRest) {
    TempRoot root;
    TestWorks w;
    std::string file =
        "; tune memory\n"
        "12 24000 1 2 100 50\n"
        "3117 14070000 1 1 8 9\r\n"
        "5000 0 1 1 1 1\n"     // index beyond the tables
        "-1 0 1 1 1 1\n"       // negative index
        "13 0 1 2 100\n"       // five fields
        "14 0 1 2 100 50 7\n"  // seven fields
        "15 0 1 4 1 1\n"       // mode 4
        "16 0 1 1 512 1\n"     // L beyond 511
        "17 0 1 1 1 -1\n"      // negative C
        "18 0 2 1 1 1\n"       // valid flag 2
        "19 0 1 1 1x 1\n"      // not a number
        "20 0 1 1 1 1 ;\n"     // trailing garbage
        "\n" +
        std::string("21 0 1 1 ") + std::string(2000, '7') + " 1\n" +  // huge line
        std::string("22 0 1 1 1 1\0junk\n", 19) +                     // NUL byte
        "23 0 1 1 \xff 1\n"
        "4999 0 1 2 511 511";  // last line without a newline
    root.Write("/opt/set/atu_ant2_b4.txt", file);
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 1, 1, 1}, 30, 1);  // replaced by the load

    // The result counts rejected lines: the ten short ones from index 5000 to index 20, then the
    // three with the huge number, the NUL and the 0xff byte. The comment line, the blank line and
    // the CR before a newline are not counted.
    EXPECT_EQ(LoadTabAtu(w.get(), 4, 1), 13);
    TuneSlot r = LoadTuneValFromTabRam(w.get(), 12, 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.L, 100);
    EXPECT_EQ(r.C, 50);
    r = LoadTuneValFromTabRam(w.get(), 3117, 1);
    EXPECT_EQ(r.L, 8);
    EXPECT_EQ(r.C, 9);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 4999, 1).C, 511);
    // The three are slots 12, 3117 and 4999. A surviving slot 30 or any rejected line that got
    // through would raise the sum.
    int valid = 0;
    for (int i = 0; i < kAtuSlots; ++i) valid += LoadTuneValFromTabRam(w.get(), i, 1).valid;
    EXPECT_EQ(valid, 3);

    // Written back: only the valid slots, in index order, in the file format.
    ASSERT_EQ(SaveTabAtu(w.get(), 4, 1), 1);
    // The frequency column is worked out from the slot, not kept from the file: slot 4999 was read
    // with 0 and is written as 71500000. The operator's comment line is lost in the rewrite.
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b4.txt"),
              "12 24000 1 2 100 50\n3117 14070000 1 1 8 9\n4999 71500000 1 2 511 511\n");
}

TEST(TuneMemory, MissingFileGivesAnEmptyTable) {
    TempRoot root;
    TestWorks w;
    // This entry makes it visible that loading a missing file empties the table. The result is
    // still 0, since no line was rejected.
    SaveTuneValsuTabRam(w.get(), TuneSlot{1, 1, 1, 1}, 30, 0);
    EXPECT_EQ(LoadTabAtu(w.get(), 0, 0), 0);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 30, 0).valid, 0);
    ASSERT_EQ(SaveTabAtu(w.get(), 0, 0), 1);
    EXPECT_EQ(root.Read("/opt/set/atu_ant1.txt"), "");
}

// A file with more lines than slots: its first 5000 are read, and the first
// save keeps the whole file aside before it writes the table over it.
TEST(TuneMemory, OverfullFileIsKeptAsideAtTheFirstSave) {
    TempRoot root;
    TestWorks w;
    std::string many;
    // The 5000 lines cover only slots 0 to 2999, with 0 to 1999 repeated, so the limit counts
    // lines, not filled slots. The line for 4321 is number 5001, the first beyond it.
    for (int i = 0; i < 5000; ++i) many += std::to_string(i % 3000) + " 0 1 1 1 1\n";
    many += "4321 0 1 2 3 4\n";
    root.Write("/opt/set/atu_ant1_b2.txt", many);
    LoadTabAtu(w.get(), 2, 0);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 0, 0).valid, 1);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 4321, 0).valid, 0) << "lines after the limit are not read";
    w->Frequenza = 14070000;
    w->TuneVal = MakeTuneWord(5, 6, 1);
    InsertTuneToMem(w.get(), 2, 0);
    EXPECT_EQ(root.Read("/opt/set/atu_ant1_b2.txt.bak"), many);
    std::string stored;
    // The loaded slots come back once each with their computed frequency in place of 0, followed
    // by the inserted tune with L 6 before C 5.
    for (int i = 0; i < 3000; ++i) stored += std::to_string(i) + " " + std::to_string(AtuFreqfromIdx(i)) + " 1 1 1 1\n";
    stored += "3117 14070000 1 1 6 5\n";
    EXPECT_EQ(root.Read("/opt/set/atu_ant1_b2.txt"), stored);

    // Kept aside once: the next save only writes the table.
    root.Write("/opt/set/atu_ant1_b2.txt.bak", "the operator's copy\n");
    // A second copy would replace the marker text just written to the .bak file. Slot 2120 was
    // already filled by the load, so this insert overwrites it.
    w->Frequenza = 7100000;
    InsertTuneToMem(w.get(), 2, 0);
    EXPECT_EQ(root.Read("/opt/set/atu_ant1_b2.txt.bak"), "the operator's copy\n");
    EXPECT_NE(root.Read("/opt/set/atu_ant1_b2.txt").find("2120 7100000 1 1 6 5\n"), std::string::npos);

    // When the copy cannot be written, the file is not replaced either.
    root.Write("/opt/set/atu_ant2_b2.txt", many);
    LoadTabAtu(w.get(), 2, 1);
    // A directory that is not empty occupies the copy's name, so it can be neither opened for
    // writing nor replaced by a rename.
    std::filesystem::create_directories(root.At("/opt/set/atu_ant2_b2.txt.bak/x"));
    EXPECT_EQ(SaveTabAtu(w.get(), 2, 1), 0);
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b2.txt"), many);
    std::filesystem::remove_all(root.At("/opt/set/atu_ant2_b2.txt.bak"));
    EXPECT_EQ(SaveTabAtu(w.get(), 2, 1), 1) << "tried again at the next save";
    EXPECT_EQ(root.Read("/opt/set/atu_ant2_b2.txt.bak"), many);
}

// A file that is there but cannot be read is never written over.
TEST(TuneMemory, UnreadableFileIsNotOverwritten) {
    TempRoot root;
    TestWorks w;
    // A directory in the file's place makes reading fail even for a user whom file permissions
    // would not stop.
    std::filesystem::create_directories(root.At("/opt/set/atu_ant3.txt"));
    LoadTabAtu(w.get(), 0, 2);
    w->Frequenza = 14070000;
    w->TuneVal = MakeTuneWord(5, 6, 1);
    InsertTuneToMem(w.get(), 0, 2);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 3117, 2).C, 5) << "kept in memory";
    EXPECT_EQ(SaveTabAtu(w.get(), 0, 2), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root.At("/opt/set/atu_ant3.txt")));

    // A complete reload clears the mark.
    std::filesystem::remove(root.At("/opt/set/atu_ant3.txt"));
    // Putting a good file in place is not enough: the load has to come before the save, because it
    // is what lifts the refusal.
    root.Write("/opt/set/atu_ant3.txt", "1 0 1 1 1 1\n");
    LoadTabAtu(w.get(), 0, 2);
    EXPECT_EQ(SaveTabAtu(w.get(), 0, 2), 1);
}

TEST(TuneMemory, InsertStoresThePresentSettingAndRewritesTheFile) {
    TempRoot root;
    TestWorks w;
    // The existing entry must survive the insert, since the whole file is rewritten from the table
    // in memory; the comment line does not survive.
    root.Write("/opt/set/atu_ant3_b5.txt", "; old\n900 1800000 1 1 2 3\n");
    LoadTabAtu(w.get(), 5, 2);
    w->Frequenza = 7100000;  // slot 2120
    w->TuneVal = MakeTuneWord(65, 454, 1);
    InsertTuneToMem(w.get(), 5, 2);
    EXPECT_EQ(root.Read("/opt/set/atu_ant3_b5.txt"), "900 1800000 1 1 2 3\n2120 7100000 1 1 454 65\n");
    w->Frequenza = 60000000;  // slot 4770: stored as well, it is still below 5000
    InsertTuneToMem(w.get(), 5, 2);
    EXPECT_EQ(LoadTuneValFromTabRam(w.get(), 4770, 2).C, 65);
}

// A slot is written and read as a whole while another thread changes it.
TEST(TuneMemory, SlotRecordIsNeverSeenHalfWritten) {
    TestWorks w;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // All fields derive from one number, so a mixed record shows: v 5 gives mode 2 with L
            // and C 5, v 6 gives mode 1 with L and C 6. The mask keeps the values within 0 to 511.
            const uint16_t v = uint16_t(i & 511);
            SaveTuneValsuTabRam(w.get(), TuneSlot{1, uint8_t(1 + (v & 1)), v, v}, 3117, 0);
        }
    });
    int torn = 0;
    for (int i = 0; i < 200000; ++i) {
        TuneSlot r = LoadTuneValFromTabRam(w.get(), 3117, 0);
        // Reads made before the writer's first store find an invalid slot and are not judged.
        if (r.valid && (r.L != r.C || r.mode != 1 + (r.C & 1))) ++torn;
    }
    // The flag must be set before the join, or the writer would loop forever; the join must come
    // before w and stop go out of scope, as the thread uses both by reference.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}
}  // namespace
