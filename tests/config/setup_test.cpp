/*
 * Puts setup files of many kinds through readSetup and checks the working values, the log and the
 * file that writeSetup then produces. A line goes from text to a setting, often scaled or shifted
 * on the way, and a save turns it back, so most cases compare both ends. Refused values must leave
 * the default in force without disturbing the lines around them. The written file is held to the
 * key table by WellFormed, and the defaults to a text kept here by hand. Log checks need a
 * LogCapture made before the read and taken after it.
 */
#include "config/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "amp/commands.h"
#include "config/setup_keys.h"
#include "core/log.h"
#include "core/works.h"
#include "support/temp_root.h"

namespace {
namespace fs = std::filesystem;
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

// Splits at LF and leaves a CR in place, so a CR in a written file would make its line differ from
// the expected one. A last line without LF is returned like the others.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Whole lines are compared, so NumBanco: 2 is not satisfied by NumBanco: 20.
bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

// Exactly the 74 keys in file order, each line "Key: value" and complete.
::testing::AssertionResult WellFormed(const std::string& text) {
    // The end is tested on the raw text, because Lines would return a cut last line as if it were
    // complete.
    if (text.empty() || text.back() != '\n') return ::testing::AssertionFailure() << "no final LF";
    std::vector<std::string> lines = Lines(text);
    if (lines.size() != static_cast<size_t>(kNumSetupKeys))
        return ::testing::AssertionFailure() << lines.size() << " lines";
    for (int i = 0; i < kNumSetupKeys; i++) {
        std::string prefix = std::string(kSetupKeys[i].key) + ": ";
        // A line no longer than its prefix has the key but no value and counts as broken.
        if (lines[i].compare(0, prefix.size(), prefix) != 0 || lines[i].size() == prefix.size())
            return ::testing::AssertionFailure() << "line " << i << ": " << lines[i];
    }
    return ::testing::AssertionSuccess();
}

// Makes a string of a character field, so that EXPECT_EQ compares the text and not two addresses.
// The field must be zero-terminated.
std::string Text(const char* field) { return std::string(field); }

TEST(SetupFile, MissingFileIsCreatedWithTheDefaults) {
    TempRoot root;
    TestWorks w;
    readSetup(w.get());
    ASSERT_TRUE(root.Exists(kSetup));
    EXPECT_EQ(root.Read(kSetup), kDefaultSetup);
    // These three have no key of their own in the file. Flags hold the characters '0' and '1', not
    // the numbers.
    EXPECT_EQ(w->setup->EnableSerial.load(), '1');
    EXPECT_EQ(w->setup->EnableCatSerial.load(), '1');
    EXPECT_EQ(w->setup->SpectrumOn.load(), '1');
    // This path does not derive the audio values: the start-up ones stay.
    EXPECT_EQ(w->ChunkSamples.load(), 240);

    // Reading the file just written changes nothing and writes it back identically.
    readSetup(w.get());
    writeSetup(w.get());
    EXPECT_EQ(root.Read(kSetup), kDefaultSetup);
    // This time the ChunkTime and BufferingTime lines were read: 10 times 48 samples gives 480,
    // and 100 / 10 gives 10 chunks.
    EXPECT_EQ(w->ChunkSamples.load(), 480);
    EXPECT_EQ(w->BufferingChunks.load(), 10);
}

// file is what readSetup gets, check looks at the working values after it, and written lists lines
// that must appear in the file after writeSetup.
struct RoundTrip {
    const char* name;
    const char* file;
    std::function<void(works*)> check;
    std::vector<const char*> written;
};

TEST(SetupFile, ReadAndWriteBack) {
    // The file's numbers are often scaled. OffsetPlot: -25 is divided by ten as an integer, which
    // gives -2 and not -2.5, so the save writes -20. EnableDebug: 2 holds while the program runs
    // but is saved as 0.
    const RoundTrip cases[] = {
        {"key without blank is ignored, trailing text after a flag is",
         "EnableKeyb:0\nEnableSpi: 1 and more\n",
         [](works* w) {
             // EnableKeyb is 1 by default, so the 0 in the line without a blank would show if it
             // were taken. For EnableSpi the default is 0, so the 1 proves that its line was read.
             EXPECT_EQ(w->setup->EnableKeyb.load(), '1');
             EXPECT_EQ(w->setup->EnableSpi.load(), '1');
         },
         {"EnableKeyb: 1", "EnableSpi: 1"}},
        {"CR LF line ends",
         "NumAntenna: 3\r\nPitch: 1200\r\nTcpPort: 40000\r\n",
         [](works* w) {
             // The file counts antennas from 1 and AntennaIdx from 0, so 3 is held as 2 and saved
             // as 3 again. The CR must not end up in the Pitch text.
             EXPECT_EQ(w->AntennaIdx.load(), 2);
             EXPECT_EQ(Text(w->setup->Pitch), "1200");
         },
         {"NumAntenna: 3", "Pitch: 1200", "TcpPort: 40000"}},
        {"temperature limits are clamped",
         "MaxTemperature: 900\nMaxTemperature2: 150\nMaxTempAllowed: 75\n",
         [](works* w) {
             // The file holds tenths of a degree. 900 is 90.0, is lowered to the 75 of
             // MaxTempAllowed and is saved as 750; 150 is 15.0, is raised to the floor of 20 and
             // is saved as 200.
             EXPECT_FLOAT_EQ(w->MaxTemperature.load(), 75.0f);
             EXPECT_FLOAT_EQ(w->MaxTemperature2.load(), 20.0f);
         },
         {"MaxTemperature: 750", "MaxTemperature2: 200"}},
        {"plot offset divides as an integer",
         "OffsetPlot: -25\n",
         [](works* w) { EXPECT_DOUBLE_EQ(w->OffsetPlot.load(), -2.0); },
         {"OffsetPlot: -20"}},
        {"audio chunking",
         "ChunkTime: 20.0\nBufferingTime: 100.0\n",
         [](works* w) {
             // 20 times 48 samples gives 960, and 100 / 20 gives 5 chunks.
             EXPECT_EQ(w->ChunkSamples.load(), 960);
             EXPECT_EQ(w->BufferingChunks.load(), 5);
         },
         {"ChunkTime: 20.000000", "BufferingTime: 100.000000"}},
        {"debug level 2 lasts for the run only",
         "EnableDebug: 2\n",
         [](works* w) { EXPECT_EQ(w->EnableDebug.load(), 2); },
         {"EnableDebug: 0"}},
        {"Enable1600 turns the spectrum on",
         "EnableFFT: 0\nEnable1600: 0\n",
         [](works* w) {
             // It is the presence of the Enable1600 line that switches the spectrum on, not its
             // value: the flag itself stays '0', and EnableFFT is saved as it was read.
             EXPECT_EQ(w->setup->SpectrumOn.load(), '1');
             EXPECT_EQ(w->setup->Enable1600.load(), '0');
         },
         {"EnableFFT: 0", "Enable1600: 0"}},
        {"without Enable1600 the spectrum follows EnableFFT",
         "EnableFFT: 0\n",
         [](works* w) { EXPECT_EQ(w->setup->SpectrumOn.load(), '0'); },
         {"EnableFFT: 0"}},
        {"a key twice takes the last",
         "NumBanco: 1\nNumBanco: 2\n",
         [](works* w) { EXPECT_EQ(w->NumBanco.load(), 2); },
         {"NumBanco: 2"}},
        {"scaled values survive a save",
         "SWRescAutoTune: 105\nPeak_ValDec: 25\nBTN_longpress_Time: 7\n",
         [](works* w) {
             // 105 hundredths become 1.05, which a float can't hold exactly, hence the tolerance.
             // The save must still give 105 and not 104, which cutting off the fraction could
             // produce.
             EXPECT_NEAR(w->SWRescAutoTune.load(), 1.05f, 1e-6f);
             EXPECT_DOUBLE_EQ(w->PeakDecrement.load(), 2.5);
             EXPECT_DOUBLE_EQ(w->TIME_LONG_PRESS.load(), 0.7);
         },
         {"SWRescAutoTune: 105", "Peak_ValDec: 25", "BTN_longpress_Time: 7"}},
        {"Divide reads a non-number as 0; Server is copied",
         "Divide: x\nServer: 10.0.0.2\n",
         [](works* w) {
             // The x gives 0, which is also the default of Divide, so this case can't tell a
             // refused value from a converted one.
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
             EXPECT_EQ(w->TimerPeakSec.load(), 1500);
             EXPECT_EQ(w->AudioCompress.load(), 24000);
         },
         {"FANmode: 2", "ViewType: 3", "TUNEenabled: 1", "Peak_Time: 1500", "AudioCompress: 24000"}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        root.Write(kSetup, c.file);
        readSetup(w.get());
        c.check(w.get());
        // Saving straight after the read, with no change in between, shows whether a value
        // survives being scaled and scaled back.
        writeSetup(w.get());
        std::string out = root.Read(kSetup);
        EXPECT_TRUE(WellFormed(out));
        for (const char* line : c.written) EXPECT_TRUE(HasLine(out, line)) << line;
    }
}

TEST(SetupFile, MalformedValuesKeepTheDefault) {
    TempRoot root;
    TestWorks w;
    // Covers words, empty values and a number followed by a letter. The C library's number
    // functions accept nan as a value, so BufferingTime needs more than a check that something was
    // converted.
    root.Write(kSetup,
               "FreqPeriodTime: abc\nTcpPort: \nNumAntenna: x\nEnableKeyb: \n"
               "MaxTempAllowed: 9z\nChunkTime: fast\nBufferingTime: nan\n");
    readSetup(w.get());
    EXPECT_EQ(w->FreqPeriodTime.load(), 10);
    EXPECT_EQ(w->TcpPort.load(), 6666);
    EXPECT_EQ(w->AntennaIdx.load(), 0);
    EXPECT_EQ(w->setup->EnableKeyb.load(), '1');
    EXPECT_EQ(w->MaxTempAllowed.load(), 9);  // leading digits are a number, as strtol reads them
    EXPECT_FLOAT_EQ(w->setup->ChunkTime.load(), 10.0f);
    EXPECT_FLOAT_EQ(w->setup->BufferingTime.load(), 100.0f);
    // The audio values come from the defaults kept.
    EXPECT_EQ(w->ChunkSamples.load(), 480);
    EXPECT_EQ(w->BufferingChunks.load(), 10);

    writeSetup(w.get());
    std::string out = root.Read(kSetup);
    EXPECT_TRUE(WellFormed(out));
    EXPECT_TRUE(HasLine(out, "FreqPeriodTime: 10"));
}

// Captures what the system log says while it lives.
class LogCapture {
public:
    // The log is opened before stderr is redirected. The tests rely on its lines going to stderr,
    // since that is all the capture sees.
    LogCapture() {
        LogOpen(true);
        testing::internal::CaptureStderr();
    }
    // Ends the capture as well as returning its text, so it is called once for each object and
    // before the next capture starts.
    std::string Take() { return testing::internal::GetCapturedStderr(); }
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after the last hit, so overlapping matches count as well.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// isDefault looks at the working value, which may be scaled, while written is the whole line
// expected in the file, in the file's own units.
struct Bounded {
    const char* line;
    std::function<bool(works*)> isDefault;
    const char* written;
};

// Each value out of its setting's range is logged once by key and leaves the
// default in force, in the working value and in the file written next.
TEST(SetupFile, OutOfRangeValuesKeepTheDefault) {
    // Working values can differ from the numbers in the file: the default BTN_longpress_Time: 5 is
    // 0.5 in TIME_LONG_PRESS, and NumAntenna: 1 is AntennaIdx 0. BTN_longpress_Time, ViewType,
    // NumAntenna and TcpPort are tried on both sides of their range.
    const Bounded cases[] = {
        {"BTN_longpress_Time: 0", [](works* w) { return w->TIME_LONG_PRESS == 0.5; }, "BTN_longpress_Time: 5"},
        {"BTN_longpress_Time: 51", [](works* w) { return w->TIME_LONG_PRESS == 0.5; }, "BTN_longpress_Time: 5"},
        {"ViewType: 9", [](works* w) { return w->ViewType == 1; }, "ViewType: 1"},
        {"ViewType: 0", [](works* w) { return w->ViewType == 1; }, "ViewType: 1"},
        {"NumAntenna: 0", [](works* w) { return w->AntennaIdx == 0; }, "NumAntenna: 1"},
        {"NumAntenna: 4", [](works* w) { return w->AntennaIdx == 0; }, "NumAntenna: 1"},
        {"FANmode: 3", [](works* w) { return w->FANmode == 0; }, "FANmode: 0"},
        {"Attenuator: 4", [](works* w) { return w->Attenuator == 0; }, "Attenuator: 0"},
        {"AutoTuneMaxCicli: 5", [](works* w) { return w->AutoTuneMaxCicli == 0; }, "AutoTuneMaxCicli: 0"},
        {"SaveScreenIdx: 9", [](works* w) { return w->SaveScreenIdx == 0; }, "SaveScreenIdx: 0"},
        {"TcpPort: 0", [](works* w) { return w->TcpPort == 6666; }, "TcpPort: 6666"},
        {"TcpPort: 70000", [](works* w) { return w->TcpPort == 6666; }, "TcpPort: 6666"},
        {"PSpar2: 1234567", [](works* w) { return w->PSpar2 == 1000; }, "PSpar2: 1000"},
        {"GMpar1: -1", [](works* w) { return w->GMpar1 == 2; }, "GMpar1: 2"},
        {"FreqPeriodTime: 5", [](works* w) { return w->FreqPeriodTime == 10; }, "FreqPeriodTime: 10"},
        {"MaxTempAllowed: 150", [](works* w) { return w->MaxTempAllowed == 75; }, "MaxTempAllowed: 75"},
        {"PointDivPlot: 0", [](works* w) { return w->PointDivPlot == 10; }, "PointDivPlot: 10"},
        {"RefPosPlot: 11", [](works* w) { return w->RefPosPlot == 10; }, "RefPosPlot: 10"},
        {"OffsetPlot: 2010", [](works* w) { return w->OffsetPlot == 0.0; }, "OffsetPlot: 0"},
        {"Divide: -3", [](works* w) { return w->Divide == 0; }, "Divide: 0"},
        {"MAXbank: 1", [](works* w) { return w->MAXbank == 3; }, "MAXbank: 3"},
        {"NumBanco: 20", [](works* w) { return w->NumBanco == 0; }, "NumBanco: 0"},
        {"Peak_media: -1", [](works* w) { return w->fattoremedia == 2; }, "Peak_media: 2"},
        {"CPUPercVentola: 101", [](works* w) { return w->CPUPercVentola == 70; }, "CPUPercVentola: 70"},
        {"AudioBuffers: 0", [](works* w) { return w->AudioBuffers == 20; }, "AudioBuffers: 20"},
        {"SWRescAutoTune: 1001", [](works* w) { return w->SWRescAutoTune == 0.0f; }, "SWRescAutoTune: 0"},
        {"ChunkTime: 10000000", [](works* w) { return w->setup->ChunkTime == 10.0f && w->ChunkSamples == 480; },
         "ChunkTime: 10.000000"},
        {"ChunkTime: 0", [](works* w) { return w->ChunkSamples == 480; }, "ChunkTime: 10.000000"},
        {"BufferingTime: -5", [](works* w) { return w->BufferingChunks == 10; }, "BufferingTime: 100.000000"},
    };
    // The refused line stands both before and after the two good audio lines. It must do no harm
    // to a setting not yet read nor to one already in force, and it must be logged both times.
    for (const Bounded& c : cases) {
        SCOPED_TRACE(c.line);
        TempRoot root;
        TestWorks w;
        // The audio values are derived only where their lines are read.
        root.Write(kSetup, std::string(c.line) + "\nChunkTime: 10\nBufferingTime: 100\n" + c.line + "\n");
        LogCapture log;
        readSetup(w.get());
        const std::string said = log.Take();
        EXPECT_TRUE(c.isDefault(w.get()));
        // The key is the text up to the colon. The search below adds the setup: prefix and the
        // colon after the key, so PSpar1 would not be counted for PSpar2.
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find(':'));
        EXPECT_EQ(Count(said, "setup: " + key + ": "), 2u) << said;  // once for each line
        writeSetup(w.get());
        EXPECT_TRUE(HasLine(root.Read(kSetup), c.written)) << root.Read(kSetup);
    }
}

// The amplifier commands built from refused values carry the defaults.
TEST(SetupFile, CommandsFromRefusedValuesCarryTheDefaults) {
    TempRoot root;
    TestWorks w;
    // The four-digit fields explain two of these: 12345 for PSpar2 and 10000 for GMpar2 would each
    // need a fifth digit and push the rest of the command along.
    root.Write(kSetup, "NumAntenna: 0\nPSpar1: -1\nPSpar2: 12345\nGMpar2: 10000\nFreqPeriodTime: 100000\n");
    readSetup(w.get());
    const struct {
        int cmd;
        const char* text;
    } sent[] = {{CMD_SA, "SA1;"}, {CMD_PS, "PS0001100000000000;"}, {CMD_GM, "GM00020100;"}, {CMD_FS, "FS00001;"}};
    // PS carries four numbers of four digits: 1, 1000, 0 and 0 give 0001 1000 0000 0000. GM
    // carries 2 and 100 as 0002 0100, SA counts the antenna from 1, and FS sends 1 for the default
    // period of 10.
    for (const auto& c : sent) {
        char text[32];
        FormatLinearCmd(w.get(), c.cmd, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

// The ends of each range are values like any other.
TEST(SetupFile, RangeEndsAreTaken) {
    TempRoot root;
    TestWorks w;
    // The values lie at a limit of their setting, so a comparison that is off by one would refuse
    // them and leave the default, which differs from the value given here.
    root.Write(kSetup,
               "BTN_longpress_Time: 3\nViewType: 5\nNumAntenna: 3\nTcpPort: 65535\nChunkTime: 2.5\n"
               "BufferingTime: 1000\nPSpar4: 9999\nRefLevelPlot: -300\nMAXbank: 20\nFANmode: 2\n");
    readSetup(w.get());
    EXPECT_DOUBLE_EQ(w->TIME_LONG_PRESS.load(), 0.3);
    EXPECT_EQ(w->ViewType.load(), 5);
    EXPECT_EQ(w->AntennaIdx.load(), 2);
    // The cast compares sixteen unsigned bits, so the check holds even for a field type that would
    // show 65535 as -1.
    EXPECT_EQ(uint16_t(w->TcpPort.load()), 65535);
    // A fractional ChunkTime works too: 2.5 times 48 gives 120 samples, and 1000 / 2.5 gives 400
    // chunks.
    EXPECT_EQ(w->ChunkSamples.load(), 120);
    EXPECT_EQ(w->BufferingChunks.load(), 400);
    EXPECT_EQ(w->PSpar4.load(), 9999);
    EXPECT_EQ(w->RefLevelPlot.load(), -300);
    EXPECT_EQ(w->MAXbank.load(), 20);
    EXPECT_EQ(w->FANmode.load(), 2);
}

// The text in use and the text saved are kept apart, because a refused text is replaced by the
// default for the run but still goes back into the file.
struct LongText {
    const char* line;
    std::function<std::string(works*)> field;
    const char* inUse;    // the text in force for this run
    const char* written;  // the line a save writes
};

// A text longer than its field is refused whole and its default used; a
// save writes the file's text back, never a cut one.
TEST(SetupFile, TextThatDoesNotFitIsRefusedNotCut) {
    // Has to outlive the cases below, which hold a pointer into it and not a copy.
    const std::string longLine = "LinPort: " + std::string(5000, 'x');
    // The limit shows in the port names: /dev/ttyUSB0 with 12 characters is taken by CatPort,
    // while /dev/ttyAMA00 with 13 is refused by LinPort. The overlong line is the exception to
    // writing back, and its default is saved instead.
    const LongText cases[] = {
        {"LinPort: /dev/ttyAMA00", [](works* w) { return Text(w->setup->LinPort); }, "/dev/ttyAMA0",
         "LinPort: /dev/ttyAMA00"},
        {"SerPort: /dev/ttyUSB1234", [](works* w) { return Text(w->setup->SerPort); }, "/dev/QUEXSER",
         "SerPort: /dev/ttyUSB1234"},
        {"AudioIn: plughw:CARD=Device,DEV=0", [](works* w) { return Text(w->setup->AudioIn); }, "hw:1",
         "AudioIn: plughw:CARD=Device,DEV=0"},
        {"Server: 192.168.100.200:8080", [](works* w) { return Text(w->setup->Server); }, "127.0.0.1",
         "Server: 192.168.100.200:8080"},
        // Only a piece of this line is ever read: nothing of it can be written back.
        {longLine.c_str(), [](works* w) { return Text(w->setup->LinPort); }, "/dev/ttyAMA0", "LinPort: /dev/ttyAMA0"},
        {"CatSerialPort: /dev/ttyS12345", [](works* w) { return Text(w->setup->CatSerialPort); }, "/dev/QUEX817",
         "CatSerialPort: /dev/ttyS12345"},
        // One that fits exactly is taken.
        {"CatPort: /dev/ttyUSB0", [](works* w) { return Text(w->setup->CatPort); }, "/dev/ttyUSB0",
         "CatPort: /dev/ttyUSB0"},
    };
    for (const LongText& c : cases) {
        // Cut to 40 characters so that the line with 5000 letters does not flood the failure
        // message.
        SCOPED_TRACE(std::string(c.line).substr(0, 40));
        TempRoot root;
        TestWorks w;
        root.Write(kSetup, std::string(c.line) + "\nPitch: 2400\n");
        readSetup(w.get());
        EXPECT_EQ(c.field(w.get()), c.inUse);
        // Guards against a reader that takes the unread rest of a long line for the next line and
        // so loses its place.
        EXPECT_EQ(Text(w->setup->Pitch), "2400") << "the next line is read as usual";
        writeSetup(w.get());
        const std::string out = root.Read(kSetup);
        EXPECT_TRUE(WellFormed(out));
        EXPECT_TRUE(HasLine(out, c.written)) << out;
        // And the same again at the next start.
        readSetup(w.get());
        // The file now holds the refused text again, so this read must refuse it in the same way
        // and not build on what the first one left.
        EXPECT_EQ(c.field(w.get()), c.inUse);
    }
}

// make puts the bad file in place, state is the value expected in SetupFile, and said is a part of
// the log line, or nullptr when the file must not be mentioned.
struct Unusable {
    const char* name;
    std::function<void(const TempRoot&)> make;
    uint8_t state;
    const char* said;
};

// A setup file that gives no settings, or fewer than it should, says so in
// one line; the settings it did not give keep their defaults.
TEST(SetupFile, UnreadableOrCutFileSaysDefaultsAreInUse) {
    // Differs from the defaults in ViewType, whose line is the last in the file. The complete file
    // therefore gives 3, while the half file has lost that line and leaves 1.
    std::string full = kDefaultSetup;
    const std::string changed = "ViewType: 3";
    full.replace(full.find("ViewType: 1"), 11, changed);
    const Unusable cases[] = {
        {"empty", [](const TempRoot& r) { r.Write(kSetup, ""); }, kSetupUnreadable, "unreadable (no settings in it)"},
        {"binary",
         [](const TempRoot& r) {
             std::string junk;
             // A fixed formula and not a random source, so the bytes are the same in each run. As
             // 37 is odd, 256 steps go through all byte values, LF and zero among them.
             for (int i = 0; i < 3000; i++) junk += char((i * 37 + 11) & 0xFF);
             r.Write(kSetup, junk);
         },
         kSetupUnreadable, "unreadable (no settings in it)"},
        {"a directory", [](const TempRoot& r) { fs::create_directory(r.At(kSetup)); }, kSetupUnreadable,
         "unreadable (Is a directory)"},
        {"cut in half", [&](const TempRoot& r) { r.Write(kSetup, full.substr(0, full.size() / 2)); }, kSetupIncomplete,
         "incomplete: 36 of 74 settings read"},
        {"complete", [&](const TempRoot& r) { r.Write(kSetup, full); }, kSetupRead, nullptr},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        TestWorks w;
        c.make(root);
        LogCapture log;
        readSetup(w.get());
        const std::string said = log.Take();
        EXPECT_EQ(w->SetupFile.load(), c.state);
        if (c.said) {
            // The path may appear once only, so one bad file must not produce a series of
            // messages.
            EXPECT_EQ(Count(said, "/opt/set/setup.txt"), 1u) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("/opt/set/setup.txt"), std::string::npos) << said;
        }
        // 3 can come only from the complete file. The port below is 6666 by default and in the
        // file alike, so it must hold in all cases.
        EXPECT_EQ(w->ViewType.load(), c.state == kSetupRead ? 3 : 1);
        EXPECT_EQ(w->TcpPort.load(), 6666);
    }
}

// A zero byte hides the rest of its line, so that line is not taken at all.
TEST(SetupFile, LineWithAZeroByteIsIgnored) {
    TempRoot root;
    TestWorks w;
    // The zero sits inside the value. The piece before it, /dev/tty, would fit the field, so a
    // reader working on terminated strings could take it for a whole value.
    const char file[] = "LinPort: /dev/tty\0AMA1\nSerPort: /dev/ttyS1\n";
    // The size less one keeps the inner zero byte and drops the terminator that the compiler adds.
    root.Write(kSetup, std::string(file, sizeof file - 1));
    readSetup(w.get());
    EXPECT_EQ(Text(w->setup->LinPort), "/dev/ttyAMA0");
    EXPECT_EQ(Text(w->setup->SerPort), "/dev/ttyS1");
}

TEST(SetupFile, BinaryGarbageNeverBreaksTheFile) {
    // The fixed seed makes a failing round repeatable. The generator lives outside the loop, so
    // the rounds get different bytes.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; round++) {
        TempRoot root;
        TestWorks w;
        std::string junk;
        for (int i = 0; i < 4000; i++) {
            // About one byte in fifty is preceded by a real key with its colon and blank. Pure
            // noise would hardly ever contain a key, and the code that reads values would go
            // untested.
            if (rng() % 50 == 0) junk += kSetupKeys[rng() % kNumSetupKeys].key + std::string(": ");
            junk += static_cast<char>(rng() & 0xFF);
        }
        root.Write(kSetup, junk);
        readSetup(w.get());
        writeSetup(w.get());
        // What was read does not matter here: whatever the noise set, the save must give a full
        // set of lines with no value empty or broken across lines.
        EXPECT_TRUE(WellFormed(root.Read(kSetup)));
    }
}

TEST(SetupFile, VerifyTemperatureFloorThenCap) {
    TestWorks w;
    // The allowed maximum lies below the floor of 20, so the order shows: 10 is first raised to 20
    // and then lowered to 15. Capping first would leave 10, and the floor would make it 20.
    w->MaxTempAllowed = 15;
    w->MaxTemperature = 10.0f;
    w->MaxTempAllowed2 = 85;
    // NaN is neither below nor above a limit in a comparison, so a plain test for less than 20
    // would let it through; it must come out as the floor.
    w->MaxTemperature2 = NAN;
    VerifyTemperature(w.get());
    EXPECT_FLOAT_EQ(w->MaxTemperature.load(), 15.0f);
    EXPECT_FLOAT_EQ(w->MaxTemperature2.load(), 20.0f);
}
}  // namespace
