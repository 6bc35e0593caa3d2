// Every way a recorder may answer, against every kind of the search window's
// requests, on a clock of the test's own: the operator presses the controls,
// the recorder answers each request it receives when its row says (at once,
// in 20 s, 40 s late, never, twice), and at every second the page is read
// and the requests the recorder received are counted. Whatever the row, the
// page never shows the answer of a question other than the one it asks, the
// session asks at most once again for a question, and an answer is shown as
// soon as what the answers carry can tell whose it is.
#include "SearchAnswerKinds.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>

using namespace searchkinds;
using namespace std::chrono_literals;

namespace {

// How the recorder answers each request of the kind, numbered in the order
// it received them: after that many seconds of the test's clock (in the
// order received, never before an earlier one), never, or twice.
struct RecorderWay
{
    std::function<std::optional<int>(std::size_t request)> delay; // nullopt: lost
    std::function<bool(std::size_t request)> twice = [](std::size_t) { return false; };
};

RecorderWay AtOnce()
{
    return {[](std::size_t) { return std::optional<int>(0); }};
}

// The first request lost, every other answered after `seconds`.
RecorderWay LosesTheFirst(int seconds)
{
    return {[seconds](std::size_t i) { return i == 0 ? std::nullopt : std::optional<int>(seconds); }};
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
        timings.keepAlive = 100ms;
        timings.answerLimit = 30s;
        timings.answerClock = [clock = m_clock] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(clock->load()));
        };
    }

    // The recorder of `kind` (1.`minor`), answering as `way` says; the window open.
    void Begin(const AskedKind& kind, RecorderWay way)
    {
        m_kind = &kind;
        m_way = std::move(way);
        m_seen = 0;
        m_due.clear();
        m_lastDue = 0;
        m_presses = 0;
        m_pageQuestion.reset();
        m_answers.clear();
        ASSERT_NO_FATAL_FAILURE(Start(1, kind.minor));
        sim->LeaveUnanswered(kind.request);
        m_dlg = Open();
        m_dlg->show();
    }
    void End()
    {
        if (m_dlg)
            Close(m_dlg);
        TearDown();
        host.Clear();
    }
    CRemoteSearchDlg& Dlg() { return *m_dlg; }
    COwedAnswers::Kind Owed() const
    {
        COwedAnswers::Kind kind{};
        COwedAnswers::KindOfRequest(m_kind->request, kind);
        return kind;
    }
    int Now() const { return static_cast<int>(m_clock->load()); }
    std::size_t Asked() const { return sim->Count(m_kind->request); }

    // The operator asks question `q` of the kind (leaving the view an answer
    // opened first), and the recorder receives it.
    void Press(std::size_t q)
    {
        ASSERT_LT(q, m_kind->questions.size());
        if (m_kind->showsAny(Dlg()) || Dlg().Word() != WaitWord::None) {
            ASSERT_NO_FATAL_FAILURE(m_kind->leave(Dlg()));
        }
        const std::size_t before = Asked();
        ASSERT_NO_FATAL_FAILURE(m_kind->questions[q](Dlg()));
        ASSERT_TRUE(sim->WaitForCount(m_kind->request, before + 1));
        ++m_presses;
        m_pageQuestion = q;
        // What the recorder answers this question, and what it asked.
        const k5sim::Message asked = sim->ReceivedOf(m_kind->request)[before];
        m_answers[q] = m_kind->answerOf(asked);
        ASSERT_NO_FATAL_FAILURE(Recorder());
    }

    // The recorder takes what arrived and sends what is due by the test's
    // clock, in the order received; until nothing more comes of it.
    void Recorder()
    {
        ASSERT_NO_FATAL_FAILURE(Reached());
        for (int round = 0; round < 10; ++round) {
            const std::vector<k5sim::Message> got = sim->ReceivedOf(m_kind->request);
            for (; m_seen < got.size(); ++m_seen) {
                const std::optional<int> delay = m_way.delay(m_seen);
                if (!delay)
                    continue;
                m_lastDue = std::max(m_lastDue, Now() + *delay);
                m_due.push_back({m_lastDue, got[m_seen], m_way.twice(m_seen)});
            }
            bool sent = false;
            while (!m_due.empty() && m_due.front().at <= Now()) {
                const Due d = m_due.front();
                m_due.erase(m_due.begin());
                const Bytes answer = m_kind->answerOf(d.request);
                for (int copy = 0; copy < (d.twice ? 2 : 1); ++copy) {
                    ASSERT_TRUE(k5sim::SendFragmented(*sim, m_kind->answer, answer, 4096));
                }
                sent = true;
            }
            ASSERT_NO_FATAL_FAILURE(Settle());
            ASSERT_NO_FATAL_FAILURE(Reached());
            if (!sent && sim->ReceivedOf(m_kind->request).size() == m_seen)
                return;
        }
    }

    // What must hold at every step: no answer of another question shown,
    // and at most one request more than the presses asked for each.
    void Check()
    {
        for (const auto& [q, answer] : m_answers) {
            if (q != m_pageQuestion && m_answers.at(*m_pageQuestion) != answer) {
                EXPECT_FALSE(m_kind->shows(Dlg(), answer)) << "the answer of question " << q << " shown";
            }
        }
        EXPECT_LE(Asked(), 2 * m_presses) << "more than one repeat a press";
    }

    // The test's clock moves a second at a time until `done` or `seconds`
    // have passed; the session gives up what falls due, the recorder sends
    // what is due, and the page is read at every step.
    bool RunUntil(const std::function<bool()>& done, int seconds)
    {
        for (int s = 0;; ++s) {
            Check();
            if (done())
                return true;
            if (s >= seconds)
                return false;
            const std::shared_ptr<CNetClient> client = main.client;
            // A wait that falls due is given up by the keep-alive thread,
            // which looks at the clock at least once a keep-alive interval,
            // and told before the next step.
            const std::uint64_t givenUp = client->WaitsGivenUp();
            const bool falls = client->OwedAnswers().NextDue() <=
                               std::chrono::steady_clock::time_point(std::chrono::seconds(Now() + 1));
            ++*m_clock;
            if (falls) {
                EXPECT_TRUE(PumpUntil([&] { return client->WaitsGivenUp() > givenUp; }));
            }
            Recorder();
        }
    }
    void RunFor(int seconds)
    {
        RunUntil([] { return false; }, seconds);
    }
    bool Shows(std::size_t q) { return m_kind->shows(Dlg(), m_answers.at(q)); }

    const AskedKind* m_kind = nullptr;
    RecorderWay m_way;
    std::unique_ptr<CRemoteSearchDlg> m_dlg;
    std::shared_ptr<std::atomic<std::int64_t>> m_clock = std::make_shared<std::atomic<std::int64_t>>(1000);
    struct Due
    {
        int at;
        k5sim::Message request;
        bool twice;
    };
    std::vector<Due> m_due;
    std::size_t m_seen = 0;
    int m_lastDue = 0;
    std::size_t m_presses = 0;
    std::optional<std::size_t> m_pageQuestion;
    std::map<std::size_t, Bytes> m_answers;
};

// The rows a recorder may answer by, for every kind of the window's requests.
TEST_F(SearchAnswerRows, EveryKindAgainstEveryWayTheRecorderAnswers)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    const std::vector<AskedKind> kinds = WindowKinds(march);
    enum class Row
    {
        AtOnce,
        LosesOneThenAtOnce,
        LosesOneThenIn20s,
        EveryAnswer40sLateOperatorPressesAgain,
        EveryAnswer40sLateOperatorWaits,
        LateWhileAnotherQuestionWaits,
        GivenUpAnswerTwiceWhileAnotherWaits,
        AnsweredTwice,
        TimesFitNothing,
        Refuses,
        RefusesUnlisted,
        Reconnected,
    };
    const std::pair<Row, const char*> rows[] = {
        {Row::AtOnce, "answers at once"},
        {Row::LosesOneThenAtOnce, "loses one, then answers every request at once"},
        {Row::LosesOneThenIn20s, "loses one, then answers every request in 20 s"},
        {Row::EveryAnswer40sLateOperatorPressesAgain,
         "answers every request 40 s late; the operator presses again after each 'did not answer'"},
        {Row::EveryAnswer40sLateOperatorWaits, "answers every request 40 s late; the operator waits"},
        {Row::LateWhileAnotherQuestionWaits, "answers a request given up while another question waits"},
        {Row::GivenUpAnswerTwiceWhileAnotherWaits,
         "sends a given-up answer twice while another question waits"},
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
    for (const AskedKind& k : kinds) {
        // The second and third question the operator asks: another where the
        // kind has one.
        const std::size_t q1 = k.questions.size() > 1 ? 1 : 0, q2 = k.questions.size() > 2 ? 2 : q1;
        for (const auto& [row, what] : rows) {
            if (row == Row::TimesFitNothing && k.misfit.empty())
                continue;
            SCOPED_TRACE(std::string(k.name) + ": the recorder " + what);
            RecorderWay way = AtOnce();
            switch (row) {
            case Row::LosesOneThenAtOnce:
                way = LosesTheFirst(0);
                break;
            case Row::LosesOneThenIn20s:
                way = LosesTheFirst(20);
                break;
            case Row::EveryAnswer40sLateOperatorPressesAgain:
            case Row::EveryAnswer40sLateOperatorWaits:
                way.delay = [](std::size_t) { return std::optional<int>(40); };
                break;
            case Row::LateWhileAnotherQuestionWaits:
            case Row::GivenUpAnswerTwiceWhileAnotherWaits:
                way.delay = [](std::size_t i) { return std::optional<int>(i == 0 ? 40 : 0); };
                if (row == Row::GivenUpAnswerTwiceWhileAnotherWaits)
                    way.twice = [](std::size_t i) { return i == 0; };
                break;
            case Row::AnsweredTwice:
                way.twice = [](std::size_t) { return true; };
                break;
            case Row::TimesFitNothing:
            case Row::Refuses:
            case Row::RefusesUnlisted:
                way.delay = [](std::size_t) { return std::nullopt; };
                break;
            default:
                break;
            }
            ASSERT_NO_FATAL_FAILURE(Begin(k, way));
            const auto toldUnanswered = [&] { return RunUntil([&] { return Dlg().ToldNoAnswer(); }, 30); };
            const auto shownWithin = [&](std::size_t q, int seconds) {
                return RunUntil([&] { return Shows(q) && !Dlg().ToldWaiting(); }, seconds);
            };
            switch (row) {
            case Row::AtOnce:
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(shownWithin(0, 0));
                EXPECT_EQ(Asked(), 1u);
                break;
            case Row::LosesOneThenAtOnce:
                // Asked again, then other questions: each shown within two
                // round trips (no second of the clock passes), at most two
                // requests a press; a lifetime after the loss the doubt is
                // over: one request a press from there.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(toldUnanswered());
                for (const std::size_t q : {std::size_t{0}, q1, q2, std::size_t{0}}) {
                    const std::size_t before = Asked();
                    ASSERT_NO_FATAL_FAILURE(Press(q));
                    EXPECT_TRUE(shownWithin(q, 0));
                    EXPECT_LE(Asked() - before, 2u);
                }
                RunFor(60);
                for (const std::size_t q : {q1, q2, std::size_t{0}}) {
                    const std::size_t before = Asked();
                    ASSERT_NO_FATAL_FAILURE(Press(q));
                    EXPECT_TRUE(shownWithin(q, 0));
                    EXPECT_EQ(Asked() - before, 1u);
                }
                break;
            case Row::LosesOneThenIn20s:
                // Each shown as its answers come (another question's, asked
                // again, after two round trips), never told unanswered.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(toldUnanswered());
                for (const std::size_t q : {std::size_t{0}, q1, q2}) {
                    ASSERT_NO_FATAL_FAILURE(Press(q));
                    EXPECT_FALSE(shownWithin(q, 19));
                    EXPECT_TRUE(shownWithin(q, 21));
                    EXPECT_FALSE(Dlg().ToldNoAnswer());
                }
                EXPECT_LE(Asked(), q1 == 0 ? 4u : 6u);
                break;
            case Row::EveryAnswer40sLateOperatorPressesAgain:
                // Every wait told unanswered; the answers that come while the
                // next waits show nothing of another question (Check).
                ASSERT_NO_FATAL_FAILURE(Press(0));
                for (const std::size_t q : {q1, q2, std::size_t{0}, q1}) {
                    // Told unanswered, or shown as it came within its repeat's bound.
                    EXPECT_TRUE(RunUntil(
                        [&] { return Dlg().Word() != WaitWord::None || Shows(*m_pageQuestion); }, 75));
                    ASSERT_NO_FATAL_FAILURE(Press(q));
                }
                RunFor(90);
                break;
            case Row::EveryAnswer40sLateOperatorWaits:
                // Its answer, of the question the page still shows, is shown
                // when it comes, said to be late.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(toldUnanswered());
                EXPECT_TRUE(RunUntil([&] { return Shows(0); }, 15));
                EXPECT_EQ(Dlg().Word(), WaitWord::Late);
                EXPECT_EQ(Asked(), 1u);
                break;
            case Row::LateWhileAnotherQuestionWaits:
            case Row::GivenUpAnswerTwiceWhileAnotherWaits:
                // The given-up question's answer (and its copy) come while
                // the next question waits: never shown as the next one's;
                // the next one's own is shown, or the page says that the
                // answers cannot be told apart and the question may be asked
                // again.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(toldUnanswered());
                ASSERT_NO_FATAL_FAILURE(Press(q1));
                EXPECT_TRUE(RunUntil([&] { return Shows(q1) || Dlg().Word() == WaitWord::Unclear; }, 45));
                if (!Shows(q1)) {
                    ASSERT_NO_FATAL_FAILURE(Press(q1));
                    EXPECT_TRUE(shownWithin(q1, 0));
                }
                EXPECT_LE(Asked(), 2 * m_presses);
                break;
            case Row::AnsweredTwice:
                // The second answer, which nothing awaits, changes nothing:
                // no size erased, no Backup greyed, no wait said.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(shownWithin(0, 0));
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
                ASSERT_TRUE(k5sim::SendFragmented(*sim, k.answer, m_answers.at(0), 4096));
                ASSERT_NO_FATAL_FAILURE(Settle());
                EXPECT_TRUE(shownWithin(0, 0));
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
                if (CSearchDateTimePage* page = BackupPage(Dlg());
                    page && k.request == k5sim::id::TRANS_ON_REQ) {
                    // Calculate may be pressed again, and asks again.
                    EXPECT_TRUE(page->m_btnCalculate.m_bEnabled);
                    m_way = AtOnce();
                    ASSERT_NO_FATAL_FAILURE(Press(0));
                    EXPECT_EQ(Asked(), 2u);
                    EXPECT_TRUE(shownWithin(0, 0));
                }
                break;
            }
            case Row::Reconnected:
                m_way.delay = [](std::size_t i) { return i == 0 ? std::nullopt : std::optional<int>(0); };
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
                // Nothing of the session before is owed: the answer is the
                // request's own at once.
                ASSERT_NO_FATAL_FAILURE(Press(0));
                EXPECT_TRUE(shownWithin(0, 0));
                break;
            }
            End();
        }
    }
}

// Ten minutes of the test's clock against a recorder that answers every size
// 35 to 45 s after it received the request, in order; the operator presses
// Calculate again for another range after each "did not answer", and now and
// then waits for the late answer instead. The recorder is never asked more
// than twice a press; no size is shown for a range other than the one the
// page shows; an answer that can only be the range the page still shows is
// shown as it comes, said to be late.
TEST_F(SearchAnswerRows, TenMinutesOfARecorderSteadilyLaterThanTheBound)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    const std::vector<AskedKind> kinds = WindowKinds(march);
    // Every press another range (none answered before), but for the ranges
    // the operator comes back to.
    AskedKind size = *std::find_if(kinds.begin(), kinds.end(),
                                   [](const AskedKind& k) { return k.request == k5sim::id::TRANS_ON_REQ; });
    size.questions.clear();
    for (int minute = 0; minute < 48; ++minute)
        size.questions.push_back(Calculate(minute % 24, 59 - minute / 24));
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::vector<int> delays;
    for (int i = 0; i < 200; ++i)
        delays.push_back(35 + static_cast<int>(random() % 11));
    ASSERT_NO_FATAL_FAILURE(
        Begin(size, {[delays](std::size_t i) { return std::optional<int>(delays[i % delays.size()]); }}));
    const int end = Now() + 600;
    std::size_t q = 0, waited = 0, shownLate = 0;
    ASSERT_NO_FATAL_FAILURE(Press(q));
    while (Now() < end) {
        ASSERT_TRUE(RunUntil([&] { return Dlg().Word() != WaitWord::None || Shows(q); }, 120));
        if (Shows(q)) {
            // Shown (late, or in its repeat's bound): the next range.
            shownLate += Dlg().Word() == WaitWord::Late ? 1 : 0;
        } else if (Dlg().ToldNoAnswer() && random() % 4 == 0) {
            // The operator waits for it: shown when it comes if it can only
            // be the range the page shows.
            ++waited;
            RunUntil([&] { return Shows(q); }, 50);
            shownLate += Shows(q) ? 1 : 0;
        }
        q = (q + 1) % size.questions.size();
        ASSERT_NO_FATAL_FAILURE(Press(q));
    }
    RunFor(60);
    RecordProperty("presses", static_cast<int>(m_presses));
    RecordProperty("asked", static_cast<int>(Asked()));
    RecordProperty("waited", static_cast<int>(waited));
    RecordProperty("shownLate", static_cast<int>(shownLate));
    EXPECT_LE(Asked(), 2 * m_presses);
    EXPECT_GE(m_presses, 12u);
    // Waiting for an answer that only the range shown can have produced
    // shows it.
    if (waited > 0) {
        EXPECT_GT(shownLate, 0u);
    }
    End();
}

// A Play on the same clock: the operator plays 07:00, 09:00 and 11:00 of 2
// March from the search window's date and time page (the window closes as
// the request leaves); the session waits for the recorder. Whatever the
// recorder does, only a Play's own answer (or that of a Play given up that
// asked the same time) starts a playback, the recorder is asked at most
// twice a press, and a Play answered within its bound, counted from the
// request that answered it, is never told unanswered.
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
                       {play(7), play(9), play(11)},
                       [](CRemoteSearchDlg&) {},
                       [](const k5sim::Message&) { return Bytes(); },
                       [](CRemoteSearchDlg&, const Bytes&) { return false; },
                       [](CRemoteSearchDlg&) { return false; },
                       Bytes(),
                       k5sim::id::PLAY_ON_NACK,
                       53,
                       NetNotify::Param(NetNotify::NACK, 4)};
    const LPARAM told = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const LPARAM unclear = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_UNCLEAR);
    const auto countOf = [&](std::initializer_list<LPARAM> words) {
        const std::vector<HostEvent> all = host.EventsOf(HostEvent::Notify);
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const HostEvent& e) {
            return std::find(words.begin(), words.end(), e.lParam) != words.end();
        }));
    };
    const auto toldCount = [&] { return countOf({told}); };
    // Told unanswered, or that its answers could not be placed.
    const auto endedCount = [&] { return countOf({told, unclear}); };
    const auto playing = [&] { return main.client->m_bPlay.load(); };
    {
        SCOPED_TRACE("loses one, then answers every Play in 20 s");
        ASSERT_NO_FATAL_FAILURE(Begin(playKind, LosesTheFirst(20)));
        ASSERT_NO_FATAL_FAILURE(Press(0));
        EXPECT_TRUE(RunUntil([&] { return toldCount() == 1; }, 30));
        std::size_t played = 0;
        for (const std::size_t q : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            ASSERT_NO_FATAL_FAILURE(Press(q));
            // Shown as its answer comes: its own, or its repeat's within the
            // repeat's bound; never told unanswered.
            EXPECT_TRUE(RunUntil([&] { return starts() > played; }, 45));
            played = starts();
            EXPECT_EQ(toldCount(), 1u);
        }
        EXPECT_LE(Asked(), 2 * m_presses);
        End();
    }
    {
        SCOPED_TRACE("loses two Plays back to back, then answers every Play at once; other times played");
        ASSERT_NO_FATAL_FAILURE(
            Begin(playKind, {[](std::size_t i) { return i < 2 ? std::nullopt : std::optional<int>(0); }}));
        for (const std::size_t q : {std::size_t{0}, std::size_t{1}}) {
            ASSERT_NO_FATAL_FAILURE(Press(q));
            EXPECT_TRUE(RunUntil([&] { return toldCount() == q + 1; }, 30));
        }
        const int lostAt = Now() - 30;
        int unplayed = 0;
        for (int press = 0; press < 12; ++press) {
            const std::size_t q = static_cast<std::size_t>(press + 2) % 3;
            SCOPED_TRACE("press " + std::to_string(press) + " at " + std::to_string(Now()));
            const std::size_t before = Asked(), played = starts();
            const int at = Now();
            ASSERT_NO_FATAL_FAILURE(Press(q));
            // Plays at once, within two requests, but for one press whose
            // answers cannot be told from the lost ones' (it ends at its
            // bound); a lifetime after the last loss, one request.
            if (!RunUntil([&] { return starts() > played; }, 0)) {
                ++unplayed;
                EXPECT_TRUE(RunUntil([&] { return starts() > played || countOf({unclear}) == 1; }, 31));
            }
            EXPECT_EQ(toldCount(), 2u) << "a Play whose answers came told unanswered";
            EXPECT_LE(Asked() - before, 2u);
            if (at >= lostAt + 90) {
                EXPECT_EQ(Asked() - before, 1u);
                EXPECT_GT(starts(), played);
            }
            RunFor(10);
        }
        EXPECT_LE(unplayed, 1);
        End();
    }
    {
        SCOPED_TRACE("sends a given-up Play's answer twice while another time waits");
        RecorderWay way;
        way.delay = [](std::size_t i) { return std::optional<int>(i == 0 ? 40 : 0); };
        way.twice = [](std::size_t i) { return i == 0; };
        ASSERT_NO_FATAL_FAILURE(Begin(playKind, way));
        ASSERT_NO_FATAL_FAILURE(Press(0));
        EXPECT_TRUE(RunUntil([&] { return toldCount() == 1; }, 30));
        ASSERT_NO_FATAL_FAILURE(Press(1));
        // The recorder plays what it took last: the 09:00 playback starts
        // once, asked at most twice.
        EXPECT_TRUE(RunUntil(playing, 45));
        RunFor(5);
        EXPECT_EQ(starts(), 1u);
        EXPECT_LE(Asked(), 2 * m_presses);
        End();
    }
    {
        SCOPED_TRACE("answers every Play 40 s late, the operator plays again after each 'did not answer'");
        ASSERT_NO_FATAL_FAILURE(Begin(playKind, {[](std::size_t) { return std::optional<int>(40); }}));
        ASSERT_NO_FATAL_FAILURE(Press(0));
        for (const std::size_t q : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
            EXPECT_TRUE(RunUntil([&] { return endedCount() == m_presses || playing(); }, 75));
            if (playing())
                break;
            ASSERT_NO_FATAL_FAILURE(Press(q));
        }
        RunFor(90);
        EXPECT_LE(Asked(), 2 * m_presses);
        EXPECT_LE(starts(), 1u) << "no playback of a Play given up started as another's";
        End();
    }
}

// After a lost answer the operator asks another question each time, never
// the lost one again, and the recorder answers every request at once: at most
// one press is told "Answer unclear", every other shows its own answer, none
// is told unanswered, a press costs at most two requests, and from a lifetime
// after the loss one.
TEST_F(SearchAnswerRows, AfterALostAnswerEveryNewQuestionIsShownAndTheSessionHeals)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    for (const AskedKind& k : WindowKinds(march)) {
        if (k.questions.size() < 3)
            continue;
        SCOPED_TRACE(k.name);
        ASSERT_NO_FATAL_FAILURE(Begin(k, LosesTheFirst(0)));
        ASSERT_NO_FATAL_FAILURE(Press(0));
        EXPECT_TRUE(RunUntil([&] { return Dlg().ToldNoAnswer(); }, 30));
        const int lostAt = Now() - 30;
        int unclear = 0;
        for (int press = 0; press < 12; ++press) {
            SCOPED_TRACE("press " + std::to_string(press) + " at " + std::to_string(Now()));
            const std::size_t q = 1 + static_cast<std::size_t>(press % 2);
            const std::size_t before = Asked();
            const int at = Now();
            ASSERT_NO_FATAL_FAILURE(Press(q));
            EXPECT_TRUE(RunUntil(
                [&] { return (Shows(q) && !Dlg().ToldWaiting()) || Dlg().Word() == WaitWord::Unclear; }, 31));
            EXPECT_FALSE(Dlg().ToldNoAnswer());
            unclear += Dlg().Word() == WaitWord::Unclear ? 1 : 0;
            EXPECT_LE(Asked() - before, 2u);
            if (at >= lostAt + 90) {
                EXPECT_EQ(Asked() - before, 1u);
                EXPECT_TRUE(Shows(q));
            }
            RunFor(10);
        }
        EXPECT_LE(unclear, 1);
        End();
    }
}
