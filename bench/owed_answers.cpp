// What placing the recorder's answers costs over a long session: the
// session's placer (COwedAnswers) driven on a clock of its own by an operator
// who asks a new question every second, against a recorder that answers each
// request at once but loses 1 in 20 answers and sends 1 in 20 twice, for a
// size (an answer told by what it says) and a Play (one told by nothing).
//
//   owed_answers [--answers N] [--short]
//
// Defaults: 200,000 answers a kind; --short: 20,000. Prints, per tenth of the
// run, the time per answer placed, and the most requests, ways and copies the
// placer kept, and the process's resident memory before and after.
// Targets: the last tenth's time per answer within twice the first's, what is
// kept within the placer's own bounds, and resident memory growing by less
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

COwedAnswers::Carried Says(COwedAnswers::Kind kind, std::uint32_t i)
{
    if (kind != COwedAnswers::Size)
        return {};
    std::uint8_t b[4];
    WriteBE32(b, 1000u + i);
    return COwedAnswers::Carried::Of(TRANS_ON_ACK, b, sizeof b);
}

struct Tenth
{
    double nsPerAnswer = 0;
    COwedAnswers::Kept most;
};

// One kind's run: the time per answer of each tenth, and what was kept.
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
    for (int second = 0; placed < answers; ++second) {
        const Clock::time_point now = zero + std::chrono::seconds(second);
        if (!owed.Awaited(kind)) {
            const std::uint32_t asked = question++;
            owed.Ask(kind, Question(kind, asked), now, [&] {
                send(asked);
                return true;
            });
        }
        while (!coming.empty() && placed < answers) {
            const std::uint32_t of = coming.front();
            coming.pop_front();
            const Clock::time_point before = Clock::now();
            const COwedAnswers::Placement p = owed.Place(kind, now, {}, Says(kind, of));
            spent += Clock::now() - before;
            if (p.askAgain)
                owed.AskAgain(kind, p.wait, now, [&](const COwedAnswers::Asked&) {
                    send(question - 1);
                    return true;
                });
            Tenth& t = tenths[std::min<std::size_t>(placed / tenth, 9)];
            const COwedAnswers::Kept k = owed.KeptFor(kind);
            t.most.requests = std::max(t.most.requests, k.requests);
            t.most.ways = std::max(t.most.ways, k.ways);
            t.most.copies = std::max(t.most.copies, k.copies);
            if (++placed % tenth == 0) {
                t.nsPerAnswer =
                    std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(tenth);
                spent = {};
            }
        }
        owed.GiveUp(kind, now);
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
        COwedAnswers::Kept most;
        for (std::size_t i = 0; i < tenths.size(); ++i) {
            const Tenth& t = tenths[i];
            std::printf("  tenth %2zu: %8.0f ns an answer, kept at most %zu requests, %zu ways, %zu copies\n",
                        i + 1, t.nsPerAnswer, t.most.requests, t.most.ways, t.most.copies);
            most.requests = std::max(most.requests, t.most.requests);
            most.ways = std::max(most.ways, t.most.ways);
            most.copies = std::max(most.copies, t.most.copies);
        }
        verdict.Judge(
            most.requests <= COwedAnswers::kLineKept && most.ways <= COwedAnswers::kWaysKept &&
                most.copies <= COwedAnswers::kWaysKept * COwedAnswers::kCopiesKept,
            BenchFigure("%s kept %zu requests, %zu ways, %zu copies, want within the placer's bounds", name,
                        most.requests, most.ways, most.copies));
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
