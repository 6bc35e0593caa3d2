// What the Google Benchmark programs share: run the benchmarks, keep each
// run's time, and print our code's time as a ratio of a yardstick's measured
// in the same run (absolute times depend on the machine).
#pragma once

#include "BenchShort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Benchmark name -> adjusted real time per iteration of its run, and how
// many runs failed (a benchmark that skipped with an error measured nothing).
struct BenchTimes
{
    std::map<std::string, double> times;
    int failed = 0;
    auto find(const std::string& name) const { return times.find(name); }
    auto end() const { return times.end(); }
    // The program's exit status.
    int ExitCode() const { return failed == 0 ? 0 : 1; }
};

// Prints the runs as the console reporter does and keeps the time of each
// run that neither failed nor was skipped.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    BenchTimes result;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0)
                result.times[run.benchmark_name()] = run.GetAdjustedRealTime();
            else
                ++result.failed;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Set once the command line asked for a short run: a benchmark then makes
// smaller inputs.
inline bool g_shortRun = false;

// Runs the benchmarks the command line selects; their times by name. A
// short run (--short) runs those `shortFilter` selects (a regular expression
// over the names, as --benchmark_filter takes it), each for a moment.
inline BenchTimes RunBenchmarks(int* argc, char** argv, const std::string& shortFilter = ".")
{
    std::vector<std::string> extra;
    g_shortRun = TakeShortFlag(*argc, argv);
    if (g_shortRun)
        extra = {"--benchmark_min_time=0.01", "--benchmark_filter=" + shortFilter};
    std::vector<char*> args(argv, argv + *argc);
    for (std::string& e : extra)
        args.push_back(e.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.result;
}

// "ratio <ours> / <theirs> = x" with `digits` decimals; nothing when either
// did not run.
inline void PrintRatio(const BenchTimes& t, const std::string& ours, const std::string& theirs, int digits)
{
    const auto a = t.find(ours);
    const auto b = t.find(theirs);
    if (a != t.end() && b != t.end() && b->second > 0)
        std::printf("ratio %s / %s = %.*f\n", ours.c_str(), theirs.c_str(), digits, a->second / b->second);
}

// Judges "<ours> / <theirs> <= most" (or ">= least" with `atLeast`); a ratio
// that could not be measured misses.
inline void JudgeRatio(BenchVerdict& verdict, const BenchTimes& t, const std::string& ours,
                       const std::string& theirs, double bound, bool atLeast = false)
{
    const auto a = t.find(ours);
    const auto b = t.find(theirs);
    if (a == t.end() || b == t.end() || b->second <= 0 || a->second <= 0) {
        verdict.Judge(false, ours + " / " + theirs + " not measured");
        return;
    }
    const double ratio = a->second / b->second;
    verdict.Judge(atLeast ? ratio >= bound : ratio <= bound,
                  BenchFigure("%s / %s %.2f, want %s %.2f", ours.c_str(), theirs.c_str(), ratio,
                              atLeast ? ">=" : "<=", bound));
}

// The end of a Google Benchmark program: a run that failed fails the program
// (a short run too); otherwise the verdict's last line and status.
inline int EndBenchmarks(const BenchTimes& t, BenchVerdict& verdict)
{
    if (t.failed != 0) {
        std::fprintf(stderr, "%d benchmark runs failed or measured nothing\n", t.failed);
        verdict.Judge(false, BenchFigure("%d benchmark runs failed", t.failed));
        return std::max(verdict.End(), 1);
    }
    return verdict.End();
}
