/*
 * Tests the setup file in both directions: what readSetup makes of a text, and what writeSetup
 * puts out from the record. Some values live twice, as the text of the file and as a converted
 * working value, and the tests check where the two differ. Malformed input must leave defaults or
 * bounded values behind, and the next save must still give a complete file with every key in
 * order.
 */
#include "config/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/setup_keys.h"
#include "core/globals.h"
#include "support/temp_root.h"

namespace {
const char* const kSetup = "/opt/set/setup.txt";

// Written out by hand from the key list of the file, not from the key table.
const char* const kDefaultSetup =
    "EnableKeyb: 1\nEnableSpi: 0\nEnableTouch: 0\nDelayedTouch: 0\nEnableGPIO: 1\n"
    "EnableRead: 0\nEnableWrite: 0\nEnableCAT: 0\nEnableLinear: 1\nEnableTime: 1\n"
    "WebSocket: 1\nPitch: 2500\nQuality: 100\nAudioIn: hw:1\nInChannels: 1\n"
    "AudioCompress: 0\nAudioOut: hw:1\nServer: 127.0.0.1\nTcpPort: 6666\n"
    "CatPort: /dev/QUEXCAT\nSerPort: /dev/QUEXSER\nLinPort: /dev/ttyAMA0\nNumAntenna: 1\n"
    "EnablePwrPeak: 0\nTempMode: 0\nFreqSensIn: 0\nFreqPeriodTime: 10\nAttenuator: 0\n"
    "AttenuatorTune: 0\nSWRescAutoTune: 0\nViewTimeStr: 0\nViewTemp: 0\n"
    "MaxTemperature: 700\nMaxTemperature2: 800\nAutoTuneMaxCicli: 0\nPowerUnits: 0\n"
    "SaveScreenIdx: 0\nAutoTuneMode: 0\nEnableFFT: 0\nDivide: 0\nMaxTempAllowed: 75\n"
    "MaxTempAllowed2: 85\nPSpar1: 1\nPSpar2: 1000\nIsteresi1: 1\nIsteresi2: 1\nPSpar3: 0\n"
    "PSpar4: 0\nOffsetPlot: 0\nRefLevelPlot: 0\nRefPosPlot: 10\nPointDivPlot: 10\n"
    "CatSerialPort: /dev/QUEX817\nTUNEenabled: 0\nNumBanco: 0\nGMpar1: 2\nGMpar2: 100\n"
    "Peak_media: 2\nPeak_ValDec: 10\nPeak_TimeDec: 1\nPeak_Time: 3000\nMAXbank: 3\n"
    "BTN_longpress_Time: 5\nEnableDebug: 0\nEnable1600: 1\nEnableLOGTemp: 0\n"
    "AudioBuffers: 20\nAutoTuneTipo: 0\nCPUTempVentola: 80\nCPUPercVentola: 70\n"
    "ChunkTime: 10.000000\nBufferingTime: 100.000000\nFANmode: 0\nViewType: 1\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Compares whole lines, so looking for "NumBanco: 2" is not satisfied by "NumBanco: 20".
bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

// Exactly the 74 keys in file order, each line "Key: value" and complete.
::testing::AssertionResult WellFormed(const std::string& text) {
    // The empty test comes first because back() must not be called on an empty string. The final
    // LF needs its own check, as splitting into lines hides whether it was there.
    if (text.empty() || text.back() != '\n') return ::testing::AssertionFailure() << "no final LF";
    std::vector<std::string> lines = Lines(text);
    if (lines.size() != static_cast<size_t>(kNumSetupKeys))
        return ::testing::AssertionFailure() << lines.size() << " lines";
    for (int i = 0; i < kNumSetupKeys; i++) {
        std::string prefix = std::string(kSetupKeys[i].key) + ": ";
        // A line that is no longer than its prefix has a key but no value, and counts as
        // malformed.
        if (lines[i].compare(0, prefix.size(), prefix) != 0 || lines[i].size() == prefix.size())
            return ::testing::AssertionFailure() << "line " << i << ": " << lines[i];
    }
    return ::testing::AssertionSuccess();
}

// Makes a string of a zero-terminated field, so that EXPECT_EQ compares characters and not
// addresses.
std::string Text(const char* field) { return std::string(field); }

TEST(SetupFile, MissingFileIsCreatedWithTheDefaults) {
    TempRoot root;
    TestWorks w;
    readSetup(w.get());
    ASSERT_TRUE(root.Exists(kSetup));
    EXPECT_EQ(root.Read(kSetup), kDefaultSetup);
    EXPECT_EQ(w->setup->EnableSerial.load(), '1');
    EXPECT_EQ(w->setup->EnableCatSerial.load(), '1');
    EXPECT_EQ(w->setup->SpectrumOn.load(), '1');
    // This path does not derive the audio values: the start-up ones stay.
    EXPECT_EQ(w->ChunkSamples.load(), 240);

    // Reading the file just written changes nothing and writes it back identically.
    readSetup(w.get());
    writeSetup(w.get());
    EXPECT_EQ(root.Read(kSetup), kDefaultSetup);
    // The default chunk of 10 ms gives 480 samples, or 48 per millisecond, and 100 ms of buffering
    // gives 100 / 10 = 10 chunks.
    EXPECT_EQ(w->ChunkSamples.load(), 480);
    EXPECT_EQ(w->BufferingChunks.load(), 10);
}

// One case: the text to read, a check of the record right after the read, and lines that must be
// in the file after the save.
struct RoundTrip {
    const char* name;
    const char* file;
    std::function<void(works*)> check;
    // These may differ from the input where a conversion loses something: OffsetPlot -25 becomes
    // -2 in the record and is saved as -20.
    std::vector<const char*> written;
};

TEST(SetupFile, ReadAndWriteBack) {
    const RoundTrip cases[] = {
        {"key without blank is ignored, trailing text after a flag is",
         "EnableKeyb:0\nEnableSpi: 1 and more\n",
         [](works* w) {
             // Without the blank after the colon the key is not recognised, so the 0 is ignored
             // and the default 1 stays.
             EXPECT_EQ(w->setup->EnableKeyb.load(), '1');
             EXPECT_EQ(w->setup->EnableSpi.load(), '1');
         },
         {"EnableKeyb: 1", "EnableSpi: 1"}},
        {"CR LF line ends", "NumAntenna: 3\r\nPitch: 1200\r\nTcpPort: 40000\r\n",
         [](works* w) {
             // The file counts antennas from 1 and the record from 0, so 3 is held as 2 and saved
             // as 3 again.
             EXPECT_EQ(w->AntennaIdx.load(), 2);
             // The CR must not become part of a text value, or it would be written back inside the
             // line.
             EXPECT_EQ(Text(w->setup->Pitch), "1200");
         },
         {"NumAntenna: 3", "Pitch: 1200", "TcpPort: 40000"}},
        {"temperature limits are clamped",
         "MaxTemperature: 900\nMaxTemperature2: 150\nMaxTempAllowed: 75\n",
         [](works* w) {
             // The file holds tenths of a degree: 900 means 90.0 and is cut to the allowed 75,
             // which is saved as 750.
             EXPECT_FLOAT_EQ(w->MaxTemperature.load(), 75.0f);
             // 150 means 15.0, which is below the floor of 20 and is raised to it, then saved as
             // 200.
             EXPECT_FLOAT_EQ(w->MaxTemperature2.load(), 20.0f);
         },
         {"MaxTemperature: 750", "MaxTemperature2: 200"}},
        {"plot offset divides as an integer", "OffsetPlot: -25\n",
         [](works* w) { EXPECT_DOUBLE_EQ(w->OffsetPlot.load(), -2.0); },
         {"OffsetPlot: -20"}},
        {"audio chunking", "ChunkTime: 20.0\nBufferingTime: 100.0\n",
         [](works* w) {
             // 20 ms at 48 samples each give 960, and 100 ms hold five such chunks.
             EXPECT_EQ(w->ChunkSamples.load(), 960);
             EXPECT_EQ(w->BufferingChunks.load(), 5);
         },
         {"ChunkTime: 20.000000", "BufferingTime: 100.000000"}},
        {"debug level 2 lasts for the run only", "EnableDebug: 2\n",
         [](works* w) { EXPECT_EQ(w->EnableDebug.load(), 2); }, {"EnableDebug: 0"}},
        {"Enable1600 turns the spectrum on", "EnableFFT: 0\nEnable1600: 0\n",
         [](works* w) {
             // The presence of an Enable1600 line is enough: its value here is 0 and the spectrum
             // is still on. The next case leaves the line out, and EnableFFT decides.
             EXPECT_EQ(w->setup->SpectrumOn.load(), '1');
             EXPECT_EQ(w->setup->Enable1600.load(), '0');
         },
         {"EnableFFT: 0", "Enable1600: 0"}},
        {"without Enable1600 the spectrum follows EnableFFT", "EnableFFT: 0\n",
         [](works* w) { EXPECT_EQ(w->setup->SpectrumOn.load(), '0'); }, {"EnableFFT: 0"}},
        {"a key twice takes the last", "NumBanco: 1\nNumBanco: 2\n",
         [](works* w) { EXPECT_EQ(w->NumBanco.load(), 2); }, {"NumBanco: 2"}},
        {"scaled values survive a save", "SWRescAutoTune: 105\nPeak_ValDec: 25\nBTN_longpress_Time: 7\n",
         [](works* w) {
             // The file holds scaled integers: 105 is 1.05, and below 25 is 2.5 and 7 is 0.7. A
             // save has to round when scaling back, or an inexact fraction could come out one
             // lower.
             EXPECT_NEAR(w->SWRescAutoTune.load(), 1.05f, 1e-6f);
             EXPECT_DOUBLE_EQ(PeakDecrement.load(), 2.5);
             EXPECT_DOUBLE_EQ(TIME_LONG_PRESS.load(), 0.7);
         },
         {"SWRescAutoTune: 105", "Peak_ValDec: 25", "BTN_longpress_Time: 7"}},
        {"Divide reads a non-number as 0; Server is copied", "Divide: x\nServer: 10.0.0.2\n",
         [](works* w) {
             // This key differs from numeric ones such as FreqPeriodTime, where text that is not a
             // number keeps the default.
             EXPECT_EQ(w->Divide.load(), 0);
             EXPECT_EQ(Text(w->ServerCopy), "10.0.0.2");
         },
         {"Divide: 0", "Server: 10.0.0.2"}},
        {"digits and numbers feed their working values",
         "FANmode: 2\nViewType: 3\nTUNEenabled: 1\nPeak_Time: 1500\nAudioCompress: 24000\n",
         [](works* w) {
             EXPECT_EQ(w->FANmode.load(), 2);
             EXPECT_EQ(w->ViewType.load(), 3);
             EXPECT_EQ(w->TUNEenabled.load(), 1);
             EXPECT_EQ(TimerPeakSec.load(), 1500);
             EXPECT_EQ(w->AudioCompress.load(), 24000);
         },
         {"FANmode: 2", "ViewType: 3", "TUNEenabled: 1", "Peak_Time: 1500",
          "AudioCompress: 24000"}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        root.Write(kSetup, c.file);
        readSetup(w.get());
        // Runs between the read and the save, so it sees the values as they were parsed.
        c.check(w.get());
        writeSetup(w.get());
        std::string out = root.Read(kSetup);
        EXPECT_TRUE(WellFormed(out));
        for (const char* line : c.written) EXPECT_TRUE(HasLine(out, line)) << line;
    }
}

TEST(SetupFile, BadInputIsBoundedOrKeepsTheDefault) {
    TempRoot root;
    TestWorks w;
    root.Write(kSetup, "LinPort: " + std::string(5000, 'x') +
                           "\nAudioIn: plughw:CARD=Device,DEV=0\nPSpar2: 1234567\n"
                           "FreqPeriodTime: abc\nTcpPort: \nNumAntenna: x\nEnableKeyb: \n"
                           "MaxTempAllowed: 9z\nChunkTime: fast\nBufferingTime: nan\n");
    readSetup(w.get());
    // The field keeps 12 characters, exactly the length of the default /dev/ttyAMA0; the other
    // 4988 are dropped.
    EXPECT_EQ(Text(w->setup->LinPort), std::string(12, 'x'));
    // Cut after 19 characters, in the middle of the device name.
    EXPECT_EQ(Text(w->setup->AudioIn), "plughw:CARD=Device,");
    EXPECT_EQ(Text(w->setup->PSpar2), "12345");
    // The number is taken from the whole input, so it is complete although the text field above
    // holds only five digits.
    EXPECT_EQ(w->PSpar2.load(), 1234567);
    EXPECT_EQ(w->FreqPeriodTime.load(), 10);
    // A key with nothing after it keeps the default, just like the non-numeric values around it.
    EXPECT_EQ(w->TcpPort.load(), 6666);
    EXPECT_EQ(w->AntennaIdx.load(), 0);
    EXPECT_EQ(w->setup->EnableKeyb.load(), '1');
    EXPECT_EQ(w->MaxTempAllowed.load(), 9);  // leading digits are a number, as strtol reads them
    EXPECT_FLOAT_EQ(w->setup->ChunkTime.load(), 10.0f);
    // "nan" is a valid number to the C conversion functions, so keeping the default here takes
    // more than checking that something was parsed.
    EXPECT_FLOAT_EQ(w->setup->BufferingTime.load(), 100.0f);

    writeSetup(w.get());
    std::string out = root.Read(kSetup);
    EXPECT_TRUE(WellFormed(out));
    EXPECT_TRUE(HasLine(out, "LinPort: xxxxxxxxxxxx"));
    EXPECT_TRUE(HasLine(out, "PSpar2: 1234567"));  // from the working value, not the cut text
    EXPECT_TRUE(HasLine(out, "FreqPeriodTime: 10"));
}

TEST(SetupFile, ZeroChunkTimeLeavesBufferingChunks) {
    TempRoot root;
    TestWorks w;
    // A value that no default gives, so it shows whether the chunk count was touched. With a chunk
    // time of 0 the division 100 / 0 has no usable result, and the old count has to stay.
    w->BufferingChunks = 7;
    root.Write(kSetup, "ChunkTime: 0\nBufferingTime: 100\n");
    readSetup(w.get());
    EXPECT_EQ(w->ChunkSamples.load(), 0);
    EXPECT_EQ(w->BufferingChunks.load(), 7);
}

TEST(SetupFile, BinaryGarbageNeverBreaksTheFile) {
    // The fixed seed gives the same twenty inputs in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; round++) {
        TempRoot root;
        TestWorks w;
        std::string junk;
        for (int i = 0; i < 4000; i++) {
            // About one byte in fifty gets a real key in front of it, some 80 per file. Random
            // bytes alone would hardly ever form a key, and the value parsers would not be
            // reached.
            if (rng() % 50 == 0) junk += kSetupKeys[rng() % kNumSetupKeys].key + std::string(": ");
            // Covers all 256 byte values, so zero bytes and line ends turn up inside values too.
            junk += static_cast<char>(rng() & 0xFF);
        }
        root.Write(kSetup, junk);
        readSetup(w.get());
        writeSetup(w.get());
        EXPECT_TRUE(WellFormed(root.Read(kSetup)));
    }
}

TEST(SetupFile, VerifyTemperatureFloorThenCap) {
    TestWorks w;
    w->MaxTempAllowed = 15;
    w->MaxTemperature = 10.0f;
    w->MaxTempAllowed2 = 85;
    w->MaxTemperature2 = NAN;
    VerifyTemperature(w.get());
    // The order matters: 10 is first raised to the floor of 20 and then cut to the allowed 15.
    // Cutting first would leave 10, and the floor would then give 20, above the limit.
    EXPECT_FLOAT_EQ(w->MaxTemperature.load(), 15.0f);
    // NaN compares false with everything, so a plain "below the floor" test would let it through;
    // it has to come out as the floor.
    EXPECT_FLOAT_EQ(w->MaxTemperature2.load(), 20.0f);
}
}  // namespace
