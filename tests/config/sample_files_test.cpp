/*
 * Loads the simulator's sample files with the real loaders and checks that the resulting tables
 * make sense. A sample goes from the source tree into a scratch root under /opt/set, and the
 * loader reads it from there, so the shipped copy is never written. The setup sample is also saved
 * again and compared with its source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/bandcfg.h"
#include "config/setup.h"
#include "config/table_works.h"
#include "support/temp_root.h"

// The factory files the simulator ships must load as the board would load them.
namespace {
namespace fs = std::filesystem;

std::string SampleFile(const std::string& name) {
    fs::path dir = fs::path(__FILE__).parent_path().parent_path().parent_path() / "sim/root/opt/set";
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Install(const TempRoot& root, const std::string& name) {
    std::string text = SampleFile(name);
    // A failed ASSERT returns from this helper only; the test is marked as failed, but the caller
    // carries on without the file.
    ASSERT_FALSE(text.empty()) << name;
    root.Write("/opt/set/" + name, text);
}

TEST(SampleFiles, ConfigCoversTheBandsWithPlausibleCoefficients) {
    TempRoot root;
    TableWorks w;
    Install(root, "config.txt");
    ReadConfigFile(w.get());
    // Stops the test before the first and last rows are indexed in a table that may be empty.
    ASSERT_GE(w->NumBandCfg, 2);
    const BandCfgRow* r = w->BandCfg;
    EXPECT_EQ(r[0].FreqStart, 1800000u);
    EXPECT_EQ(r[w->NumBandCfg - 1].FreqStart, 54000000u);
    for (int i = 0; i < w->NumBandCfg; i++) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_LT(r[i - 1].FreqStart, r[i].FreqStart);
        }
        // Dividing by the nominal value turns the tolerance into 5 percent: 5.4e-06 gives about
        // 1.047 and passes, 5.5e-06 gives about 1.067 and fails.
        EXPECT_NEAR(r[i].Kfwd / 5.15657894e-06f, 1.0f, 0.05f);
        EXPECT_NEAR(r[i].Krefl / 3.32627542e-06f, 1.0f, 0.05f);
        EXPECT_NEAR(r[i].Kpwin / 5.50781033e-06f, 1.0f, 0.05f);
        EXPECT_FLOAT_EQ(r[i].Kdir, -0.007f);
        EXPECT_GT(r[i].SogliaFWD, 0.0f);
        EXPECT_GT(r[i].TuneStep, 0);
    }
}

TEST(SampleFiles, FanCurvesAscend) {
    TempRoot root;
    TableWorks w;
    for (const char* name : {"ventola.txt", "ventolaSSB.txt", "ventolaDIG.txt"}) Install(root, name);
    for (int i = 0; i < 3; i++) ReadVentolaFile(w.get(), i);
    const VentolaRow* curves[] = {w->Ventola, w->VentolaSSB, w->VentolaDIG};
    const int counts[] = {w->NumVentola, w->NumVentolaSSB, w->NumVentolaDIG};
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        ASSERT_GE(counts[c], 3);
        EXPECT_EQ(curves[c][counts[c] - 1].Perc, 100);
        // The comparison is strict, so two rows with the same temperature fail as well.
        for (int i = 1; i < counts[c]; i++) EXPECT_LT(curves[c][i - 1].Temp, curves[c][i].Temp);
    }
}

TEST(SampleFiles, SetupSurvivesARoundTrip) {
    TempRoot root;
    TableWorks w;
    Install(root, "setup.txt");
    readSetup(w.get());
    EXPECT_EQ(w->setup->EnableKeyb.load(), '0');
    EXPECT_EQ(w->setup->EnableGPIO.load(), '1');  // the simulation has the buttons and panel
    EXPECT_STREQ(w->setup->LinPort, "/dev/ttyAMA0");
    writeSetup(w.get());
    // Compares byte for byte, so the sample has to be kept in exactly the key order and number
    // format that writeSetup produces.
    EXPECT_EQ(root.Read("/opt/set/setup.txt"), SampleFile("setup.txt"));
}
}  // namespace
