/*
 * Checks how the eight-row filter table is read from and written back to its text file, how
 * switching one filter acts on that file and on the relays, and how filter files on a USB stick
 * are listed and checked. Each case makes a temporary root and then a works object, puts files at
 * device paths under that root, calls the code and compares its results, table, saved text or
 * stderr trace. Two orders of calls matter: FilterRow is set before EnDisFilter, which acts on
 * that row, and ListFile_Filter runs before VeryfyFilterFileUSB, which reads the entry that
 * FileIdx selects from the list.
 */
#include "config/filters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "amp/commands.h"
#include "amp/ring.h"
#include "support/state_probe.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const char* const kFilter = "/opt/set/filter.txt";

// Written out by hand: 160 characters with the line feed.
const std::string kHeader =
    ";Fstart(hz)\tFstop         enabled   : 1= abilitata, l'ordine delle righe corrisponde al filtro "
    "di attivazione   j23 ultimo by pass (0 ,54000000)  verso esterno\n";

struct Row {
    uint32_t start, stop;
    int enabled;
};

// Compares the copy that GetTabFiltri fills, not the works fields. The size check comes first
// because want is indexed up to kNumFiltri; when it fails, ASSERT leaves this helper only and the
// calling test goes on.
void ExpectRows(works* w, const std::vector<Row>& want) {
    FiltroRow got[kNumFiltri];
    GetTabFiltri(w, got);
    ASSERT_EQ(want.size(), size_t(kNumFiltri));
    for (int i = 0; i < kNumFiltri; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].Fstart, want[i].start);
        EXPECT_EQ(got[i].Fstop, want[i].stop);
        EXPECT_EQ(got[i].enabled, want[i].enabled);
    }
}

TEST(FilterTable, MissingFileDisablesEveryFilterAndWritesNothing) {
    TempRoot root;
    TestWorks w;
    // Gives one row old contents, so the all-zero result below shows that a failed load clears the
    // table and does not merely leave it as it was.
    w->tabFiltri[3] = FiltroRow{1, 2, 1};
    CaptureStderr();
    LoadTabFiltri(w.get());
    EXPECT_NE(GetCapturedStderr().find("Filter File not FOUND!!\n"), std::string::npos);
    ExpectRows(w.get(), std::vector<Row>(kNumFiltri, Row{0, 0, 0}));
    EXPECT_FALSE(root.Exists(kFilter));
}

TEST(FilterTable, LoadsCNotationAndCommentsAndRewritesExactlyEightRows) {
    TempRoot root;
    TestWorks w;
    // Lines starting with a semicolon take no position in the table, while empty and blank lines
    // do. So 3500000 is row 1, the empty line row 2, the octal line row 3, 10100000 row 4 and the
    // blank line row 5.
    root.Write(kFilter,
               "; my filters\r\n"
               "0x1B7740 0x1E8480 1\r\n"  // hexadecimal, CR LF
               "3500000\t4000000\t1\n"
               "\n"                     // empty: a row, disabled, zero range
               "017000000 7300000 2\n"  // octal start; 2 = not selectable, kept as 2
               ";10100000 14350000 1\n"
               "10100000 14350000 0\n"
               "   \n"  // blanks only: a row as well
               "18068000 21450000 1 trailing words\n"
               "24890000 29700000 1\n"
               "50000000 54000000 1\n"  // ninth and tenth rows are ignored
               "0 54000000 0\n");
    CaptureStderr();
    LoadTabFiltri(w.get());
    const std::string trace = GetCapturedStderr();
    EXPECT_NE(trace.find("Filter 0 1800000,2000000,1\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Filter 2 0,0,0\n"), std::string::npos) << trace;
    // Empty and blank lines give disabled rows without being reported as errors.
    EXPECT_EQ(trace.find("not a valid row"), std::string::npos) << trace;
    ExpectRows(w.get(), {{1800000, 2000000, 1},
                         {3500000, 4000000, 1},
                         {0, 0, 0},
                         {017000000, 7300000, 2},
                         {10100000, 14350000, 0},
                         {0, 0, 0},
                         {18068000, 21450000, 1},
                         {24890000, 29700000, 1}});

    // Rows count from 0, so this is the 10100000 row, loaded with flag 0. Enabling it rewrites the
    // whole file from the table: comments and surplus rows are gone and numbers come out in
    // decimal, so 0x1B7740 becomes 1800000 and octal 017000000 becomes 3932160.
    w->FilterRow = 4;
    EnDisFilter(w.get(), 1);
    EXPECT_EQ(root.Read(kFilter), kHeader +
                                      "1800000\t\t2000000\t\t1 \n"
                                      "3500000\t\t4000000\t\t1 \n"
                                      "0\t\t0\t\t0 \n"
                                      "3932160\t\t7300000\t\t2 \n"
                                      "10100000\t\t14350000\t\t1 \n"
                                      "0\t\t0\t\t0 \n"
                                      "18068000\t\t21450000\t\t1 \n"
                                      "24890000\t\t29700000\t\t1 \n");
    ASSERT_EQ(kHeader.size(), 160u);
}

// A row that cannot be used is disabled; it keeps the frequencies it gives,
// and a flag that does not fit is written back as it was read until the
// panel sets that filter.
TEST(FilterTable, BadRowsKeepTheirPositionDisabledAndGoodRowsStayOnTheirFilters) {
    TempRoot root;
    TestWorks w;
    std::string text = "1800000 2000000 1\n";
    // Must use up exactly one position. If its remainder were read as further lines, the 3500000
    // row would no longer land on index 2.
    text += std::string(100000, '7') + " 1\n";                 // far longer than a line may be
    text += "3500000 4000000\n";                               // flag missing
    text += "5330000 7300000 257\n";                           // would read as 1 if narrowed to 8 bits
    text += "-5 14350000 1\n";                                 // negative frequency
    text += "99999999999 21450000 1\n";                        // does not fit 32 bits
    // The zero byte is added as a separate char: inside one literal, the digits after it would be
    // taken into the octal escape, and a conversion from const char* would stop at the zero.
    text += std::string("24890000 29") + '\0' + "700000 1\n";  // a zero byte inside
    text += "\x01\xfe\xff garbage\n";
    text += "50000000 54000000 1\n";  // ninth row: not read
    root.Write(kFilter, text);
    CaptureStderr();
    LoadTabFiltri(w.get());
    const std::string trace = GetCapturedStderr();
    EXPECT_NE(trace.find("Filter 6: not a valid row"), std::string::npos) << trace;
    // A missing or unfit flag leaves both frequencies in place, as in rows 2 and 3. An unusable
    // frequency clears the pair: row 4 loses its valid stop of 14350000 along with the -5.
    ExpectRows(w.get(), {{1800000, 2000000, 1},
                         {0, 0, 0},
                         {3500000, 4000000, 0},
                         {5330000, 7300000, 0},
                         {0, 0, 0},
                         {0, 0, 0},
                         {0, 0, 0},
                         {0, 0, 0}});
    // Loading never writes.
    EXPECT_EQ(root.Read(kFilter), text);

    const std::string rows = "1800000\t\t2000000\t\t1 \n0\t\t0\t\t0 \n3500000\t\t4000000\t\t0 \n";
    const std::string rest = "0\t\t0\t\t0 \n0\t\t0\t\t0 \n0\t\t0\t\t0 \n0\t\t0\t\t0 \n";
    SaveTabFiltri(w.get());
    // The table reports row 3 as 0, yet the file gets 257 back, so a save caused by another filter
    // does not lose what was written there.
    EXPECT_EQ(root.Read(kFilter), kHeader + rows + "5330000\t\t7300000\t\t257 \n" + rest);
    w->FilterRow = 3;
    // Row 3 already counts as disabled, but setting it explicitly drops the remembered 257 and a
    // plain 0 is written.
    EnDisFilter(w.get(), 0);
    EXPECT_EQ(root.Read(kFilter), kHeader + rows + "5330000\t\t7300000\t\t0 \n" + rest);
}

TEST(FilterTable, AFileThatCannotBeReadIsNotOverwritten) {
    TempRoot root;
    TestWorks w;
    // A link to itself: there is a file, but opening it fails.
    fs::create_symlink("filter.txt", root.At(kFilter));
    LoadTabFiltri(w.get());
    w->FilterRow = 0;
    EnDisFilter(w.get(), 1);
    // is_symlink looks at the link itself without following it, so a regular file put in its place
    // would make this fail.
    EXPECT_TRUE(fs::is_symlink(root.At(kFilter)));
    FiltroRow rows[kNumFiltri];
    GetTabFiltri(w.get(), rows);
    EXPECT_EQ(rows[0].enabled, 1);  // the change still acts in memory
}

TEST(FilterTable, SimulatorSampleRoundTrips) {
    // Three steps up from this source file: its directory, tests, then the project root. If the
    // compiler was given a relative path, the result depends on the working directory.
    const fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "sim/root/opt/set";
    TempRoot root;
    TestWorks w;
    // copy_file creates no directories, so the temporary root must already contain /opt/set.
    fs::copy_file(dir / "filter.txt", root.At(kFilter));
    const std::string text = root.Read(kFilter);
    CaptureStderr();
    LoadTabFiltri(w.get());
    EXPECT_EQ(GetCapturedStderr().find("not a valid row"), std::string::npos);
    FiltroRow rows[kNumFiltri];
    GetTabFiltri(w.get(), rows);
    EXPECT_EQ(rows[0].Fstart, 1800000u);
    EXPECT_EQ(rows[0].enabled, 1);
    SaveTabFiltri(w.get());
    // Holds only while the sample is kept exactly as SaveTabFiltri writes it: same header, decimal
    // numbers, two tabs between fields and a space before the line feed.
    EXPECT_EQ(root.Read(kFilter), text);
}

// Enabling or disabling a filter switches the relays for the present
// frequency at once, not at the next frequency change.
TEST(FilterTable, EnDisFilterActsOnTheRelaysAtOnce) {
    TempRoot root;
    TestWorks w;
    w->tabFiltri[1] = FiltroRow{14000000, 14350000, 0};
    w->tabFiltri[3] = FiltroRow{10100000, 21450000, 1};
    // Lies within both ranges, 14000000 to 14350000 in row 1 and 10100000 to 21450000 in row 3.
    // With row 1 disabled, row 3 serves it, hence the starting pattern 1 << 3.
    w->Frequenza = 14070000;
    w->FiltroRele = 1 << 3;
    w->FilterRow = 1;
    struct Step {
        int value, relays;
    } const steps[] = {{1, 1 << 1}, {0, 1 << 3}};
    // Enabling row 1 moves the pattern from bit 3 to bit 1, and disabling it falls back to bit 3.
    // The ring is emptied in each step, so the single CMD_SF expected belongs to that step alone.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        EnDisFilter(w.get(), s.value);
        EXPECT_EQ(w->FiltroRele, s.relays);
        int c;
        std::vector<int> sent;
        while (TakeCmdLinear(w.get(), &c)) sent.push_back(c);
        EXPECT_EQ(sent, std::vector<int>{CMD_SF});
    }
    // With no room in the ring the relays keep their pattern, and the display
    // loop is asked to evaluate the band again, which sends it.
    w->IdxBanda = 0;
    // Row 1 was left disabled by the last step, so enabling it calls for 1 << 1. With the ring
    // full the pattern must stay at 1 << 3, and IdxBanda goes from 0 to -1 as the request to try
    // again.
    FillRing(w.get(), CMD_FM);
    EnDisFilter(w.get(), 1);
    EXPECT_EQ(w->FiltroRele, 1 << 3);
    EXPECT_EQ(w->IdxBanda, -1);
}

TEST(FilterTable, EnDisFilterIgnoresARowOutsideTheTable) {
    TempRoot root;
    TestWorks w;
    // The nearest values outside the valid range 0 to kNumFiltri - 1, one at each end.
    for (int row : {-1, kNumFiltri}) {
        w->FilterRow = row;
        EnDisFilter(w.get(), 1);
    }
    EXPECT_FALSE(root.Exists(kFilter));
}

TEST(FilterFilesUSB, MissingStickGivesOneAndAnEmptyList) {
    TempRoot root;
    TestWorks w;
    // Leftovers of an earlier listing, which a failed one must reset so that no old entry can
    // still be selected.
    w->FileCount = 3;
    w->FileLoadStatus = 2;
    EXPECT_EQ(ListFile_Filter(w.get()), 1);
    EXPECT_EQ(w->FileCount, 0);
    EXPECT_EQ(w->FileLoadStatus, 0);
    EXPECT_EQ(VeryfyFilterFileUSB(w.get()), 1);
}

TEST(FilterFilesUSB, ListsTenTextFilesInNameOrder) {
    TempRoot root;
    TestWorks w;
    const std::string longName = std::string(48, 'a') + ".txt";  // 52 characters: too long
    // Written out of name order, with twelve short names for ten places. The names must be sorted
    // before the list is cut: l.txt is written third yet drops out, while d.txt, written later,
    // stays.
    for (const std::string& name :
         {std::string("k.txt"), std::string("b.txt"), std::string("l.txt"), std::string("a.txt"), std::string("j.txt"),
          std::string("c.txt"), std::string("i.txt"), std::string("d.txt"), std::string("h.txt"), std::string("e.txt"),
          std::string("g.txt"), std::string("f.txt"), longName, std::string("notes.doc"), std::string("._a.txt")})
        root.Write("/mnt/" + name, "1 2 1\n");
    // Neither a directory nor a link counts as a file, whatever its ending. Both names would sort
    // into the first ten, 0link.txt right before a.txt, so listing either would shift the entries
    // checked below.
    fs::create_directories(root.At("/mnt/dir.txt"));
    fs::create_symlink("a.txt", root.At("/mnt/0link.txt"));
    const std::string fits = "0" + std::string(46, 'a') + ".txt";  // 51 characters: listed first
    root.Write("/mnt/" + fits, "1 2 1\n");

    CaptureStderr();
    EXPECT_EQ(ListFile_Filter(w.get()), 0);
    const std::string trace = GetCapturedStderr();
    ASSERT_EQ(w->FileCount, 10);
    const char* want[] = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt", "i.txt"};
    EXPECT_EQ(std::string(w->FilterFileList[0].name), fits);
    for (int i = 1; i < 10; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(w->FilterFileList[i].name, want[i - 1]);
        EXPECT_EQ(w->FilterFileList[i].pos, i);
    }
    EXPECT_NE(trace.find("- b.txt \n"), std::string::npos);
}

TEST(FilterFilesUSB, VerifyReportsTheFirstInvalidRow) {
    struct Case {
        const char* text;
        int result;
        // Row numbers in the trace skip comment lines, so the row after "; comment" is Filter 1.
        // Flag 2 is refused here although LoadTabFiltri keeps it. Frequencies are printed as
        // signed 32-bit values: 3000000000 - 4294967296 = -1294967296.
        const char* trace;
    } const cases[] = {
        {"; header\n1800000 2000000 1\n0x1B7740 0x1E8480 0\n60000000 60000001 1\n", 0,
         "USB Filter 2 60000000,60000001,1\n"},
        {"1800000 2000000 1\n; comment\n3500000 4000000 2\n", 2, "!ERR USB Filter 1 3500000,4000000,2\n"},
        {"3000000000 3100000000 1\n", 2, "!ERR USB Filter 0 -1294967296,-1194967296,1\n"},
        {"1800000 2000000 257\n", 2, "!ERR USB Filter 0"},
        {"1800000 2000000\n", 2, "!ERR USB Filter 0"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new root for each case leaves f.txt as the only file to list.
        TempRoot root;
        TestWorks w;
        root.Write("/mnt/f.txt", c.text);
        ASSERT_EQ(ListFile_Filter(w.get()), 0);
        CaptureStderr();
        EXPECT_EQ(VeryfyFilterFileUSB(w.get()), c.result);
        EXPECT_NE(GetCapturedStderr().find(c.trace), std::string::npos);
        // Checking never touches the table or its file.
        EXPECT_FALSE(root.Exists(kFilter));
    }
    // A line far longer than any row is rejected, not read in pieces.
    TempRoot root;
    TestWorks w;
    root.Write("/mnt/f.txt", std::string(2000, '1') + " 1 1\n");
    ASSERT_EQ(ListFile_Filter(w.get()), 0);
    EXPECT_EQ(VeryfyFilterFileUSB(w.get()), 2);
}

TEST(FilterFilesUSB, VerifyOfAFileGoneOrASelectionOutsideTheListGivesOne) {
    TempRoot root;
    TestWorks w;
    root.Write("/mnt/f.txt", "1 2 1\n");
    ASSERT_EQ(ListFile_Filter(w.get()), 0);
    // The list holds one entry, so 1 is the first index past its end.
    w->FileIdx = 1;
    EXPECT_EQ(VeryfyFilterFileUSB(w.get()), 1);
    w->FileIdx = 0;
    // Removed after listing, so the entry is still in the list and the failure shows only when the
    // file is opened.
    fs::remove(root.At("/mnt/f.txt"));
    EXPECT_EQ(VeryfyFilterFileUSB(w.get()), 1);
}
}  // namespace
