// Remote operation end to end: the real controller with its remote paths on,
// the transceiver emulator on the EXT IO port, the simulated USB sample
// stream and sound devices, and the remote client of sim/ on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "remote/ws_write.h"
#include "remote_fixture.h"
#include "support/audio_pcm.h"
#include "support/vynemu.h"

namespace {

const std::string kSimDir = std::string(AMPEMU_BIN).substr(0, std::string(AMPEMU_BIN).rfind('/'));
constexpr int kRate = 48000;
constexpr int kPlayedHz = 700;     // what the client plays
constexpr int kCapturedHz = 1000;  // what the transceiver's sound device captures
// The USB tone, below the centre. The narrow spectrum ("QUEXFT01") keeps
// every second point of a 2048-point transform of the 192 kHz stream: 187.5
// Hz per byte, the centre at byte 427.
constexpr double kUsbToneHz = -30000;
constexpr int kUsbToneByte = 427 + int(kUsbToneHz / 187.5);

// The first channel of stereo 16-bit PCM.
std::vector<int16_t> Left(const std::string& pcm) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) out.push_back(int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8));
    return out;
}

size_t Audible(const std::vector<int16_t>& s) {
    size_t n = 0;
    for (int16_t v : s) n += std::abs(v) > 500;
    return n;
}

// The frequency of the sound in `s` from the spacing of its rising zero
// crossings; spacings far from the usual one (gaps of silence, a chunk lost)
// are left out. 0 when there is no sound.
double FrequencyOf(const std::vector<int16_t>& s) {
    std::vector<long> periods;
    long last = -1;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (last >= 0) periods.push_back(long(i) - last);
            last = long(i);
        }
    if (periods.size() < 10) return 0;
    std::vector<long> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const long usual = sorted[sorted.size() / 2];
    double sum = 0;
    long n = 0;
    for (long p : periods)
        if (2 * p > usual && 2 * p < 3 * usual) sum += double(p), ++n;
    return kRate * double(n) / sum;
}

std::vector<int> SpectrumPeaks(const std::string& out) {
    std::vector<int> peaks;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("RX SP total=854 peak=", 0) == 0) peaks.push_back(std::stoi(line.substr(21)));
    return peaks;
}

class RemoteOperation : public PanelScenario {
protected:
    void Prepare() override {
        CopySimFiles(root, {"etc", "sim"});
        // The bank follows the VYN transceiver over EXT IO.
        const std::string bands = root.Read("/opt/set/antenna.txt");
        root.Write("/opt/set/antenna.txt", "!Vyn" + bands.substr(bands.find('\n')));
        root.Write("/sim/usb_iq.txt", "tone " + std::to_string(kUsbToneHz) + " -30\nnoise -110\n");
        root.Write("/sim/audio_in.raw", Tone(kCapturedHz, 30, 1));
        root.Write("/tmp/played.wav", StereoWav(Tone(kPlayedHz, 1.5, 2)));
        vyn = std::make_unique<VynEmu>(root.path());
        ASSERT_TRUE(vyn->running());
    }

    // Starts the controller with its remote paths switched on in the setup.
    void StartRemote(const std::string& compress) {
        port_ = FreeLoopbackPort();
        Start({{"TcpPort", std::to_string(port_)},
               {"EnableRead", "1"},
               {"EnableWrite", "1"},
               {"EnableFFT", "1"},
               {"AudioCompress", compress}});
        ASSERT_NE(WaitForText(Err(), "Listening on port " + std::to_string(port_), kWaitMs), std::string::npos)
            << Report();
        ASSERT_NE(WaitForText(Err(), "output audio interface hw:1 opened", kWaitMs), std::string::npos) << Report();
    }

    pid_t Client(const std::vector<std::string>& args) {
        unlink(ClientOut().c_str());
        std::vector<std::string> argv{kSimDir + "/remoteclient", "--url", "ws://127.0.0.1:" + std::to_string(port_),
                                      "--password", "zibaldunetta"};
        argv.insert(argv.end(), args.begin(), args.end());
        return Spawn(argv, {}, ClientOut(), ClientOut());
    }
    std::string ClientOut() const { return root.At("/client.out"); }
    std::vector<int16_t> PlayedOut() const { return Left(root.Read("/sim/audio_out.raw")); }
    std::vector<int16_t> Recorded() const {
        const std::string wav = root.Read("/tmp/rec.wav");
        return wav.size() > 44 ? Left(wav.substr(44)) : std::vector<int16_t>{};
    }

    // The client plays its tone while connected; what reached the playback
    // device, read before the client leaves (the device is opened afresh,
    // and its file emptied, for the next client).
    std::vector<int16_t> PlayThrough(const std::vector<std::string>& audioArgs, bool expectSound) {
        std::vector<std::string> args{
            "--play", root.At("/tmp/played.wav"), "--record", root.At("/tmp/rec.wav"), "--seconds", "3"};
        args.insert(args.end(), audioArgs.begin(), audioArgs.end());
        const pid_t pid = Client(args);
        if (expectSound)
            EXPECT_TRUE(WaitUntil([&] { return Audible(PlayedOut()) > size_t(kRate / 2); }, kWaitMs)) << Report();
        else
            EXPECT_NE(WaitForText(ClientOut(), "TX SO ", kWaitMs), std::string::npos) << ReadFile(ClientOut());
        std::vector<int16_t> played = PlayedOut();
        EXPECT_EQ(WaitExit(pid, kWaitMs), 0) << ReadFile(ClientOut());
        return played;
    }

    std::unique_ptr<VynEmu> vyn;
    int port_ = 0;
};

TEST_F(RemoteOperation, SpectrumAndAudioReachTheClientAndItsAudioPlaysOnlyWithRemoteAudioOn) {
    StartRemote("0");

    // The USB stream as spectrum source: its tone at its byte.
    const pid_t spectrum = Client({"--send", "QUEXFT01", "--seconds", "2"});
    ASSERT_EQ(WaitExit(spectrum, kWaitMs), 0) << ReadFile(ClientOut());
    const std::vector<int> peaks = SpectrumPeaks(ReadFile(ClientOut()));
    ASSERT_GE(peaks.size(), 3u) << ReadFile(ClientOut()) << Report();
    EXPECT_EQ(peaks, std::vector<int>(peaks.size(), kUsbToneByte));

    // The transceiver keeps remote audio off: nothing is played, while the
    // captured tone still reaches the client.
    EXPECT_TRUE(Audible(PlayThrough({"--raw"}, false)) == 0);
    EXPECT_NEAR(FrequencyOf(Recorded()), kCapturedHz, 5) << ReadFile(ClientOut());
    EXPECT_GT(Audible(Recorded()), size_t(kRate)) << "a second of the capture at least";

    vyn->Control("audio 1");
    const std::string opened = "output audio interface hw:1 opened";
    const size_t passes = CountOf(ReadFile(Err()), opened);
    const std::vector<int16_t> played = PlayThrough({"--raw"}, true);
    EXPECT_NEAR(FrequencyOf(played), kPlayedHz, 5);
    // The device opened afresh (its file emptied) for the next client.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(ReadFile(Err()), opened) > passes; }, kWaitMs)) << Report();

    // Numbered chunks with a pause in them: each is played once and in
    // order, the pause is silence, and after it the delay is back at the
    // pre-buffer's depth.
    constexpr int kChunks = 100, kPauseAfter = 40, kPauseMs = 500;
    root.Write("/tmp/tagged.wav", StereoWav(TaggedChunks(kChunks, 480)));
    const pid_t tagged = Client({"--play", root.At("/tmp/tagged.wav"), "--raw", "--seconds", "4", "--pause-after",
                                 std::to_string(kPauseAfter), "--pause-ms", std::to_string(kPauseMs)});
    std::vector<PlayedRun> runs;
    EXPECT_TRUE(WaitUntil(
        [&] {
            runs = TaggedRuns(root.Read("/sim/audio_out.raw"));
            return !runs.empty() && runs.back().tag == kChunks;
        },
        kWaitMs))
        << ReadFile(ClientOut());
    EXPECT_EQ(WaitExit(tagged, kWaitMs), 0) << ReadFile(ClientOut());
    ASSERT_GT(runs.size(), size_t(kPauseAfter));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(runs[i].frames, 480u) << "no chunk twice";
        if (i > 0) {
            EXPECT_GT(runs[i].tag, runs[i - 1].tag) << "in order, nothing again";
        }
    }
    const auto resumed = std::find_if(runs.begin(), runs.end(), [](const PlayedRun& r) { return r.tag > kPauseAfter; });
    ASSERT_NE(resumed, runs.end());
    EXPECT_GE(resumed->silenceBefore, size_t(kRate / 1000 * kPauseMs / 2));
    EXPECT_LE(resumed->silenceBefore, size_t(kRate / 1000 * (kPauseMs + 700)));
}

// Clients on a slow line and clients that read nothing: the producers go
// on (the band follows), perishable frames are dropped and counted, every
// frame that arrives is whole, and a client that takes nothing is dropped.
TEST_F(RemoteOperation, ClientsThatReadSlowlyOrNotAtAllHoldNoProducerBack) {
    StartRemote("0");  // raw audio: about 200 KB/s towards the client
    // A line of 20 KB/s with a small receive buffer and a real network's
    // segment size, the USB spectrum on.
    const pid_t slow =
        Client({"--send", "QUEXFT01", "--read-rate", "20000", "--rcvbuf", "4096", "--mss", "1448", "--seconds", "6"});
    ASSERT_NE(WaitForText(Err(), "remote password accepted", kWaitMs), std::string::npos) << Report();
    size_t amp = Mark();
    vyn->Control("freq 14070000");
    EXPECT_TRUE(WaitSent("FA00014070000;", amp)) << "the band follows";
    EXPECT_NE(WaitForText(Err(), "remote client behind:", kWaitMs), std::string::npos) << "drops are counted";
    EXPECT_EQ(WaitExit(slow, kWaitMs + 6000), 0) << ReadFile(ClientOut());
    const std::string out = ReadFile(ClientOut());
    EXPECT_EQ(out.find("no frame"), std::string::npos) << "every frame whole";
    EXPECT_GE(CountOf(out, "RX ST "), 20u) << "status records keep coming";

    const size_t dropped = CountOf(ReadFile(Err()), "remote client dropped");
    const int silent = Connect(port_, 4096);
    ASSERT_TRUE(Upgrade(silent));
    Send(silent, TextFrame("zibaldunetta"));
    amp = Mark();
    vyn->Control("freq 7050000");
    EXPECT_TRUE(WaitSent("FA00007050000;", amp)) << "the band follows";
    EXPECT_TRUE(WaitUntil([&] { return CountOf(ReadFile(Err()), "remote client dropped") > dropped; },
                          kClientStallMs + kWaitMs))
        << Report();
    EXPECT_EQ(CountOf(ReadFile(Err()), "not taken in time"), 1u);
    close(silent);

    const pid_t next = Client({"--seconds", "1"});
    EXPECT_EQ(WaitExit(next, kWaitMs), 0) << ReadFile(ClientOut());
    EXPECT_NE(ReadFile(ClientOut()).find("RX ST "), std::string::npos);
    EXPECT_EQ(CountOf(ReadFile(Err()), "zibaldunetta"), 0u) << "no password in the log";
}

// Opus both ways: the tones keep their frequencies.
TEST_F(RemoteOperation, OpusAudioKeepsTheTonesFrequenciesBothWays) {
    StartRemote("24000");
    vyn->Control("audio 1");
    const std::vector<int16_t> played = PlayThrough({}, true);
    EXPECT_NEAR(FrequencyOf(played), kPlayedHz, 5);
    EXPECT_NEAR(FrequencyOf(Recorded()), kCapturedHz, 5) << ReadFile(ClientOut());
    EXPECT_NE(ReadFile(ClientOut()).find(", 0 not decoded"), std::string::npos) << ReadFile(ClientOut());
}

}  // namespace
