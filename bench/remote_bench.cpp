// The controller with its remote paths on (raw audio both ways, the USB
// spectrum, the EXT IO blocks) against the emulators and the stand-in client
// of sim/remote: how much a client on a slow line delays the band follow,
// and the CPU the controller takes while a client is served.

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "bench_controller.h"
#include "support/audio_pcm.h"
#include "support/free_port.h"
#include "support/process.h"

namespace {
const std::string kSimDir = std::string(AMPEMU_BIN).substr(0, std::string(AMPEMU_BIN).rfind('/'));
constexpr long kSlowLine = 20000;  // bytes per second

// The controller with every remote stream switched on, and a client while
// one is wanted.
struct RemoteRig {
    int port = FreeLoopbackPort();
    Controller c{true,
                 {{"TcpPort", std::to_string(port)},
                  {"EnableRead", "1"},
                  {"EnableWrite", "1"},
                  {"EnableFFT", "1"},
                  {"AudioCompress", "0"}},
                 true};
    pid_t client = -1;
    size_t servedFrom = 0;  // the trace from the client's connection on

    bool Start() {
        c.root.Write("/sim/audio_in.raw", Tone(1000, 120, 1));
        c.root.Write("/sim/usb_iq.txt", "tone -30000 -30\nnoise -110\n");
        c.root.Write("/tmp/play.wav", StereoWav(Tone(700, 120, 2)));
        return c.vyn && c.vyn->running() && c.Ready() &&
               WaitForText(c.root.At("/karvel.err"), "Listening on port " + std::to_string(port), 10000) !=
                   std::string::npos;
    }
    // A client that asks for the USB spectrum and plays audio; `readRate` > 0
    // puts it on a line of that many bytes a second.
    bool Connect(long readRate) {
        c.vyn->Control("audio 1");
        std::vector<std::string> argv{kSimDir + "/remoteclient", "--url", "ws://127.0.0.1:" + std::to_string(port),
                                      "--password", "zibaldunetta", "--send", "QUEXFT01", "--raw",
                                      "--play", c.root.At("/tmp/play.wav"), "--seconds", "600"};
        if (readRate > 0)
            argv.insert(argv.end(), {"--read-rate", std::to_string(readRate), "--rcvbuf", "4096", "--mss", "1448"});
        servedFrom = ReadFile(c.root.At("/karvel.err")).size();
        client = Spawn(argv, {}, c.root.At("/client.out"), c.root.At("/client.out"));
        // Served once the spectrum it asked for has reached it.
        return WaitForText(c.root.At("/client.out"), "RX SP total=", 15000) != std::string::npos;
    }
    // Whether the client has been served all along.
    bool StillServed() const {
        return ReadFile(c.root.At("/karvel.err")).find("remote client dropped", servedFrom) == std::string::npos;
    }
    // The client leaves; the server is back to waiting for the next.
    bool Disconnect() {
        const std::string err = c.root.At("/karvel.err");
        const size_t from = ReadFile(err).size();
        kill(client, SIGTERM);
        WaitExit(client, 5000);
        client = -1;
        return WaitForText(err, "TCP closed", 10000, from) != std::string::npos;
    }
    ~RemoteRig() {
        if (client > 0) Disconnect();
    }
};

// Median ms from the change at the transceiver emulator (`fromBlock`: from
// the status block that carries it) to the filter command.
double Median(const BandFollow& bf, bool fromBlock) {
    std::vector<double> v;
    for (const FollowStages& s : bf.samples) v.push_back(fromBlock ? s.sf - s.block : s.sf);
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Band follow, from the change at the transceiver to the filter command
// (a reader held up by the network leaves the emulator's blocks waiting on
// the line, so the time from the change is the one that shows it), without
// a client and then with a client on a slow line.
BenchLine FollowWithSlowClient(RemoteRig& r, bool quick, std::string* notes) {
    const int changes = quick ? 2 : 12;
    BenchLine l{"band follow, slow client", 0, "the same, no client", 0, 1.1, "ms"};
    BandFollow alone, slow;
    l.ok = FollowBand(r.c, changes, &alone) && r.Connect(kSlowLine) && FollowBand(r.c, changes, &slow) &&
           r.StillServed() && r.Disconnect();
    if (!l.ok) return l;
    l.value = Median(slow, false);
    l.reference = Median(alone, false);
    char b[240];
    snprintf(b, sizeof b,
             "band follow with the remote paths on, median ms from the change (from the block): %.1f (%.1f) with "
             "a client on a %ld B/s line, %.1f (%.1f) without a client, %zu changes each\n",
             l.value, Median(slow, true), kSlowLine, l.reference, Median(alone, true), slow.samples.size());
    *notes += b;
    return l;
}

// CPU with a client that takes everything and plays audio to the transceiver.
BenchLine CpuWithClient(RemoteRig& r, bool quick, std::string* notes) {
    BenchLine l{"CPU, client and streams", 0, "one core", 100, 0.10, "%"};
    std::string threads;
    l.ok = r.Connect(0);
    if (l.ok) {
        Sleep(1.0);
        l.ok = MeasureCpu(r.c, quick ? 1.0 : 10.0, &l.value, &threads) && r.StillServed();
    }
    if (l.ok) *notes += "CPU with a client and every stream on, by thread: " + threads + "\n";
    return l;
}
}  // namespace

void AddRemoteBench(bool quick, std::vector<BenchLine>* lines, std::string* notes) {
    fprintf(stderr, "karvel_bench: remote operation ...\n");
    RemoteRig r;
    if (!r.Start()) {
        lines->push_back(BenchLine{"band follow, slow client", 0, "the same, no client", 0, 1.1, "ms", false});
        lines->push_back(BenchLine{"CPU, client and streams", 0, "one core", 100, 0.10, "%", false});
        return;
    }
    lines->push_back(FollowWithSlowClient(r, quick, notes));
    lines->push_back(CpuWithClient(r, quick, notes));
}
