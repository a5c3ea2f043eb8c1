// The controller binary for a while against every emulator at once, with
// faults on the amplifier link, garbage from the transceiver, a remote
// client coming and going, random key presses and saves all along; then the
// controller must still work and every settings file must be whole.
//
// KARVEL_SOAK_SECONDS sets the run time (45 by default, 20 in the sanitizer
// builds: with the start and the checks about 70 s), KARVEL_SOAK_SEED
// repeats a run, KARVEL_SOAK_RSS_KB bounds the growth of the resident set
// after the warm-up (32 MB by default).

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/input.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/scenario_fixture.h"
#include "soak/settings_check.h"
#include "support/free_port.h"
#include "support/vynemu.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSimDir = std::string(AMPEMU_BIN).substr(0, std::string(AMPEMU_BIN).rfind('/'));
constexpr const char* kKeyboard = "/dev/input/by-id/usb-sim-event-kbd";
// Frequencies inside rows of the VYN bank's band table.
constexpr int kFreqs[] = {1850000, 3600000, 7050000, 7150000};
// Keys of the operating screen that save: bank, attenuator, antenna, view.
constexpr int kSavingKeys[] = {kKey1, kKey2, kKey3, kKey6};
constexpr const char* kReplyFaults[] = {"drop", "badcrc", "garbage"};
// Four spoiled replies in a row make the link give up a command: alarm 4.
constexpr int kBurst = 6;
constexpr int kBurstEverySec = 15;

// The growth allowed to the resident set after the warm-up. Under the
// address sanitizer freed memory waits in its quarantine (256 MB at most)
// before it is reused; leaks are that build's own check at exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthKb = 32768 + 262144;
#else
constexpr long kRssGrowthKb = 32768;
#endif

#ifndef KARVEL_SOAK_DEFAULT_SECONDS
#define KARVEL_SOAK_DEFAULT_SECONDS 45
#endif

long EnvLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

long RssKb(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

bool Alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// The trace shows alarm `code` added ("Add: N: 2 err:4").
bool Raised(const std::string& trace, int code) {
    const std::string tail = " err:" + std::to_string(code) + "\n";
    for (size_t at = trace.find("Add: N: "); at != std::string::npos; at = trace.find("Add: N: ", at + 1)) {
        const size_t nl = trace.find('\n', at);
        if (nl != std::string::npos && trace.compare(nl + 1 - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Lines of a growing log counted as it grows.
class LineCounter {
public:
    explicit LineCounter(std::string path, std::string prefix) : path_(std::move(path)), prefix_(std::move(prefix)) {}
    long Count() {
        const std::string s = ReadFile(path_);
        const size_t end = s.rfind('\n');
        if (end == std::string::npos || end + 1 <= from_) return n_;
        for (size_t at = from_; at < end + 1;) {
            const size_t nl = s.find('\n', at);
            if (s.compare(at, prefix_.size(), prefix_) == 0) n_++;
            at = nl + 1;
        }
        from_ = end + 1;
        return n_;
    }

private:
    std::string path_, prefix_;
    size_t from_ = 0;
    long n_ = 0;
};

class Soak : public PanelScenario {
protected:
    void Prepare() override {
        std::filesystem::create_directories(root.At("/dev/input/by-id"));
        ASSERT_EQ(mkfifo(root.At(kKeyboard).c_str(), 0600), 0);
        vyn = std::make_unique<VynEmu>(root.path(), "/dev/QUEXSER", std::vector<std::string>{"/dev/QUEXCAT0"});
        ASSERT_TRUE(vyn->running());
    }

    void TearDown() override {
        for (pid_t c : clients) WaitExit(c, 20000);
        if (keyboard >= 0) close(keyboard);
        PanelScenario::TearDown();
    }

    void OpenKeyboard() {
        ASSERT_NE(WaitForText(Err(), "Continuous keyboard loop started", kStartMs), std::string::npos);
        keyboard = open(root.At(kKeyboard).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(keyboard, 0);
    }

    // F11 pressed and released: the setup is saved.
    void SaveKey() {
        std::vector<input_event> evs(4);
        evs[0].type = evs[2].type = EV_KEY;
        evs[0].code = evs[2].code = KEY_F11;
        evs[0].value = 1;
        const ssize_t size = ssize_t(evs.size() * sizeof(input_event));
        EXPECT_EQ(write(keyboard, evs.data(), size_t(size)), size);
    }

    // The amplifier spoils about `percent` of its replies: as the commands
    // it received grow, faults are armed to keep up.
    void SpoilReplies(long commands, double percent) {
        const long owed = long(double(commands) * percent / 100.0) - spoiled;
        if (owed < 1) return;
        const int n = int(std::min<long>(owed, 3));
        emu.Control(std::string("fault ") + kReplyFaults[rng() % 3] + " " + std::to_string(n));
        spoiled += n;
    }

    void Burst() {
        emu.Control("fault drop " + std::to_string(kBurst));
        spoiled += kBurst;
    }

    void StartClient() {
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [&](pid_t c) {
                                         int status = 0;
                                         if (waitpid(c, &status, WNOHANG) == 0) return false;
                                         served += WIFEXITED(status) && WEXITSTATUS(status) == 0;
                                         return true;
                                     }),
                      clients.end());
        if (clients.size() >= 2) return;
        std::vector<std::string> argv{kSimDir + "/remoteclient",
                                      "--url",
                                      "ws://127.0.0.1:" + std::to_string(port),
                                      "--password",
                                      "zibaldunetta",
                                      "--raw",
                                      "--seconds",
                                      std::to_string(0.3 + double(rng() % 20) / 10.0)};
        // Now and then the client selects the transceiver's bank: a save.
        if (rng() % 3 == 0) argv.insert(argv.end(), {"--send", "QUEXBANK"});
        clients.push_back(Spawn(argv, {}, root.At("/client.out"), root.At("/client.out")));
    }

    // One random event of the run.
    void Step() {
        switch (rng() % 8) {
        case 0:
        case 1:
            vyn->Control("garbage " + std::to_string(1 + rng() % 200));
            break;
        case 2:
            vyn->Control("freq " + std::to_string(kFreqs[rng() % std::size(kFreqs)]));
            break;
        case 3:
        case 4:
            buttons.Tap(kSavingKeys[rng() % std::size(kSavingKeys)]);
            break;
        case 5:
            SaveKey();
            break;
        case 6:
            StartClient();
            break;
        default:
            Pause(int(rng() % 200));
            break;
        }
    }

    std::unique_ptr<VynEmu> vyn;
    std::mt19937 rng;
    int keyboard = -1;
    int port = 0;
    long spoiled = 0;
    int served = 0;  // client runs that ended served
    std::vector<pid_t> clients;
};

TEST_F(Soak, RunsUnderFaultsAndGarbageAndKeepsItsSettingsWhole) {
    const long seconds = EnvLong("KARVEL_SOAK_SECONDS", KARVEL_SOAK_DEFAULT_SECONDS);
    const long seed = EnvLong("KARVEL_SOAK_SEED", long(std::random_device{}() & 0x7fffffff));
    const long rssBoundKb = EnvLong("KARVEL_SOAK_RSS_KB", kRssGrowthKb);
    rng.seed(uint32_t(seed));
    std::printf("soak: %ld s, seed %ld (KARVEL_SOAK_SEED repeats it)\n", seconds, seed);
    port = FreeLoopbackPort();
    Start({{"EnableKeyb", "1"}, {"TcpPort", std::to_string(port)}});
    if (HasFatalFailure()) return;
    OpenKeyboard();
    // The bank whose band table names the VYN interface.
    buttons.Tap(kKey1);
    ASSERT_TRUE(WaitLabel("BANK1")) << Report();

    LineCounter commands(emu.logPath(), "RX ");
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    const auto warm = start + std::chrono::seconds(std::max(5L, seconds / 5));
    auto nextBurst = start + std::chrono::seconds(std::min<long>(kBurstEverySec, seconds / 3));
    long rssWarm = -1, rssMax = 0, steps = 0;
    while (Clock::now() < end && Alive(pid())) {
        SpoilReplies(commands.Count(), 5.0);
        if (Clock::now() >= nextBurst) {
            Burst();
            nextBurst += std::chrono::seconds(kBurstEverySec);
        }
        Step();
        steps++;
        const long rss = RssKb(pid());
        if (Clock::now() >= warm && rssWarm < 0) rssWarm = rss;
        rssMax = std::max(rssMax, rss);
    }
    std::printf("soak: %ld events, %ld commands, %ld replies spoiled, RSS %ld kB after warm-up, %ld kB at most\n",
                steps, commands.Count(), spoiled, rssWarm, rssMax);
    ASSERT_TRUE(Alive(pid())) << Report();
    for (const char* f : kReplyFaults) emu.Control(std::string("fault ") + f + " off");
    for (pid_t c : clients) served += WaitExit(c, 20000) == 0;
    clients.clear();
    std::printf("soak: %d remote client runs served\n", served);
    EXPECT_GT(served, 0) << "the remote client was served";

    EXPECT_TRUE(Raised(ReadFile(Err()), 4)) << "the link errors raised alarm 4";
    EXPECT_LE(RssKb(pid()) - rssWarm, rssBoundKb) << "resident set after warm-up " << rssWarm << " kB";

    // The status poll goes on now that the replies are good.
    size_t amp = Mark();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto sent = Sent(amp);
            return std::count(sent.begin(), sent.end(), "ST;") >= 10;
        },
        kWaitMs))
        << emu.Log().substr(amp);

    // One more burst raises alarm 4 (again); the error key clears it.
    size_t err = ReadFile(Err()).size();
    Burst();
    ASSERT_NE(WaitForText(Err(), "STOP RETRAY!!", kWaitMs, err), std::string::npos) << Report();
    ASSERT_TRUE(WaitKeyLabel(kKey6, "RESET")) << "the error key is offered";
    amp = Mark();
    ASSERT_TRUE(WaitSent("ST;", amp));
    err = ReadFile(Err()).size();
    buttons.Tap(kKey6);
    EXPECT_NE(WaitForText(Err(), "Del temp err: 4 ", kWaitMs, err), std::string::npos) << ReadFile(Err()).substr(err);
    EXPECT_TRUE(WaitUntil([&] { return !LabelShown("RESET"); }, kWaitMs)) << "no alarm left to acknowledge";

    // Still responsive: the view key steps the view, saves it and redraws.
    const std::string view = Setting("ViewType"), screen = Screen();
    buttons.Tap(kKey6);
    ASSERT_TRUE(WaitUntil([&] { return Setting("ViewType") != view; }, kWaitMs)) << Report();
    EXPECT_TRUE(WaitUntil([&] { return Screen() != screen; }, kWaitMs));
    const std::string lastView = Setting("ViewType");

    ASSERT_EQ(Stop(), 0) << Report();
    const SettingsFiles files = ReadSettingsFiles(root.path());
    for (const auto& [name, text] : files) EXPECT_FALSE(IsSaveTempFile(name)) << name << " left behind";
    EXPECT_EQ(SettingsFaults(files), std::vector<std::string>{});
    EXPECT_EQ(Setting("ViewType"), lastView) << "the last save is the one on disk";
}

}  // namespace
