// Every way a recorder may answer, against every kind of the search window's
// requests and a Play, on a clock of the test's own: the operator presses the
// controls, the recorder answers each request it receives when its row says
// (at once, seconds later, past the bound, never, twice), and at every step
// the page is read and the requests the recorder received are counted.
// Whatever the row: the page never shows the answer of a question other than
// the one it asks; every press costs one request; a press that waits its turn
// behind an earlier request of its kind says so with the seconds it waits at
// most, counting down, and goes by itself once every owed request has ended
// (its answer came, or its lifetime of two bounds passed); every press ends
// in its own answer, or in "The recorder did not answer." of its own request.
#include "SearchAnswerKinds.h"

#include "net/ResIds.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

using namespace searchkinds;
using namespace std::chrono_literals;

namespace {

constexpr int kBound = 30, kLife = 60;

// How the recorder answers each request of a kind, numbered in the order it
// received them: after that many seconds of the test's clock (in the order
// received, never before an earlier one), never (nullopt), and whether it
// sends the answer a second time, `copyAfter` seconds later.
struct RecorderWay
{
    std::function<std::optional<int>(std::size_t request)> delay = [](std::size_t) {
        return std::optional<int>(0);
    };
    std::function<bool(std::size_t request)> twice = [](std::size_t) { return false; };
    std::function<int(std::size_t request)> copyAfter = [](std::size_t) { return 0; };
};

// The requests in `lost` never answered, every other after `seconds`.
RecorderWay Loses(std::set<std::size_t> lost, int seconds = 0)
{
    RecorderWay way;
    way.delay = [lost, seconds](std::size_t i) {
        return lost.count(i) ? std::nullopt : std::optional<int>(seconds);
    };
    return way;
}

} // namespace

class SearchAnswerRows : public SearchSessionTest
{
protected:
    SearchAnswerRows()
    {
        rightsByRoundTrip = true;
        serveBackups = true;
        // The keep-alive thread looks at the test's clock this often.
        timings.keepAlive = 20ms;
        timings.answerLimit = std::chrono::seconds(kBound);
        timings.answerClock = [clock = m_clock] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(clock->load()));
        };
    }

    // What the recorder received of a kind, and what it does with it.
    struct Request
    {
        std::size_t question; // the question the page asked as it went
        int sentAt;
        std::optional<int> answeredAt; // when the answer went (nullopt: never)
    };
    struct Line
    {
        const AskedKind* kind = nullptr;
        RecorderWay way;
        std::vector<Request> requests;
        std::vector<std::pair<int, Bytes>> due; // answers to send, in the recorder's order
        int lastDue = 0;
        std::optional<std::size_t> pageQuestion;
        std::map<std::size_t, Bytes> answers; // what each question's request is answered
        std::optional<int> shownSeconds;      // the seconds the page said last while it waits
        // When the requests the client owes went, as it places answers: an
        // answer ends the oldest, a lifetime the rest.
        std::deque<int> owed;
    };

    // The recorder of `kinds` (1.`minor`), each answering as its way says;
    // the window open.
    void Begin(std::vector<std::pair<const AskedKind*, RecorderWay>> kinds, std::uint8_t minor)
    {
        m_lines.clear();
        m_presses = 0;
        m_wrongShown = 0;
        ASSERT_NO_FATAL_FAILURE(Start(1, minor));
        for (auto& [kind, way] : kinds) {
            Line line;
            line.kind = kind;
            line.way = std::move(way);
            m_lines.push_back(std::move(line));
            sim->LeaveUnanswered(kind->request);
        }
        m_dlg = Open();
        m_dlg->show();
    }
    void Begin(const AskedKind& kind, RecorderWay way) { Begin({{&kind, std::move(way)}}, kind.minor); }
    void End()
    {
        if (m_dlg)
            Close(m_dlg);
        TearDown();
        host.Clear();
    }
    CRemoteSearchDlg& Dlg() { return *m_dlg; }
    int Now() const { return static_cast<int>(m_clock->load()); }
    Line& L(std::size_t k = 0) { return m_lines[k]; }
    std::size_t Asked(std::size_t k = 0) const { return sim->Count(m_lines[k].kind->request); }
    static COwedAnswers::Kind OwedOf(const AskedKind& asked)
    {
        COwedAnswers::Kind kind{};
        COwedAnswers::KindOfRequest(asked.request, kind);
        return kind;
    }
    COwedAnswers::Kind Owed(std::size_t k = 0) const { return OwedOf(*m_lines[k].kind); }
    // The line the window shows while a request of `k` waits its turn (empty: none waits).
    std::optional<int> TurnSeconds(std::size_t k = 0) const { return main.client->SecondsWaiting(Owed(k)); }

    // The operator asks question `q` of kind `k` (leaving the view an answer
    // opened first). The request goes, or waits its turn.
    void Press(std::size_t q, std::size_t k = 0)
    {
        Line& line = m_lines[k];
        ASSERT_LT(q, line.kind->questions.size());
        if (line.kind->showsAny(Dlg()) || Dlg().Word() != WaitWord::None) {
            ASSERT_NO_FATAL_FAILURE(line.kind->leave(Dlg()));
        }
        ASSERT_NO_FATAL_FAILURE(line.kind->questions[q](Dlg()));
        ++m_presses;
        line.pageQuestion = q;
        line.shownSeconds.reset();
        ASSERT_NO_FATAL_FAILURE(Recorder());
    }

    // The recorder takes what arrived and sends what is due by the test's
    // clock, in the order received; until nothing more comes of it.
    void Recorder()
    {
        ASSERT_NO_FATAL_FAILURE(Reached());
        for (int round = 0; round < 10; ++round) {
            bool more = false;
            for (Line& line : m_lines) {
                const std::vector<k5sim::Message> got = sim->ReceivedOf(line.kind->request);
                for (std::size_t i = line.requests.size(); i < got.size(); ++i) {
                    // A request goes for the question the page asks as it goes.
                    EXPECT_TRUE(line.pageQuestion.has_value()) << "a request nobody pressed";
                    const std::size_t q = line.pageQuestion.value_or(0);
                    line.answers[q] = line.kind->answerOf(got[i]);
                    Request r{q, Now(), std::nullopt};
                    if (const std::optional<int> delay = line.way.delay(i)) {
                        line.lastDue = std::max(line.lastDue, Now() + *delay);
                        r.answeredAt = line.lastDue;
                        line.due.emplace_back(line.lastDue, line.answers[q]);
                        if (line.way.twice(i))
                            line.due.emplace_back(line.lastDue + line.way.copyAfter(i), line.answers[q]);
                    }
                    line.requests.push_back(r);
                    line.owed.push_back(Now());
                    more = true;
                }
                std::stable_sort(line.due.begin(), line.due.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                while (!line.due.empty() && line.due.front().first <= Now()) {
                    const Bytes answer = line.due.front().second;
                    line.due.erase(line.due.begin());
                    Expire(line);
                    if (!line.owed.empty())
                        line.owed.pop_front();
                    ASSERT_TRUE(k5sim::SendFragmented(*sim, line.kind->answer, answer, 4096));
                    more = true;
                }
            }
            ASSERT_NO_FATAL_FAILURE(Settle());
            ASSERT_NO_FATAL_FAILURE(Reached());
            if (!more)
                return;
        }
    }

    void Expire(Line& line) const
    {
        while (!line.owed.empty() && line.owed.front() + kLife <= Now())
            line.owed.pop_front();
    }
    // When every request of `k` the client owes has ended, as it can know
    // it: answered, or its lifetime over.
    int OwedUntil(std::size_t k = 0)
    {
        Expire(m_lines[k]);
        return m_lines[k].owed.empty() ? 0 : m_lines[k].owed.back() + kLife;
    }

    // What must hold at every step: no answer of another question shown; at
    // most one request a press; a request waiting its turn said so, with
    // seconds that count down and end no later than the owed requests do.
    void Check(bool copies = false)
    {
        std::size_t asked = 0;
        for (std::size_t k = 0; k < m_lines.size(); ++k) {
            Line& line = m_lines[k];
            asked += Asked(k);
            if (!line.pageQuestion)
                continue;
            const Bytes& own =
                line.answers.count(*line.pageQuestion) ? line.answers.at(*line.pageQuestion) : Bytes();
            for (const auto& [q, answer] : line.answers) {
                if (q == *line.pageQuestion || answer == own || !line.kind->shows(Dlg(), answer))
                    continue;
                if (copies) {
                    ++m_wrongShown;
                } else {
                    ADD_FAILURE() << line.kind->name << ": the answer of question " << q
                                  << " shown for question " << *line.pageQuestion << " at " << Now();
                }
            }
            const std::optional<int> turn = TurnSeconds(k);
            if (!turn) {
                line.shownSeconds.reset();
                continue;
            }
            if (line.kind->request != k5sim::id::PLAY_ON_REQ) {
                const QString said =
                    QString::fromStdString(main.LoadResString(IDS_RECORDER_EARLIER_OWED)).arg(*turn);
                EXPECT_EQ(Dlg().WaitingLine(), said) << line.kind->name << " at " << Now();
            }
            if (!copies) {
                EXPECT_LE(*turn, OwedUntil(k) - Now()) << line.kind->name << ": waits longer than owed";
            }
            if (line.shownSeconds) {
                EXPECT_LE(*turn, *line.shownSeconds) << "counts down";
            }
            line.shownSeconds = turn;
        }
        EXPECT_LE(asked, m_presses) << "more than one request a press";
    }

    // The test's clock moves `seconds` on (1 by default); where anything of
    // the session's falls due by then (a wait's bound, a question's turn),
    // the keep-alive thread looks at the clock through to the end twice
    // after it moved, so that what was due has been told and sent; then the
    // recorder sends what is due, and the page is read.
    void Step(int seconds = 1)
    {
        const std::shared_ptr<CNetClient> client = main.client;
        const std::uint64_t looks = client->AnswerLooks();
        const bool falls = client->OwedAnswers().NextDue() <=
                           std::chrono::steady_clock::time_point(std::chrono::seconds(Now() + seconds));
        *m_clock += seconds;
        if (falls) {
            EXPECT_TRUE(PumpUntil([&] { return client->AnswerLooks() >= looks + 2; }));
        }
        Recorder();
    }
    int NextEvent() const
    {
        int next = Now() + 600;
        for (const Line& line : m_lines)
            if (!line.due.empty())
                next = std::min(next, line.due.front().first);
        const auto due = main.client->OwedAnswers().NextDue();
        if (due != COwedAnswers::Clock::time_point::max())
            next = std::min(
                next, static_cast<int>(
                          std::chrono::duration_cast<std::chrono::seconds>(due.time_since_epoch()).count()));
        return std::max(next, Now() + 1);
    }

    // The clock moves a second at a time (or from event to event with
    // `jump`) until `done` or `seconds` have passed, the page read at every
    // step.
    bool RunUntil(const std::function<bool()>& done, int seconds, bool jump = false, bool copies = false)
    {
        const int end = Now() + seconds;
        for (;;) {
            Check(copies);
            if (done())
                return true;
            if (Now() >= end)
                return false;
            // From event to event, but a second at a time while a press
            // waits its turn: its seconds are read as they count down.
            const bool turn = std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& line) {
                return main.client->SecondsWaiting(OwedOf(*line.kind)).has_value();
            });
            Step(jump && !turn ? std::min(NextEvent(), end) - Now() : 1);
        }
    }
    void RunFor(int seconds)
    {
        RunUntil([] { return false; }, seconds, true);
    }
    bool Shows(std::size_t q, std::size_t k = 0)
    {
        const Line& line = m_lines[k];
        return line.answers.count(q) && line.kind->shows(Dlg(), line.answers.at(q));
    }
    bool Ended(std::size_t q, std::size_t k = 0)
    {
        return (Shows(q, k) && !Dlg().ToldWaiting()) || Dlg().ToldNoAnswer();
    }

    // The operator asks `q`, and the press ends: shown, or told that the
    // recorder did not answer its own request. A press waits its turn at
    // most until the requests owed as it was pressed end; it costs one
    // request; it ends within a bound of its request going.
    void PressToTheEnd(std::size_t q, std::size_t k = 0)
    {
        const int pressedAt = Now();
        const int owedUntil = OwedUntil(k);
        const std::size_t before = Asked(k);
        ASSERT_NO_FATAL_FAILURE(Press(q, k));
        if (owedUntil <= pressedAt) {
            EXPECT_EQ(Asked(k), before + 1) << "nothing owed: it goes at once";
        } else if (Asked(k) == before) {
            EXPECT_TRUE(TurnSeconds(k)) << "it waits its turn, and says so";
        }
        ASSERT_TRUE(RunUntil([&] { return Asked(k) > before; }, kLife + 1, true))
            << "it went within a lifetime";
        const Request& own = L(k).requests[before];
        EXPECT_LE(own.sentAt, std::max(pressedAt, owedUntil)) << "waited longer than the owed requests";
        ASSERT_TRUE(RunUntil([&] { return Ended(q, k); }, kBound + 1, true))
            << "ended within a bound of going";
        const bool answeredInBound = own.answeredAt && *own.answeredAt < own.sentAt + kBound;
        if (Dlg().ToldNoAnswer()) {
            EXPECT_FALSE(answeredInBound) << "told unanswered though its answer came in its bound";
            EXPECT_EQ(Now(), own.sentAt + kBound) << "told at its bound";
        } else {
            EXPECT_TRUE(Shows(q, k));
            // As its answer came (or an earlier request's of the same question).
            EXPECT_TRUE(own.answeredAt && Now() <= *own.answeredAt) << "shown at " << Now();
        }
        EXPECT_EQ(Asked(k), before + 1) << "one request a press";
    }

    std::vector<Line> m_lines;
    std::unique_ptr<CRemoteSearchDlg> m_dlg;
    std::shared_ptr<std::atomic<std::int64_t>> m_clock = std::make_shared<std::atomic<std::int64_t>>(1000);
    std::size_t m_presses = 0;
    std::size_t m_wrongShown = 0;
};

// The rows of faults of the recorder, for every kind of the window's
// requests: the operator asks a new question after each fault (where the
// kind has another), and in a second run the same one.
TEST_F(SearchAnswerRows, EveryKindAgainstLossesAndLateness)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    const std::vector<AskedKind> kinds = WindowKinds(march);
    struct FaultRow
    {
        const char* what;
        std::function<RecorderWay()> way;
        int presses;
    };
    const FaultRow rows[] = {
        {"loses one answer, then answers at once", [] { return Loses({0}); }, 5},
        {"loses one answer, then answers every request in 20 s", [] { return Loses({0}, 20); }, 4},
        {"loses two in a row, then answers at once",
         [] {
             return Loses({0, 1});
         },
         5},
        {"loses three in a row, then answers at once",
         [] {
             return Loses({0, 1, 2});
         },
         6},
        {"loses two minutes apart",
         [] {
             return Loses({0, 4});
         },
         8},
        {"answers every request 4-6 s after it, and loses two",
         [] {
             RecorderWay way;
             way.delay = [](std::size_t i) {
                 return i == 1 || i == 2 ? std::nullopt : std::optional<int>(4 + static_cast<int>(i % 3));
             };
             return way;
         },
         8},
    };
    for (const AskedKind& k : kinds) {
        for (const FaultRow& row : rows) {
            for (const bool same : {false, true}) {
                if (same && k.questions.size() == 1)
                    continue;
                SCOPED_TRACE(std::string(k.name) + ": the recorder " + row.what +
                             (same ? "; the operator asks the same again" : "; the operator asks anew"));
                ASSERT_NO_FATAL_FAILURE(Begin(k, row.way()));
                std::size_t q = 0;
                int lastLoss = 0;
                for (int press = 0; press < row.presses; ++press) {
                    SCOPED_TRACE("press " + std::to_string(press) + " at " + std::to_string(Now()));
                    const bool told = Dlg().ToldNoAnswer();
                    if (press > 0 && !(same && told))
                        q = (q + 1) % k.questions.size();
                    const int at = Now();
                    const bool fresh = OwedUntil() <= at;
                    ASSERT_NO_FATAL_FAILURE(PressToTheEnd(q));
                    const Request& own = L().requests.back();
                    if (!own.answeredAt)
                        lastLoss = own.sentAt;
                    if (fresh) {
                        // From L after the last loss on: no wait.
                        EXPECT_EQ(own.sentAt, at);
                    }
                    // A pause of the operator's between presses.
                    RunFor(2);
                }
                EXPECT_LE(Asked(), m_presses);
                // From a lifetime after the last loss, every press at once.
                RunUntil([&] { return Now() >= lastLoss + kLife; }, kLife, true);
                const std::size_t next = (q + 1) % k.questions.size();
                const int at = Now();
                ASSERT_NO_FATAL_FAILURE(PressToTheEnd(next));
                EXPECT_EQ(L().requests.back().sentAt, at) << "no wait a lifetime after the last loss";
                End();
            }
        }
    }
}

// A recorder that answers every request 35 to 45 s after it received it, in
// order, losing nothing: told "did not answer" at the bound; the answer shown
// said late while the page still shows its question, never as another's; the
// next question goes when the late answer comes.
TEST_F(SearchAnswerRows, EveryKindAgainstARecorderLaterThanTheBound)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    for (const AskedKind& k : WindowKinds(march)) {
        for (const bool waits : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (waits ? ": the operator waits" : ": the operator asks anew"));
            RecorderWay way;
            way.delay = [](std::size_t i) { return std::optional<int>(35 + static_cast<int>((i * 7) % 11)); };
            ASSERT_NO_FATAL_FAILURE(Begin(k, way));
            const bool oneQuestion = k.questions.size() == 1;
            std::size_t q = 0;
            for (int press = 0; press < 4; ++press) {
                SCOPED_TRACE("press " + std::to_string(press) + " at " + std::to_string(Now()));
                const std::size_t before = Asked();
                const int pressedAt = Now();
                const int owedUntil = OwedUntil();
                ASSERT_NO_FATAL_FAILURE(Press(q));
                ASSERT_TRUE(RunUntil([&] { return Asked() > before; }, kLife + 1, true));
                const Request own = L().requests[before];
                if (press > 0 && !oneQuestion && !waits) {
                    // Pressed as the last was told unanswered: it went as
                    // that late answer came, within its lifetime.
                    EXPECT_EQ(own.sentAt, *L().requests[before - 1].answeredAt);
                    EXPECT_LE(own.sentAt, owedUntil);
                } else {
                    EXPECT_EQ(own.sentAt, pressedAt) << "nothing of another question owed";
                }
                if (press > 0 && oneQuestion && !waits) {
                    // The same question asked again beside the one told
                    // unanswered: the late answer of the first is its answer.
                    EXPECT_TRUE(RunUntil([&] { return Shows(q) && !Dlg().ToldWaiting(); }, kBound - 1, true));
                    EXPECT_EQ(Now(), *L().requests[before - 1].answeredAt);
                    ASSERT_TRUE(RunUntil([&] { return Now() >= own.sentAt + kBound; }, kBound, true));
                    EXPECT_FALSE(Dlg().ToldNoAnswer());
                    continue;
                }
                ASSERT_TRUE(RunUntil([&] { return Dlg().ToldNoAnswer(); }, kBound + 1, true));
                EXPECT_EQ(Now(), own.sentAt + kBound);
                if (waits) {
                    // Shown when it comes, said late.
                    EXPECT_TRUE(RunUntil([&] { return Shows(q); }, 16, true));
                    EXPECT_EQ(Now(), *own.answeredAt);
                    EXPECT_EQ(Dlg().Word(), WaitWord::Late);
                    EXPECT_FALSE(Dlg().ToldWaiting());
                }
                q = (q + 1) % k.questions.size();
            }
            RunFor(kLife);
            EXPECT_EQ(Asked(), m_presses);
            End();
        }
    }
}

// The rows of answers that come, for every kind: at once, twice, with times
// that fit nothing asked, refused, refused for a reason nothing lists, and a
// session between.
TEST_F(SearchAnswerRows, EveryKindAgainstEveryWayAnAnswerComes)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    enum class Row
    {
        AtOnce,
        AnsweredTwice,
        TimesFitNothing,
        Refuses,
        RefusesUnlisted,
        Reconnected,
    };
    const std::pair<Row, const char*> rows[] = {
        {Row::AtOnce, "answers at once"},
        {Row::AnsweredTwice, "answers twice"},
        {Row::TimesFitNothing, "answers with times that fit nothing asked, then its own"},
        {Row::Refuses, "refuses"},
        {Row::RefusesUnlisted, "refuses for a reason nothing lists"},
        {Row::Reconnected, "is disconnected and connected again between"},
    };
    const auto notices = [&] {
        std::vector<LPARAM> told;
        for (const HostEvent& e : host.EventsOf(HostEvent::Notify))
            told.push_back(e.lParam);
        return told;
    };
    for (const AskedKind& k : WindowKinds(march)) {
        for (const auto& [row, what] : rows) {
            if (row == Row::TimesFitNothing && k.misfit.empty())
                continue;
            SCOPED_TRACE(std::string(k.name) + ": the recorder " + what);
            RecorderWay way;
            if (row == Row::AnsweredTwice)
                way.twice = [](std::size_t) { return true; };
            if (row == Row::TimesFitNothing || row == Row::Refuses || row == Row::RefusesUnlisted)
                way = Loses({0});
            if (row == Row::Reconnected)
                way = Loses({0});
            ASSERT_NO_FATAL_FAILURE(Begin(k, way));
            const auto shownNow = [&](std::size_t q) {
                return RunUntil([&] { return Ended(q) && Shows(q); }, 0);
            };
            switch (row) {
            case Row::AtOnce:
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(shownNow(0));
                EXPECT_EQ(Asked(), 1u);
                break;
            case Row::AnsweredTwice:
                // The second answer, which nothing awaits, changes nothing:
                // no size erased, no Backup greyed, no wait said.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(shownNow(0));
                if (CSearchDateTimePage* page = BackupPage(Dlg());
                    page && k.request == k5sim::id::TRANS_ON_REQ) {
                    EXPECT_TRUE(page->m_btnPlay.m_bEnabled) << "Backup stays on";
                }
                EXPECT_EQ(Dlg().Word(), WaitWord::None);
                break;
            case Row::TimesFitNothing:
                ASSERT_NO_FATAL_FAILURE(Press(0));
                ASSERT_TRUE(k5sim::SendFragmented(*sim, k.answer, k.misfit, 4096));
                ASSERT_NO_FATAL_FAILURE(Settle());
                EXPECT_FALSE(k.showsAny(Dlg()));
                EXPECT_TRUE(Dlg().ToldWaiting()) << "the request awaited still waits";
                ASSERT_TRUE(k5sim::SendFragmented(*sim, k.answer, L().answers.at(0), 4096));
                ASSERT_NO_FATAL_FAILURE(Settle());
                EXPECT_TRUE(shownNow(0));
                break;
            case Row::Refuses:
            case Row::RefusesUnlisted: {
                ASSERT_NO_FATAL_FAILURE(Press(0));
                const std::size_t before = notices().size();
                const bool listed = row == Row::Refuses;
                sim->SendReason(k.refusal, listed ? k.reason : 77);
                ASSERT_NO_FATAL_FAILURE(Settle());
                std::vector<LPARAM> told = notices();
                told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
                EXPECT_EQ(
                    told,
                    std::vector<LPARAM>{listed ? k.told : NetNotify::Param(NetNotify::REFUSED_UNLISTED, 77)})
                    << "the refusal, once";
                EXPECT_FALSE(Dlg().RequestPending()) << "the window is free";
                EXPECT_FALSE(Dlg().ToldWaiting()) << "nothing says it waits after a refusal";
                EXPECT_FALSE(Shows(0));
                // The refusal ended the request: another question goes at once.
                const std::size_t q = k.questions.size() > 1 ? 1 : 0;
                L().way = RecorderWay();
                ASSERT_NO_FATAL_FAILURE(Press(q));
                EXPECT_EQ(Asked(), 2u);
                EXPECT_TRUE(shownNow(q));
                break;
            }
            case Row::Reconnected:
                ASSERT_NO_FATAL_FAILURE(Press(0));
                Close(m_dlg);
                EndSession();
                // The simulator serves one session at a time: a login before
                // it has seen the last one end is turned away.
                ASSERT_TRUE(sim->WaitForClientGone());
                host.Clear();
                ASSERT_TRUE(LogIn(main.client, host, sim->Port(), timings));
                SetRights(1, 1);
                m_dlg = Open();
                m_dlg->show();
                // Nothing of the session before is owed: another question
                // goes at once, and its answer is its own.
                L().way = RecorderWay();
                ASSERT_NO_FATAL_FAILURE(Press(k.questions.size() > 1 ? 1 : 0));
                EXPECT_EQ(Asked(), 2u);
                EXPECT_TRUE(shownNow(k.questions.size() > 1 ? 1 : 0));
                break;
            }
            End();
        }
    }
}

// A session of 200 presses of new questions of every kind the window asks
// (the event range on a recorder 1.5), against a recorder that loses and
// holds (up to the lifetime) 1 in 10 answers each, and in a second run also
// sends 1 in 10 twice, 0-3 s apart; the operator presses 1-3 s after the
// last press ended (the seed is printed; K5_ROWS_SEED repeats it). With
// losses and holds alone, no answer of another question is ever shown; with
// copies, what the README says they may cause is counted; every press ends
// within a lifetime and a bound, at one request.
TEST_F(SearchAnswerRows, ARandomSessionOfTwoHundredPresses)
{
    const char* fixed = std::getenv("K5_ROWS_SEED");
    const std::uint64_t seed = fixed ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (K5_ROWS_SEED repeats it)");
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    std::vector<AskedKind> kinds;
    for (AskedKind& k : WindowKinds(march)) {
        if (k.request == k5sim::id::EVENT_INFO_REQ)
            continue; // a recorder 1.5 asks events by their range
        if (k.request == k5sim::id::TRANS_ON_REQ) {
            // Ranges to every hour and half hour: new questions.
            k.questions.clear();
            for (int h = 0; h < 24; ++h)
                for (const int m : {29, 59})
                    k.questions.push_back(Calculate(h, m));
        }
        kinds.push_back(std::move(k));
    }
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "losses, holds and copies" : "losses and holds");
        std::mt19937_64 random(seed);
        std::vector<std::pair<const AskedKind*, RecorderWay>> ways;
        for (const AskedKind& k : kinds) {
            // Each request's fate, drawn as it comes.
            auto fate = std::make_shared<std::map<std::size_t, unsigned>>();
            auto draw = std::make_shared<std::mt19937_64>(random());
            const auto of = [fate, draw](std::size_t i) {
                if (!fate->count(i))
                    (*fate)[i] = static_cast<unsigned>((*draw)() % 1000);
                return fate->at(i);
            };
            RecorderWay way;
            way.delay = [of](std::size_t i) -> std::optional<int> {
                const unsigned d = of(i);
                if (d < 100)
                    return std::nullopt;
                if (d < 200)
                    return kBound + 1 + static_cast<int>(d % (kLife - kBound - 1));
                return static_cast<int>(d % 3);
            };
            way.twice = [of, copies](std::size_t i) { return copies && of(i) >= 200 && of(i) < 300; };
            way.copyAfter = [of](std::size_t i) { return static_cast<int>(of(i) % 4); };
            ways.emplace_back(&k, std::move(way));
        }
        ASSERT_NO_FATAL_FAILURE(Begin(ways, 5));
        std::size_t shown = 0, told = 0;
        for (int press = 0; press < 200; ++press) {
            const std::size_t k = static_cast<std::size_t>(random() % kinds.size());
            const std::size_t q = static_cast<std::size_t>(random() % kinds[k].questions.size());
            SCOPED_TRACE(std::string(kinds[k].name) + " question " + std::to_string(q) + ", press " +
                         std::to_string(press) + " at " + std::to_string(Now()));
            const std::size_t before = Asked(k);
            const int pressedAt = Now();
            ASSERT_NO_FATAL_FAILURE(Press(q, k));
            // With copies, the press may end in another question's answer
            // (what the README says a copy may cause; counted by Check).
            const auto ended = [&] {
                return Ended(q, k) ||
                       (copies && kinds[k].showsAny(Dlg()) && !Dlg().ToldWaiting() && !TurnSeconds(k));
            };
            ASSERT_TRUE(RunUntil(ended, kLife + kBound + 1, true, copies))
                << "ended within a lifetime and a bound";
            EXPECT_LE(Now() - pressedAt, kLife + kBound);
            EXPECT_EQ(Asked(k), before + 1) << "one request a press";
            (Dlg().ToldNoAnswer() ? told : shown) += 1;
            RunUntil([] { return false; }, 1 + static_cast<int>(random() % 3), true, copies);
        }
        RecordProperty(copies ? "shownWrongThroughCopies" : "shownWrong", static_cast<int>(m_wrongShown));
        RecordProperty(copies ? "shownWithCopies" : "shown", static_cast<int>(shown));
        EXPECT_GT(shown, 100u);
        EXPECT_GT(told, 0u);
        End();
    }
}

// A Play on the same clock: the operator plays from the search window's
// date and time page (the window closes as its request leaves); the session
// waits for the recorder. A Play of another time asked while an earlier
// Play is owed waits its turn, the session saying so with its seconds;
// only a Play's own answer starts a playback; one request a press.
TEST_F(SearchAnswerRows, APlayAgainstEveryWayTheRecorderAnswersOnTheClock)
{
    const auto play = [this](int hour) {
        return [this, hour](CRemoteSearchDlg&) {
            auto dlg = Open();
            dlg->show();
            auto* page = static_cast<CSearchDateTimePage*>(dlg->Page(SearchSlot::SearchDateTime));
            ASSERT_NE(page, nullptr);
            page->Model().Row(0) = Usertime{2008, 2, 1, hour, 0, 0};
            ASSERT_TRUE(PressControl(page->m_btnPlay));
            ASSERT_TRUE(PumpUntil([&] { return dlg->Ended(); }));
            Close(dlg);
        };
    };
    const auto starts = [&] { return host.PostsOf(WM_REMOTE_PLAY_STARTED).size(); };
    AskedKind playKind{"Play",
                       k5sim::id::PLAY_ON_REQ,
                       k5sim::id::PLAY_ON_ACK,
                       0,
                       {play(7), play(9), play(11), play(13)},
                       [](CRemoteSearchDlg&) {},
                       [](const k5sim::Message& m) { return m.payload; },
                       [](CRemoteSearchDlg&, const Bytes&) { return false; },
                       [](CRemoteSearchDlg&) { return false; },
                       Bytes(),
                       k5sim::id::PLAY_ON_NACK,
                       53,
                       NetNotify::Param(NetNotify::NACK, 4)};
    const LPARAM noAnswer = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const auto toldCount = [&] {
        const std::vector<HostEvent> all = host.EventsOf(HostEvent::Notify);
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const HostEvent& e) { return e.lParam == noAnswer; }));
    };
    // The time the playback started plays: the last PLAY_ON_REQ the recorder answered.
    const auto playing = [&] { return main.client->m_bPlay.load(); };
    const auto playTurn = [&] { return main.client->SecondsWaiting(COwedAnswers::Play); };
    struct PlayFault
    {
        const char* what;
        RecorderWay way;
    };
    RecorderWay late;
    late.delay = [](std::size_t i) { return std::optional<int>(35 + static_cast<int>((i * 7) % 11)); };
    RecorderWay slow = Loses({1, 2}, 5);
    const PlayFault faults[] = {
        {"loses one, then answers at once", Loses({0})},
        {"loses one, then answers every Play in 20 s", Loses({0}, 20)},
        {"loses two in a row, then answers at once", Loses({0, 1})},
        {"loses three in a row, then answers at once", Loses({0, 1, 2})},
        {"answers every Play 5 s after it, and loses two", slow},
        {"answers every Play 35-45 s late, in order", late},
    };
    for (const PlayFault& f : faults) {
        SCOPED_TRACE(std::string("the recorder ") + f.what);
        ASSERT_NO_FATAL_FAILURE(Begin(playKind, f.way));
        for (std::size_t q = 0; q < 4; ++q) {
            SCOPED_TRACE("Play " + std::to_string(q) + " at " + std::to_string(Now()));
            const std::size_t before = Asked(), started = starts(), toldBefore = toldCount();
            const int pressedAt = Now(), owedUntil = OwedUntil();
            ASSERT_NO_FATAL_FAILURE(Press(q));
            if (Asked() == before) {
                // Waits its turn: said (the grid reads it), counting down.
                ASSERT_TRUE(playTurn());
                EXPECT_LE(*playTurn(), owedUntil - pressedAt);
                EXPECT_FALSE(main.client->m_bPlayReqPending.load()) << "live view is not stopped for it yet";
            } else {
                EXPECT_FALSE(playTurn());
            }
            ASSERT_TRUE(RunUntil([&] { return Asked() > before; }, kLife + 1, true));
            const Request own = L().requests[before];
            EXPECT_LE(own.sentAt, std::max(pressedAt, owedUntil));
            ASSERT_TRUE(
                RunUntil([&] { return starts() > started || toldCount() > toldBefore; }, kBound + 1, true));
            if (starts() > started) {
                EXPECT_TRUE(own.answeredAt && *own.answeredAt == Now()) << "started by its own answer";
                EXPECT_TRUE(playing());
            } else {
                EXPECT_EQ(Now(), own.sentAt + kBound);
                EXPECT_FALSE(own.answeredAt && *own.answeredAt < own.sentAt + kBound);
            }
            RunFor(2);
        }
        // The late answers that come after are nobody's: their playbacks stopped.
        RunFor(kLife);
        EXPECT_EQ(Asked(), m_presses) << "one request a Play";
        End();
    }
}
