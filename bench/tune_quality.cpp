// tune_quality: how close the tuning searches come to the network's best.
//
// In process, over loads drawn with a fixed seed plus the named ones: every
// network model the searches are scored on (the emulator's lossy coils,
// lossless parts, parts within 5 % with strays and relay inductance), each
// with and without +-2 % jitter on the power readings. The searches are the
// controller's own plans run as pure functions over readings of the model,
// given only the nominal network; the optimum is the brute force over every
// tuner word of the model itself. Then the named loads over the real link
// against the amplifier emulator, as the controller runs them.
//
// tune_quality [--seed N] [--loads N] [--jobs N] [--misses] [--no-link]
//              [--trace lossy|lossless|spread N JITTER_PCT]   (N: the load's place in the table)
// The default seed is the one reported; tune with another (--seed 1).

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "search.hpp"
#include "tune_link.h"
#include "tune_world.h"
#include "tuner/tune.h"

namespace {
using namespace tunequality;

// Fractions: 0.02 scales each power reading by 0.98 to 1.02. The link runs below give the same
// jitter in percent.
constexpr double kJitters[] = {0.0, 0.02};
constexpr int kModelCount = 3, kJitterCount = 2;
constexpr double kScoredBelow = 3.0;  // loads whose optimum is at most this are scored
constexpr double kWorseBy = 0.005;    // worse than the complete search by more than this
constexpr double kSlowMs = 50;        // a plan that took more processor time is listed

struct Options {
    uint64_t seed = 2;
    int loads = 500;
    int jobs = 6;
    bool misses = false;
    bool link = true;
    // --trace MODEL N JITTER: the deep search of the table's load N, reading by reading.
    bool trace = false;
    Model traceModel = Model::kLossy;
    int traceIndex = 0;
    double traceJitter = 0;
};

// One load on one model at one jitter. `best` belongs to the model alone, so it is the same at
// both jitters.
struct Cell {
    double best = 0;
    SearchRun complete, deep;
};

struct LoadResult {
    Cell cell[kModelCount][kJitterCount];
};

// The jitter of each search's readings, the same for a load on every run.
uint64_t ReaderSeed(uint64_t seed, int index, int model, int jitter) {
    // With seed 2, load 3, model 1 and jitter 1 this is 15838 + 93 + 3 = 15934. The last term runs
    // from 0 to 5, below the step of 31 between loads, so the cells of one table don't share a
    // seed.
    return seed * 7919u + uint64_t(index) * 31u + uint64_t(model * 2 + jitter);
}

// Runs both searches on every model and jitter for one load. The brute force is done once per
// model, outside the jitter loop, because it works on the model itself and not on readings. All it
// builds is local, so the worker threads can each run their own call.
LoadResult Judge(const QualityLoad& q, int index, uint64_t seed) {
    LoadResult out;
    for (int m = 0; m < kModelCount; ++m) {
        const ampemu::Network net = NetworkOf(kModels[m], index, seed);
        const tunebest::LoadedTuner tuner(net, ampemu::LoadImpedance(q.load, q.hz), q.hz);
        const double best = tunebest::BestAny(tuner).swr;
        for (int j = 0; j < kJitterCount; ++j) {
            Cell& c = out.cell[m][j];
            c.best = best;
            const uint64_t readerSeed = ReaderSeed(seed, index, m, j);
            // Each search has its own reader, so the number of readings one takes doesn't shift
            // the jitter the other sees. The XOR gives the deep search a different seed; main
            // repeats it for --trace, and the two must stay alike.
            Reader forComplete(tuner, kJitters[j], readerSeed), forDeep(tuner, kJitters[j], readerSeed ^ 0x5555);
            c.complete = RunComplete(tuner, forComplete);
            c.deep = RunDeep(tuner, forDeep, q.hz, SWRTimeoutCICLI[0]);
        }
    }
    return out;
}

// The workers share only the counter. `out` has its full size before they start and each result
// goes to its own load's slot, so no lock is needed and the order of results doesn't depend on
// `jobs`.
std::vector<LoadResult> JudgeAll(const std::vector<QualityLoad>& loads, uint64_t seed, int jobs) {
    std::vector<LoadResult> out(loads.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t)
        pool.emplace_back([&] {
            // The atomic increment hands out each index once, and a slow load holds up only its
            // own thread. A thread stops at its first index past the end: with 10 loads and 6
            // threads the counter finishes at 16.
            for (size_t i; (i = next++) < loads.size();) out[i] = Judge(loads[i], int(i), seed);
        });
    for (std::thread& t : pool) t.join();
    return out;
}

// The impedance shown is the one at the load's own frequency, so an antenna that is listed on
// several bands can be told apart by its line.
std::string Describe(const QualityLoad& q) {
    char b[96];
    const ampemu::Impedance z = ampemu::LoadImpedance(q.load, q.hz);
    snprintf(b, sizeof b, "%-12s %8.0f Hz %8.2f %+9.2f", q.name.empty() ? "drawn" : q.name.c_str(), q.hz,
             z.real(), z.imag());
    return b;
}

// A percentage, with 0 instead of a division by zero when no load was scored.
double Share(int n, int of) { return of == 0 ? 0 : 100.0 * n / of; }

// Prints two lines for each model and jitter. The three columns of closeness are shares of the
// scored loads only, while "worse", the readings and the times cover all loads.
void PrintTable(const std::vector<QualityLoad>& loads, const std::vector<LoadResult>& res, const Options& o) {
    printf("%-9s %-6s %6s %9s %9s %9s %8s %15s %15s %13s\n", "network", "jitter", "scored", "deep.05", "deep.1",
           "compl.05", "worse", "readings", "seconds", "plan cpu ms");
    printf("(mean / max over all loads; plan cpu: processor time of the deep plan on this machine, per tune)\n");
    for (int m = 0; m < kModelCount; ++m)
        for (int j = 0; j < kJitterCount; ++j) {
            int scored = 0, w05 = 0, w1 = 0, c05 = 0, worse = 0, maxReadings = 0;
            double readings = 0, cpu = 0, maxCpu = 0, maxStep = 0, evals = 0;
            for (const LoadResult& r : res) {
                const Cell& c = r.cell[m][j];
                // With an optimum of 1.20, a deep result of 1.28 counts within 0.1 but not within
                // 0.05. A load whose optimum is 3.4 is left out even if the search finds that
                // optimum.
                if (c.best <= kScoredBelow) {
                    ++scored;
                    w05 += c.deep.swr <= c.best + 0.05;
                    w1 += c.deep.swr <= c.best + 0.1;
                    c05 += c.complete.swr <= c.best + 0.05;
                }
                // The margin keeps tiny differences out: 1.504 against a complete result of 1.500
                // doesn't count, 1.506 does.
                worse += c.deep.swr > c.complete.swr + kWorseBy;
                readings += c.deep.readings;
                maxReadings = std::max(maxReadings, c.deep.readings);
                cpu += c.deep.cpuMs;
                maxCpu = std::max(maxCpu, c.deep.cpuMs);
                // stepCpuMs is already the longest step of one tune, so this is the longest of all
                // tunes.
                maxStep = std::max(maxStep, c.deep.stepCpuMs);
                evals += double(c.deep.evaluations);
            }
            // Never zero, even with --loads 0, because main adds the named loads to the table.
            const double n = double(res.size());
            char rd[32], sec[32], cp[32];
            snprintf(rd, sizeof rd, "%.1f / %d", readings / n, maxReadings);
            // These seconds are worked out from the readings, not measured. The mean is rounded to
            // a whole reading first, so 39.6 counts as 40.
            snprintf(sec, sizeof sec, "%.2f / %.2f", DeepSeconds(int(readings / n + 0.5)), DeepSeconds(maxReadings));
            snprintf(cp, sizeof cp, "%.1f / %.1f", cpu / n, maxCpu);
            printf("%-9s %-6s %6d %8.1f%% %8.1f%% %8.1f%% %7.1f%% %15s %15s %13s\n", ModelName(kModels[m]),
                   j ? "2 %" : "none", scored, Share(w05, scored), Share(w1, scored), Share(c05, scored),
                   Share(worse, int(res.size())), rd, sec, cp);
            printf("%-9s %-6s model evaluations per tune %.0f; longest step of the plan %.1f ms\n", "", "", evals / n,
                   maxStep);
        }
    if (!o.misses) return;
    printf("\nmisses (deep above the optimum + 0.05 where the optimum is at most %.0f, worse than complete, or\n"
           "a plan of more than %.0f ms of processor time):\n",
           kScoredBelow, kSlowMs);
    for (size_t i = 0; i < res.size(); ++i)
        for (int m = 0; m < kModelCount; ++m)
            for (int j = 0; j < kJitterCount; ++j) {
                const Cell& c = res[i].cell[m][j];
                // The same tests as in the table above. A load can be listed for more than one
                // reason, and one that isn't scored can still appear as worse or slow. The number
                // printed after # is the N that --trace takes.
                const bool miss = c.best <= kScoredBelow && c.deep.swr > c.best + 0.05;
                const bool worse = c.deep.swr > c.complete.swr + kWorseBy;
                const bool slow = c.deep.cpuMs > kSlowMs;
                if (!miss && !worse && !slow) continue;
                printf("  %-8s %-4s #%-3zu %s  best %6.2f deep %6.2f (n %3d) complete %6.2f%s%s\n", ModelName(kModels[m]),
                       j ? "2 %" : "none", i, Describe(loads[i]).c_str(), c.best, c.deep.swr, c.deep.readings,
                       c.complete.swr, worse ? "  WORSE" : "", slow ? "  SLOW" : "");
            }
}

// `network` is what the emulator is told and `model` is its counterpart in this process, from
// which the optimum is computed. The two must describe the same network, or the link's results
// would be scored against the wrong best.
void PrintLink(const std::vector<QualityLoad>& named, int jobs) {
    struct Run {
        const char* network;
        Model model;
        double jitter;
    } const runs[] = {{"lossy", Model::kLossy, 0},
                      {"lossless", Model::kLossless, 0},
                      {"spread 1", Model::kSpread, 0},
                      {"lossy", Model::kLossy, 2}};
    printf("\nover the real link against the emulator (seconds from the TUNE key to the end):\n");
    for (const Run& run : runs) {
        const std::vector<LinkRow> rows = RunOverLink(named, run.network, run.jitter, jobs);
        printf("%s network, jitter %s\n", run.network, run.jitter > 0 ? "2 %" : "none");
        printf("  %-40s %7s | %7s | %7s %4s %6s\n", "load", "best", "compl.", "deep", "n", "s");
        int within = 0, scored = 0, worse = 0;
        double seconds = 0, slowest = 0;
        for (size_t i = 0; i < named.size(); ++i) {
            // The 1 here has to match "spread 1" above. NetworkOf with index 0 and seed 0 would
            // draw the parts from 0; the lossy and lossless models ignore both numbers.
            const ampemu::Network net =
                run.model == Model::kSpread ? ampemu::SpreadNetwork(1) : NetworkOf(run.model, 0, 0);
            const double best = tunebest::BestAny(net, named[i].load, named[i].hz).swr;
            const LinkRow& r = rows[i];
            // Covers a search that timed out as well as a row that never came back. Such a load
            // adds nothing to the counts or the seconds.
            if (!r.deep.ok || !r.complete.ok) {
                printf("  %-40s %7.2f | no result\n", Describe(named[i]).c_str(), best);
                continue;
            }
            // Worked out for every load because the star marks a miss on unscored loads too; only
            // scored ones enter the count.
            const bool in = r.deep.swr <= best + 0.05;
            if (best <= kScoredBelow) {
                ++scored;
                within += in;
            }
            worse += r.deep.swr > r.complete.swr + kWorseBy;
            seconds += r.deep.seconds;
            slowest = std::max(slowest, r.deep.seconds);
            printf("  %-40s %7.2f | %7.2f | %7.2f %4d %6.2f%s\n", Describe(named[i]).c_str(), best, r.complete.swr,
                   r.deep.swr, r.deep.readings, r.deep.seconds, in ? "" : " *");
        }
        printf("  deep within 0.05: %d/%d scored; worse than complete: %d; seconds mean %.2f, max %.2f\n", within,
               scored, worse, seconds / double(named.size()), slowest);
    }
}

// Returns false for an unknown option, for one without its value and for a negative --loads.
// --jobs is raised to at least 1, which both the thread pool and the batches of RunOverLink need.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool more = i + 1 < argc;
        if (!strcmp(a, "--seed") && more)
            o.seed = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(a, "--loads") && more)
            o.loads = atoi(argv[++i]);
        else if (!strcmp(a, "--jobs") && more)
            o.jobs = std::max(1, atoi(argv[++i]));
        else if (!strcmp(a, "--misses"))
            o.misses = true;
        else if (!strcmp(a, "--no-link"))
            o.link = false;
        else if (!strcmp(a, "--trace") && i + 3 < argc) {
            o.trace = true;
            const std::string m = argv[++i];
            // Any word other than "lossless" and "spread" selects the lossy model.
            o.traceModel = m == "lossless" ? Model::kLossless : m == "spread" ? Model::kSpread : Model::kLossy;
            o.traceIndex = atoi(argv[++i]);
            // Given in percent and kept as a fraction: 2 becomes 0.02, as in kJitters.
            o.traceJitter = atof(argv[++i]) / 100.0;
        }
        else
            return false;
    }
    return o.loads >= 0;
}
}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        fprintf(stderr, "usage: tune_quality [--seed N] [--loads N] [--jobs N] [--misses] [--no-link]\n");
        return 2;
    }
    std::vector<QualityLoad> loads = DrawnLoads(o.loads, o.seed);
    const std::vector<QualityLoad> named = NamedLoads();
    // The named loads follow the drawn ones, so with the default 500 they start at number 500. A
    // --trace must use the table's --loads and --seed to reach the same load.
    loads.insert(loads.end(), named.begin(), named.end());
    if (o.trace) {
        if (o.traceIndex < 0 || o.traceIndex >= int(loads.size())) return 2;
        const QualityLoad& q = loads[size_t(o.traceIndex)];
        const ampemu::Network net = NetworkOf(o.traceModel, o.traceIndex, o.seed);
        const tunebest::LoadedTuner tuner(net, ampemu::LoadImpedance(q.load, q.hz), q.hz);
        // Rebuilds the deep search's reader from Judge, so the trace sees the jitter of the
        // table's run. This holds when the model's enum value is its place in kModels and the
        // jitter is one the table uses.
        Reader reader(tuner, o.traceJitter, ReaderSeed(o.seed, o.traceIndex, int(o.traceModel), o.traceJitter > 0) ^ 0x5555);
        printf("%s on the %s network\n", Describe(q).c_str(), net.name.c_str());
        TraceDeep(tuner, reader, q.hz);
        return 0;
    }
    printf("tune_quality: %d loads drawn with seed %llu and %zu named; deep search scored against the brute-force\n"
           "optimum of each network (scored: loads whose optimum is at most %.0f) and against the complete search\n",
           o.loads, (unsigned long long)o.seed, named.size(), kScoredBelow);
    PrintTable(loads, JudgeAll(loads, o.seed, o.jobs), o);
    if (o.link) PrintLink(named, o.jobs);
    return 0;
}
