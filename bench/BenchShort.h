// The short run every benchmark offers: `--short` anywhere on the command
// line runs a few seconds of it (a small download, a few frames, one case)
// so that the test command can run each benchmark and a change that breaks
// one shows the same day. A short run checks that the benchmark works and
// finishes: it prints its figures, but judges no target, because a busy
// machine misses them without anything being wrong.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Takes "--short" out of the command line (the benchmark's own arguments
// keep their places); true when it was there.
inline bool TakeShortFlag(int& argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

// The line a short run ends with in place of a verdict on its targets.
constexpr const char* kShortRunNote = "short run: the benchmark ran to its end; its targets are not judged";

// The exit status of a full run that could not judge a target (and missed
// none): its figures were too unsteady for a verdict, or the target is not
// one this program can measure.
constexpr int kBenchNotJudged = 2;

// The median of a benchmark's rounds: steady under a load that slows some
// rounds and not others, where the best or the mean follow the load.
inline double BenchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Where the median of a benchmark's rounds lies, with at least 90%
// confidence, whatever the shape of the neighbours' load: the k-th lowest
// and the k-th highest round, k the largest with P(Binomial(n, 1/2) < k) <=
// 5%. Five to seven rounds give their whole spread; more rounds leave out
// the outliers. Fewer than five say nothing (the widest interval).
inline std::pair<double, double> BenchMedianInterval(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    std::size_t k = 0;
    double tail = 0, choose = 1; // C(n, j)
    for (std::size_t j = 0; j < n; ++j) {
        tail += choose * std::pow(0.5, double(n));
        if (tail > 0.05)
            break;
        k = j + 1;
        choose = choose * double(n - j) / double(j + 1);
    }
    if (k == 0)
        return {-HUGE_VAL, HUGE_VAL};
    return {v[k - 1], v[n - k]};
}

// A verdict on the rounds is given only when that interval lies wholly on
// one side of the target (at or above it, or below it): rounds that
// straddle the target say more about the machine's load than about the
// code measured.
inline bool BenchJudgeable(const std::vector<double>& rounds, double target)
{
    const auto [low, high] = BenchMedianInterval(rounds);
    return low >= target || high < target;
}

// The verdict a full run ends with: each target is judged with what was
// measured, and the run's last line is "verdict: met" (exit status 0),
// "missed: " and each target missed with its figure (exit status 1), or
// "not judged: " and why, for each target the run could not judge
// (kBenchNotJudged, unless a target was missed too). A short run judges
// nothing: its last line is kShortRunNote and its status 0.
class BenchVerdict
{
public:
    explicit BenchVerdict(bool shortRun) : m_short(shortRun) {}

    // `missed` says the target and what was measured, e.g. "p99 52.1 ms, want < 40 ms".
    void Judge(bool met, const std::string& missed)
    {
        if (!met)
            m_missed.push_back(missed);
    }
    // A target this run cannot judge, and why (e.g. "spread 0.73-2.52").
    void Withhold(const std::string& why) { m_withheld.push_back(why); }
    // Prints the last line; the program's exit status.
    int End() const
    {
        if (m_short) {
            std::printf("%s\n", kShortRunNote);
            return 0;
        }
        if (m_missed.empty() && m_withheld.empty()) {
            std::printf("verdict: met\n");
            return 0;
        }
        std::string line;
        auto add = [&line](const char* head, const std::vector<std::string>& items) {
            for (std::size_t i = 0; i < items.size(); ++i)
                line += (i ? "; " : line.empty() ? head : std::string(" | ") + head) + items[i];
        };
        add("missed: ", m_missed);
        add("not judged: ", m_withheld);
        std::printf("%s\n", line.c_str());
        return m_missed.empty() ? kBenchNotJudged : 1;
    }

private:
    bool m_short;
    std::vector<std::string> m_missed;
    std::vector<std::string> m_withheld;
};

// A figure as the verdict quotes it ("%.2f" and the like).
template <typename... Args> std::string BenchFigure(const char* format, Args... args)
{
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}
