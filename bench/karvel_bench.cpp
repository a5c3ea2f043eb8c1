// karvel_bench: the controller's speed beside its floors, measured side by
// side in one run, printed as one table with the targets.
//
//   karvel_bench [--quick] [--benchmark_...]
//
// --quick shortens every measurement (a smoke run; its figures are rough).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench.h"

namespace {

// Keeps the mean CPU time of each case, in microseconds: on a loaded
// machine it moves less than the wall time.
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        // By the case's own name, without the suffixes of fixed iteration counts.
        for (const Run& r : runs)
            if (!r.error_occurred) {
                const std::string& key = r.run_name.function_name;
                us[key] = r.GetAdjustedCPUTime();
                for (const auto& [name, counter] : r.counters) counters[key + ":" + name] = counter;
            }
    }
    std::map<std::string, double> us;
    std::map<std::string, double> counters;  // "case:counter"
};

BenchLine Ratio(const std::string& name, const Collector& c, const std::string& key, const std::string& against,
                const std::string& refKey, double limit) {
    BenchLine l{name, 0, against, 0, limit, "us"};
    const auto v = c.us.find(key), r = c.us.find(refKey);
    l.ok = v != c.us.end() && r != c.us.end();
    if (l.ok) {
        l.value = v->second;
        l.reference = r->second;
    }
    return l;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Median and worst of one stage of the band follow.
std::string Stage(const BandFollow& bf, const char* name, double (*part)(const FollowStages&)) {
    std::vector<double> v;
    for (const FollowStages& s : bf.samples) v.push_back(part(s));
    char b[96];
    snprintf(b, sizeof b, "%s %.1f / %.1f", name, Median(v), Worst(v));
    return b;
}

void PrintFollow(const BandFollow& bf) {
    int polls = 0;
    for (const FollowStages& s : bf.samples) polls = std::max(polls, s.polls);
    int fewest = polls;
    for (const FollowStages& s : bf.samples) fewest = std::min(fewest, s.polls);
    printf("band follow: %zu changes, FA before SF every time: %s, status polls between FA and SF: %d to %d\n",
           bf.samples.size(), bf.faBeforeSf ? "yes" : "NO", fewest, polls);
    printf("band follow stages, median / worst ms: %s, %s, %s, %s; %s\n",
           Stage(bf, "change to block", [](const FollowStages& s) { return s.block; }).c_str(),
           Stage(bf, "block to queued", [](const FollowStages& s) { return s.queued - s.block; }).c_str(),
           Stage(bf, "queued to FA", [](const FollowStages& s) { return s.fa - s.queued; }).c_str(),
           Stage(bf, "FA to SF", [](const FollowStages& s) { return s.sf - s.fa; }).c_str(),
           Stage(bf, "from the change", [](const FollowStages& s) { return s.sf; }).c_str());
}

// A display pass beside the whole copies timed alternately with it.
BenchLine PassRatio(const std::string& page, const Collector& c) {
    BenchLine l{"display " + page, 0, "the two copies", 0, 1.5, "us"};
    const auto v = c.counters.find("display/" + page + ":pass_us"), r = c.counters.find("display/" + page + ":copies_us");
    l.ok = v != c.counters.end() && r != c.counters.end();
    if (l.ok) {
        l.value = v->second;
        l.reference = r->second;
    }
    return l;
}

void Print(const std::vector<BenchLine>& lines) {
    printf("%-26s %10s %-4s  %-28s %10s  %6s  %7s  %s\n", "measure", "value", "", "against", "reference", "ratio",
           "target", "");
    int missed = 0;
    for (const BenchLine& l : lines) {
        if (!l.ok) {
            printf("%-26s %10s %-4s  %-28s %10s  %6s  <=%5.2f  NO RESULT\n", l.name.c_str(), "-", "",
                   l.against.c_str(), "-", "-", l.limit);
            ++missed;
            continue;
        }
        const double ratio = l.value / l.reference;
        const bool pass = ratio <= l.limit;
        missed += !pass;
        printf("%-26s %10.3f %-4s  %-28s %10.3f  %6.3f  <=%5.2f  %s\n", l.name.c_str(), l.value, l.unit.c_str(),
               l.against.c_str(), l.reference, ratio, l.limit, pass ? "PASS" : "MISS");
    }
    printf("%zu measures, %d missed\n", lines.size(), missed);
}
}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            args.push_back(argv[i]);
    }
    std::string minTime = "--benchmark_min_time=0.01";
    if (quick) args.push_back(minTime.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    RegisterDisplayBenchmarks(quick);
    RegisterFftBenchmarks();
    Collector c;
    fprintf(stderr, "karvel_bench: display and FFT ...\n");
    benchmark::RunSpecifiedBenchmarks(&c);

    std::vector<BenchLine> lines;
    for (const char* page : {"view 1", "view 2", "view 3", "view 4 (trace)", "view 5 (trace)", "status page",
                             "settings list", "memory table"})
        lines.push_back(PassRatio(page, c));
    for (const std::string points : {" 2048", " 4096"})
        lines.push_back(Ratio("FFT" + points, c, "fft/transform" + points, "FFTW" + points + " interleaved",
                              "fft/FFTW transform" + points, 1.5));
    for (const std::string bins : {" 854", " 1706"})
        lines.push_back(Ratio("spectrum job" + bins, c, "fft/fftCalc" + bins, "FFTW job" + bins,
                              "fft/FFTW job" + bins, 1.5));

    fprintf(stderr, "karvel_bench: status exchange ...\n");
    // A pseudo-terminal carries the bytes at once: the floor there is the
    // pauses alone; the board's line adds the wire time shown below the table.
    ExchangeCount ex;
    BenchLine status{"status period", 0, "pauses (pty: no wire time)", 0, 1.1, "ms"};
    status.ok = MeasureExchange(quick ? 0.5 : 5.0, &ex);
    if (status.ok) {
        status.value = 1000 * ex.seconds / ex.status;
        status.reference = ex.pauseMs / ex.status;
    }
    lines.push_back(status);
    // What an exchange really takes on the pty: its pause, plus the reply
    // time and the link's own turn-around that every exchange adds (the
    // window over the exchanges in it, less their pauses).
    const double turnMs = status.ok ? (1000 * ex.seconds - ex.pauseMs) / ex.exchanges : 0;
    const double replyExchangeMs = ex.longestPauseMs + turnMs, pollExchangeMs = ex.statusPauseMs + turnMs;

    fprintf(stderr, "karvel_bench: band follow ...\n");
    BandFollow bf;
    const bool bfOk = MeasureBandFollow(quick ? 2 : 12, &bf);
    // Timed from the status block that carries the radio's new frequency:
    // before it the controller cannot know of the change, and the emulator
    // sends the operating VFO only in every second block (every 100 ms). The
    // floor: the pass that notices the block, then the exchange under way,
    // the frequency command's exchange and the status poll that alternates
    // with it, after which the filter command goes out. The one under way is
    // counted at the longest (a reply's pause), FA at its reply's pause and
    // the poll at the status pause.
    const auto pass = c.counters.find("display/view 1:pass_us");
    const double passMs = pass == c.counters.end() ? 0 : pass->second / 1000;
    std::vector<double> fromBlock;
    for (const FollowStages& s : bf.samples) fromBlock.push_back(s.sf - s.block);
    for (int k = 0; k < 2; ++k) {
        BenchLine l{k == 0 ? "band follow (median)" : "band follow (worst)",
                    k == 0 ? Median(fromBlock) : Worst(fromBlock), "pass, under way, FA, ST",
                    passMs + 2 * replyExchangeMs + pollExchangeMs, 1.0, "ms"};
        l.ok = bfOk && pass != c.counters.end() && status.ok;
        lines.push_back(l);
    }

    fprintf(stderr, "karvel_bench: idle CPU ...\n");
    BenchLine cpu{"idle CPU", 0, "one core", 100, 0.01, "%"};
    std::string threads;
    // /proc counts in ticks of 10 ms: 20 s resolve 0.05 % of a core.
    cpu.ok = MeasureIdleCpu(quick ? 1.0 : 20.0, &cpu.value, &threads);
    lines.push_back(cpu);
    std::string remoteNotes;
    AddRemoteBench(quick, &lines, &remoteNotes);

    printf("\n");
    Print(lines);
    if (status.ok)
        printf("status period: %d exchanges, %d of them status polls; on the 115,200-baud line their bytes add "
               "%.3f ms per period\n",
               ex.exchanges, ex.status, ex.wireMs / ex.status);
    if (bfOk) PrintFollow(bf);
    if (cpu.ok) printf("idle CPU by thread and board command: %s\n", threads.c_str());
    printf("%s", remoteNotes.c_str());
    return 0;
}
