// What placing the recorder's answers costs over a long session: the
// session's placer (COwedAnswers) driven on a clock of its own by an operator
// who asks a new question as soon as the last one has ended (answered, or
// told unanswered), against a recorder that answers each request at once but
// loses 1 in 20 answers and sends 1 in 20 twice, for a size and a Play.
//
//   owed_answers [--answers N] [--short]
//
// Defaults: 200,000 answers a kind; --short: 20,000. Prints, per tenth of the
// run, the time per answer placed and the most requests the placer owed,
// and the process's resident memory before and after.
// Targets: the last tenth's time per answer within twice the first's, the
// requests owed within the line's bound, and resident memory growing by less
// than 1 MB: the cost of an answer does not grow with the session.
#include "BenchShort.h"
#include "ProcStatus.h"
#include "net/OwedAnswers.h"
#include "net/Wire.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = COwedAnswers::Clock;

COwedAnswers::Asked Question(COwedAnswers::Kind kind, std::uint32_t i)
{
    std::uint8_t body[24] = {0, 0, 0, 1, 0x3F};
    WriteBE32(body + 16, 1204416000u + 60u * i);
    WriteBE32(body + 20, 1204416000u + 60u * i + 59u);
    return COwedAnswers::AskedBy(kind == COwedAnswers::Size ? TRANS_ON_REQ : PLAY_ON_REQ, body, sizeof body);
}

struct Tenth
{
    double nsPerAnswer = 0;
    std::size_t mostOwed = 0;
};

// One kind's run: the time per answer of each tenth, and what was owed.
std::vector<Tenth> Run(COwedAnswers::Kind kind, std::size_t answers)
{
    COwedAnswers owed;
    std::mt19937_64 random(20261215);
    const Clock::time_point zero{};
    std::deque<std::uint32_t> coming; // the questions whose answers come, in order
    std::uint32_t question = 0;
    std::size_t placed = 0;
    std::vector<Tenth> tenths(10);
    Clock::duration spent{};
    const std::size_t tenth = std::max<std::size_t>(answers / 10, 1);
    const auto send = [&](std::uint32_t asked) {
        const unsigned draw = static_cast<unsigned>(random() % 20);
        if (draw == 0)
            return; // lost
        coming.push_back(asked);
        if (draw == 1)
            coming.push_back(asked); // sent twice
    };
    bool asking = false;
    const auto release = [&](Clock::time_point now) {
        owed.ReleaseWaiting(now, [&](COwedAnswers::Kind, const COwedAnswers::Asked&) {
            send(question - 1);
            return true;
        });
    };
    for (int second = 0; placed < answers; ++second) {
        const Clock::time_point now = zero + std::chrono::seconds(second);
        if (!asking) {
            const std::uint32_t asked = question++;
            owed.Ask(kind, Question(kind, asked), now, [&] {
                send(asked);
                return true;
            });
            asking = true;
        }
        release(now);
        while (!coming.empty() && placed < answers) {
            coming.pop_front();
            const std::size_t owing = owed.Owed(kind);
            const Clock::time_point before = Clock::now();
            const COwedAnswers::Placement p = owed.Place(kind, now);
            spent += Clock::now() - before;
            if (p.placed == COwedAnswers::Placed::Own && !p.again)
                asking = false;
            release(now);
            Tenth& t = tenths[std::min<std::size_t>(placed / tenth, 9)];
            t.mostOwed = std::max(t.mostOwed, owing);
            if (++placed % tenth == 0) {
                t.nsPerAnswer =
                    std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(tenth);
                spent = {};
            }
        }
        if (owed.GiveUp(kind, now) == COwedAnswers::WaitEnd::GivenUp)
            asking = false;
    }
    return tenths;
}

} // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortFlag(argc, argv);
    std::size_t answers = shortRun ? 20000 : 200000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--answers") == 0)
            answers = std::strtoul(argv[i + 1], nullptr, 10);
    }
    BenchVerdict verdict(shortRun);
    const long rssBefore = ProcStatusValue("VmRSS:");
    for (const COwedAnswers::Kind kind : {COwedAnswers::Size, COwedAnswers::Play}) {
        const char* name = kind == COwedAnswers::Size ? "size" : "Play";
        const std::vector<Tenth> tenths = Run(kind, answers);
        std::printf("%s: %zu answers, 1 in 20 lost, 1 in 20 sent twice\n", name, answers);
        std::size_t mostOwed = 0;
        for (std::size_t i = 0; i < tenths.size(); ++i) {
            const Tenth& t = tenths[i];
            std::printf("  tenth %2zu: %8.0f ns an answer, at most %zu requests owed\n", i + 1, t.nsPerAnswer,
                        t.mostOwed);
            mostOwed = std::max(mostOwed, t.mostOwed);
        }
        verdict.Judge(mostOwed <= COwedAnswers::kOwedKept,
                      BenchFigure("%s owed %zu requests at most, want within %zu", name, mostOwed,
                                  COwedAnswers::kOwedKept));
        const double growth = tenths.back().nsPerAnswer / std::max(tenths.front().nsPerAnswer, 1.0);
        std::printf("  last tenth against the first: %.2f (target: at most 2)\n", growth);
        verdict.Judge(growth <= 2.0, BenchFigure("%s last tenth %.2fx the first, want <= 2", name, growth));
    }
    const long rssAfter = ProcStatusValue("VmRSS:");
    std::printf("resident memory: %ld kB before, %ld kB after (target: less than 1024 kB more)\n", rssBefore,
                rssAfter);
    verdict.Judge(rssAfter - rssBefore < 1024,
                  BenchFigure("resident memory grew %ld kB, want < 1024 kB", rssAfter - rssBefore));
    return verdict.End();
}
