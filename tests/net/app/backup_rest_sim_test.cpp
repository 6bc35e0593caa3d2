// What a next Backup's set holds after the operator stopped the last one,
// on the real main window against the recorder simulator: the recorder
// answering the Stop at once, late with the stopped stream's rest paused,
// never (the rest paused past the client's wait and resuming, or running on
// into the next stream), or streaming the stopped range on to its end; the
// next range touching, overlapping, inside before or after the cut, the
// same, an hour later, another camera, a whole day; pressed during the
// stopped stream's tail, its pause, or after it. Each set is read back
// picture by picture. The tail's bounds run in a time each row moves on
// itself, once the session has read what the recorder sent (and its
// keep-alive has looked at the bounds since).
#include "../OpenFiles.h"
#include "../RestDraws.h"
#include "BackupWaitSim.h"

#include "net/DownloadDrain.h"

namespace backupwait {

namespace {

// Cameras 1 to 3 record 07:00-07:20, cameras 1 and 2 also a minute at
// 02:00 and 15:00 and five at 08:00: a whole day of sparse recordings.
const k5sim::SimCatalogue& NextRecordings()
{
    static const k5sim::SimCatalogue recorded = [] {
        k5sim::SimCatalogue c;
        const auto at = [](int h, int m) { return k5sim::RecorderTime(2008, 3, 2, h, m, 0); };
        for (int camera : {0, 1})
            c.AddInterval({camera, at(2, 0), at(2, 1), 1});
        for (int camera : {0, 1, 2})
            c.AddInterval({camera, at(7, 0), at(7, 20), 1});
        for (int camera : {0, 1})
            c.AddInterval({camera, at(8, 0), at(8, 5), 1});
        for (int camera : {0, 1})
            c.AddInterval({camera, at(15, 0), at(15, 1), 1});
        return c;
    }();
    return recorded;
}

// Cameras 1 and 2 record 07:00:00-07:04:50 and from 07:06:00 on: a next
// range from 07:05:17 begins after the gap, at the key picture its
// recording resumes with.
const k5sim::SimCatalogue& GapRecordings()
{
    static const k5sim::SimCatalogue recorded = [] {
        k5sim::SimCatalogue c;
        for (int camera : {0, 1}) {
            c.AddInterval({camera, k5sim::RecorderTime(2008, 3, 2, 7, 0, 0),
                           k5sim::RecorderTime(2008, 3, 2, 7, 4, 50), 1});
            c.AddInterval({camera, k5sim::RecorderTime(2008, 3, 2, 7, 6, 0),
                           k5sim::RecorderTime(2008, 3, 2, 7, 20, 0), 1});
        }
        return c;
    }();
    return recorded;
}

// The files of the sets `name` made, in order: name, name_001, ...; each
// read back whole.
std::vector<std::vector<k5sim::Bytes>> ReadSets(const std::string& folder, const std::string& name)
{
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::vector<k5sim::Bytes>> sets;
    for (int n = 0;; ++n) {
        char suffix[16] = {};
        if (n > 0)
            std::snprintf(suffix, sizeof suffix, "_%03d", n);
        const fs::path base = fs::path(folder) / "Download" / (name + suffix);
        if (!fs::exists(base.string() + ".idx"))
            break;
        backup_reader::Set set;
        std::string error;
        EXPECT_TRUE(backup_reader::ReadSet(read(base.string() + ".idx"), read(base.string() + ".vih"),
                                           read(base.string() + ".vid"), set, error))
            << base << ": " << error;
        sets.push_back(set.frames);
    }
    return sets;
}

// The stopped stream's bounds as the rows run them (quiet 5 s, the answer
// 30 s), in a time each row moves on itself.
constexpr auto kQuiet = 5s, kAnswer = 30s;
struct TailTime
{
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(0);

    NetTimings Timings() const
    {
        NetTimings timings;
        timings.keepAlive = 100ms;
        timings.stoppedTailQuiet = kQuiet;
        timings.answerLimit = kAnswer;
        timings.tailClock = [now = now] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now->load()));
        };
        return timings;
    }
    void Pass(std::chrono::milliseconds by) const { *now += std::chrono::nanoseconds(by).count(); }
};

// A frame read back is the one sent, but for the links the writer puts in.
bool AsSent(std::vector<std::uint8_t> f, std::vector<std::uint8_t> sent)
{
    for (auto* b : {&f, &sent}) {
        std::fill_n(b->begin() + 32, 4, 0);
        std::fill_n(b->begin() + 44, 4, 0);
    }
    return f == sent;
}

} // namespace

// The notice that tells how download `name` ended. An end message that
// came while the rest could still have been coming has the stream after it
// awaited within the answer bound: that bound is passed only once the
// session has read everything the recorder sent (`readAll`), since moved
// while it still reads what came before, it would stand for a silence of
// the recorder that never was.
std::vector<QString> BackupWaitSim::AwaitEnd(const QString& name, std::size_t mark,
                                             const std::function<bool()>& readAll,
                                             const std::function<void()>& passTheBound)
{
    std::vector<QString> notice;
    EXPECT_TRUE(RunUntil([&] {
        if (dlg->m_pNetClient->StreamAwaitedAfterRest() && readAll())
            passTheBound();
        for (std::size_t i = mark; i < boxes.size(); ++i)
            if (!boxes[i].empty() && boxes[i][0].endsWith(QStringLiteral(": ") + name))
                notice = boxes[i];
        return !notice.empty() && !dlg->m_pMessageDlg;
    })) << BarLine().toStdString();
    return notice;
}

namespace {

Usertime RowTime(std::uint32_t t)
{
    return Usertime{2008,
                    2,
                    1,
                    static_cast<int>(t % 86400 / 3600),
                    static_cast<int>(t % 3600 / 60),
                    static_cast<int>(t % 60)};
}

// What a download's end says of its sets.
restdraws::Told ToldBy(const std::vector<QString>& notice)
{
    restdraws::Told told;
    told.complete = !notice.empty() && notice[0].startsWith(QStringLiteral("Download complete"));
    static const QRegularExpression mayHold(QStringLiteral(" may hold (\\d+) pictures of the last download"));
    static const QRegularExpression notKept(QStringLiteral("^Not written while .*: (\\d+) pictures"));
    for (const QString& line : notice) {
        if (const QRegularExpressionMatch m = mayHold.match(line); m.hasMatch())
            told.mayHold = m.captured(1).toULongLong();
        if (const QRegularExpressionMatch m = notKept.match(line); m.hasMatch())
            told.notKept = m.captured(1).toULongLong();
    }
    return told;
}

} // namespace

// The operator stops a Backup of cameras 1 and 2, 07:00:00-07:09:59, with
// the bar's Stop after its first 40 seconds, and presses Backup for the
// next range from the search window, while the stopped stream's tail is
// awaited, while its rest pauses past the bound, or after it. The tail's
// bounds (quiet 5 s, the answer 30 s) run in a time the row moves on
// itself. Each row reads both sets back picture by picture: the first holds
// its own 40 seconds, the next exactly the stream the recorder sent for it,
// each camera inside the range asked or at its key picture before the
// start, time running forward per camera. A set is told complete only on
// proof (the recorder's word that the stopped stream was over before the
// request, or pictures the rest cannot be), and then holds its own stream
// alone; the pictures of the last download that came after the next request
// are left out and counted; where only the shapes of the recordings told the
// two streams apart, or nothing did, the end names the sets that may hold the
// last download's, how many and up to when, and not that it is complete.
void BackupWaitSim::RunNextRow(const NextRow& r, const k5sim::SimCatalogue& recorded, const std::string& tag)
{
    constexpr std::size_t kCut = 80;         // the first download's pictures before the Stop
    constexpr std::size_t kBeforePause = 30; // its rest's pictures before the pause
    const auto at = [](const std::array<int, 3>& t) {
        return k5sim::RecorderTime(2008, 3, 2, t[0], t[1], t[2]);
    };
    const auto row = [](const std::array<int, 3>& t) { return Usertime{2008, 2, 1, t[0], t[1], t[2]}; };
    struct Span
    {
        std::uint32_t cameras;
        std::array<int, 3> from, to;
        bool confusable; // its pictures could be the stopped stream's rest
    };
    const Span span = [&]() -> Span {
        switch (r.next) {
        case NextRange::HourLater:
            return {0x3, {8, 0, 17}, {8, 1, 16}, false};
        case NextRange::Touching:
            return {0x3, {7, 10, 0}, {7, 11, 59}, true};
        case NextRange::Overlapping:
            return {0x3, {7, 8, 17}, {7, 11, 16}, true};
        case NextRange::BeforeCut:
            return {0x3, {7, 0, 5}, {7, 0, 24}, false};
        case NextRange::AfterCut:
            return {0x3, {7, 5, 17}, {7, 6, 16}, true};
        case NextRange::Same:
            return {0x3, {7, 0, 0}, {7, 9, 59}, true};
        case NextRange::OtherCamera:
            return {0x4, {7, 0, 0}, {7, 9, 59}, false};
        case NextRange::WholeDay:
            break;
        }
        return {0x3, {0, 0, 0}, {23, 59, 59}, true};
    }();
    const bool streamsOn =
        r.after == AfterStop::Late || r.after == AfterStop::ToItsEnd || r.after == AfterStop::PastTheBound;
    // One picture a second of each camera, key pictures as the row has them.
    k5sim::TransferConfig& config = transfer.Config();
    config = k5sim::TransferConfig{};
    config.fps = 1;
    config.videoBytes = 300;
    config.audioBytes = 0;
    // A recorded picture comes alike in every stream that brings it.
    config.asRecorded = true;
    for (std::size_t c = 0; c < r.keys.size(); ++c)
        config.keyEveryOf[c] = r.keys[c];
    transfer.SetCatalogue(&recorded);
    // The stopped stream's rest after the cut, in pictures of both cameras.
    const std::size_t whole =
        transfer.FrameCount(k5sim::SimTransfer::RangeBody(0x3, at({7, 0, 0}), at({7, 9, 59})));
    // A rest that stops where the row says: its pictures up to then.
    std::size_t restUpTo = 0;
    if (r.restTo[0] != 0) {
        const std::vector<k5sim::CatalogueFrame> plan =
            transfer.Plan(k5sim::SimTransfer::RangeBody(0x3, at({7, 0, 0}), at({7, 9, 59})));
        restUpTo = static_cast<std::size_t>(
            std::count_if(plan.begin() + kCut, plan.end(),
                          [&](const k5sim::CatalogueFrame& f) { return f.time <= at(r.restTo); }));
    }
    const std::size_t rest = r.after == AfterStop::ToItsEnd ? whole - kCut
                             : !streamsOn                   ? 0
                             : r.restTo[0] != 0             ? restUpTo
                                                            : 60;
    const std::size_t afterPause = rest > kBeforePause ? rest - kBeforePause : 0;

    config.holdAfter = kCut;
    config.streamsOnAfterStop = streamsOn;
    config.markRest = true;
    config.tailFrames = r.after == AfterStop::ToItsEnd || r.restTo[0] != 0 ? 0 : rest;
    config.tailUntil = r.restTo[0] != 0 ? at(r.restTo) : 0;
    config.tailHoldAfter = streamsOn ? kBeforePause : 0;
    config.answersStops = r.after != AfterStop::Never && r.after != AfterStop::PastTheBound;
    config.holdsStopAnswers = r.after == AfterStop::AtOnce && r.press == Press::DuringTail;

    const TailTime tailTime;
    const auto pass = [&tailTime](std::chrono::milliseconds by) { tailTime.Pass(by); };
    // The rest's pause: past the quiet bound, or past the answer bound too.
    const std::chrono::milliseconds pause = r.after == AfterStop::PastTheBound ? kAnswer + 1s : kQuiet + 1s;

    ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
    CNetClient* net = dlg->m_pNetClient.get();
    if (r.queueBytes != 0)
        net->SetBackupQueueBytes(r.queueBytes);
    const std::size_t mark = boxes.size();
    const std::size_t asked = sim.Count(sid::TRANS_DATA_REQ);
    const std::size_t stops = sim.Count(sid::TRANS_OFF_REQ);
    const std::size_t streams = transfer.Streams();
    const std::uint64_t sentBefore = transfer.MessagesSent();
    // The session has read every transfer message the recorder sent.
    const auto readAll = [&] { return net->TransMessagesRead() >= transfer.MessagesSent() - sentBefore; };
    // Short names: the bar shows them whole beside what it says.
    const std::string first = "f" + tag, next = "n" + tag;
    const QString qnext = QString::fromStdString(next);
    const QString waiting = qnext + QStringLiteral(": waiting for the last download to end");

    // The first download, stopped after its first 40 seconds.
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        first, row({7, 0, 0}), row({7, 9, 59}), [&] { return dlg->m_pTransferBarDlg != nullptr; }, 0x3));
    ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() >= kCut; }));
    ASSERT_TRUE(transfer.WaitHolding());
    const std::shared_ptr<CBackupQueue> firstQueue = net->BackupQueue();
    config.holdAfter = 0; // the next stream runs whole
    const std::uint64_t unwritten = net->TransFramesUnwritten();
    const std::size_t stopsTaken = transfer.StopsTaken();
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_OFF_REQ, stops + 1));
    // The recorder has taken it (its count comes before its handling): let
    // go before, the stream would run on as if never stopped.
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() > stopsTaken; }));
    if (streamsOn) {
        // It streams on past the Stop, then pauses.
        transfer.Release();
        ASSERT_TRUE(transfer.WaitFramesSent(kCut + kBeforePause));
        ASSERT_TRUE(transfer.WaitHolding());
        // Its pause begins once the session has drained what came before it.
        ASSERT_TRUE(RunUntil([&] { return net->TransFramesUnwritten() >= unwritten + kBeforePause; }));
    }

    // Up to the press.
    std::optional<bool> heldAtPress = true;
    switch (r.press) {
    case Press::DuringTail:
        break;
    case Press::DuringPause:
        pass(pause);
        ASSERT_TRUE(RunUntil([&] { return !net->StoppedTailRuns(); })) << "the tail given up";
        // Within the answer bound a next range like the stopped one waits
        // again for the rest.
        heldAtPress = r.after != AfterStop::PastTheBound && span.confusable;
        break;
    case Press::After:
        heldAtPress = false;
        if (r.after == AfterStop::Never) {
            pass(kQuiet + 1s);
            heldAtPress = span.confusable;
        } else if (streamsOn) {
            pass(pause);
            ASSERT_TRUE(RunUntil([&] { return !net->StoppedTailRuns(); })) << "the tail given up";
            transfer.Release();
            ASSERT_TRUE(transfer.WaitStreamEnd());
            ASSERT_TRUE(RunUntil([&] { return net->TransFramesUnwritten() >= unwritten + rest; }));
            // Its end message or answer may still be on its way.
            if (r.after != AfterStop::PastTheBound)
                heldAtPress.reset();
        }
        ASSERT_TRUE(RunUntil([&] { return !net->StoppedTailRuns(); })) << "the tail over";
        break;
    }

    // The next Backup, and what the recorder does on.
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        next, row(span.from), row(span.to), [&] { return net->BackupQueue() != firstQueue; }, span.cameras));
    const bool held = net->BackupQueue()->StreamHeld();
    if (heldAtPress) {
        EXPECT_EQ(held, *heldAtPress);
    }
    if (held) {
        EXPECT_EQ(BarLine(), waiting);
    }
    std::size_t leftOut = 0; // the rest's pictures that come after the next request
    switch (r.after) {
    case AfterStop::AtOnce:
        if (r.press == Press::DuringTail) {
            EXPECT_EQ(transfer.ReleaseStopAnswers(), 1u);
        }
        break;
    case AfterStop::Never:
        if (held)
            pass(kAnswer + 1s);
        break;
    case AfterStop::Late:
    case AfterStop::ToItsEnd:
    case AfterStop::PastTheBound:
        if (r.press == Press::After)
            break;
        if (r.press == Press::DuringTail)
            pass(pause);
        if (!span.confusable || r.after == AfterStop::PastTheBound) {
            // Past the bound its request goes: the rest comes after it.
            ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2));
            leftOut = afterPause;
        } else {
            // The session looks at the tail every 100 ms of real time: a
            // request let go would have gone out by then.
            EXPECT_FALSE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2, 500ms)) << "asked behind the rest";
            EXPECT_EQ(BarLine(), waiting);
        }
        transfer.Release();
        break;
    }
    ASSERT_TRUE(transfer.WaitStreams(streams + 2));
    ASSERT_TRUE(transfer.WaitStreamEnd());
    const std::vector<k5sim::Bytes> sent = transfer.GoodFrames();
    ASSERT_FALSE(sent.empty());

    // Its end: the recorder's, unless the rest could still have been
    // coming, when the stream after the end message is awaited.
    const std::vector<QString> notice = AwaitEnd(qnext, mark, readAll, [&] { pass(kAnswer + 1s); });
    ASSERT_FALSE(notice.empty());
    // The first is told stopped, once, whenever its writer is done.
    const auto stopped = [&] {
        return std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                             [](const std::vector<QString>& b) {
                                 return !b.empty() && b[0] == QStringLiteral("Download stopped (Stop).");
                             });
    };
    ASSERT_TRUE(RunUntil([&] { return stopped() > 0 && !dlg->m_pMessageDlg; }));
    EXPECT_EQ(stopped(), 1);

    // Both sets, picture by picture.
    EXPECT_EQ(ReadBack(first, 0x3, at({7, 0, 0}), at({7, 9, 59})), kCut);
    const std::vector<std::vector<k5sim::Bytes>> sets = ReadSets(scratch.Location(), next);
    std::vector<k5sim::Bytes> frames;
    for (const auto& set : sets)
        frames.insert(frames.end(), set.begin(), set.end());
    // Pictures of the rest kept in its sets (the recorder marked them): they
    // lead, then its own stream as sent. None is written before something
    // placed it: past the hold's memory it waits on the drive; at the end
    // what nothing told apart is written, and the end says its sets may
    // hold it.
    const std::size_t kept = static_cast<std::size_t>(
        std::find_if(frames.begin(), frames.end(),
                     [](const k5sim::Bytes& f) { return !restdraws::SeenOf(f, 1).rest; }) -
        frames.begin());
    std::uint32_t keptUpTo = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        const restdraws::Seen p = restdraws::SeenOf(frames[i], 1);
        EXPECT_LT(p.camera, 2);
        EXPECT_GE(p.time, at({7, 0, 40})) << "before the cut";
        EXPECT_LE(p.time, at({7, 9, 59}));
        keptUpTo = std::max(keptUpTo, p.time);
    }
    const restdraws::Told told = ToldBy(notice);
    // Told complete only on proof: the recorder's word that the stopped
    // stream was over before the request went out, or the next stream's
    // own pictures that the rest cannot be.
    const bool proof = (r.after != AfterStop::Never && r.after != AfterStop::PastTheBound) ||
                       r.next == NextRange::HourLater || r.next == NextRange::OtherCamera;
    if (proof) {
        EXPECT_TRUE(told.complete) << notice[0].toStdString();
    }
    if (r.unsure) {
        EXPECT_FALSE(told.complete);
        EXPECT_GT(kept, 0u);
    }
    if (told.complete) {
        EXPECT_EQ(kept, 0u);
        EXPECT_EQ(frames.size(), sent.size());
        std::vector<QString> want = {QStringLiteral("Download complete: ") + qnext};
        if (leftOut > 0)
            want.push_back(QStringLiteral("Pictures of the last download left out: %1").arg(leftOut));
        EXPECT_EQ(notice, want);
    } else {
        ASSERT_FALSE(notice.empty());
        EXPECT_EQ(notice[0], QStringLiteral("Download ended: ") + qnext);
        // Its sets may hold the rest's it kept, and say which: its one set.
        EXPECT_GE(told.mayHold, kept);
        EXPECT_LE(told.mayHold, frames.size());
        if (told.mayHold > 0) {
            EXPECT_TRUE(std::any_of(notice.begin(), notice.end(), [&](const QString& line) {
                return line.startsWith(qnext + QStringLiteral(" may hold "));
            })) << "the sets are named";
        }
    }
    (void)keptUpTo;
    // Each set runs forward per camera, no picture twice.
    std::array<std::uint64_t, 16> lastStamp{};
    for (const auto& set : sets) {
        lastStamp = {};
        for (const k5sim::Bytes& f : set) {
            const restdraws::Seen p = restdraws::SeenOf(f, 1);
            const std::uint64_t stamp = std::uint64_t(p.time) << 8 | static_cast<std::uint64_t>(p.inSecond);
            EXPECT_GT(stamp, lastStamp[static_cast<std::size_t>(p.camera)])
                << "camera " << p.camera + 1 << " went back at " << restdraws::Clock(p.time);
            lastStamp[static_cast<std::size_t>(p.camera)] = stamp;
        }
    }
    // Its own stream as sent, in order; those missing no more than its end
    // says were not written.
    std::size_t j = 0, missing = 0;
    for (std::size_t i = kept; i < frames.size(); ++i) {
        const std::vector<std::uint8_t>& f = frames[i];
        const unsigned camera = f[192 + 8] & 0xF;
        const std::uint32_t time = backup_reader::U32(f, 24);
        const std::uint32_t keys = r.keys[std::min<std::size_t>(camera, 2)];
        EXPECT_NE(span.cameras & (1u << camera), 0u) << "camera " << camera + 1;
        EXPECT_GE(time, at(span.from) - at(span.from) % keys) << "camera " << camera + 1;
        EXPECT_LE(time, at(span.to));
        std::size_t k = j;
        while (k < sent.size() && !AsSent(f, sent[k]))
            ++k;
        ASSERT_LT(k, sent.size()) << "picture " << i << " is none of its own stream's, in order";
        missing += k - j;
        j = k + 1;
    }
    missing += sent.size() - j;
    EXPECT_LE(missing, told.notKept) << "pictures of its own missing";
    EXPECT_EQ(net->TransFramesDamaged(), 0u);
}

// Every next range after a Stop, against every way the recorder ends the
// stopped stream, pressed during its tail, during its pause or after it,
// with key pictures 2, 30 or 60 s apart, and differing by camera.
TEST_F(BackupWaitSim, ANextBackupAfterAStopHoldsItsOwnStreamWhateverTheRecorderDoes)
{
    using A = AfterStop;
    using N = NextRange;
    using P = Press;
    constexpr std::array<std::uint32_t, 3> k2{2, 2, 2}, k30{30, 30, 30}, k60{60, 60, 60}, mixed{2, 60, 30};
    const NextRow rows[] = {
        {A::AtOnce, N::Same, P::DuringTail, k2},
        {A::AtOnce, N::Overlapping, P::After, k30},
        {A::AtOnce, N::HourLater, P::DuringTail, mixed},
        {A::AtOnce, N::Touching, P::After, k60},
        {A::AtOnce, N::BeforeCut, P::DuringTail, k30},
        {A::AtOnce, N::AfterCut, P::After, mixed},
        {A::AtOnce, N::OtherCamera, P::DuringTail, k2},
        {A::AtOnce, N::WholeDay, P::After, k2},
        {A::Late, N::HourLater, P::DuringTail, k2},
        {A::Late, N::Touching, P::DuringPause, k30},
        {A::Late, N::Overlapping, P::DuringTail, mixed},
        {A::Late, N::BeforeCut, P::DuringPause, k2},
        {A::Late, N::AfterCut, P::After, k30},
        {A::Late, N::Same, P::DuringPause, mixed},
        {A::Late, N::OtherCamera, P::DuringPause, k60},
        {A::Late, N::WholeDay, P::DuringTail, k30},
        {A::Never, N::HourLater, P::After, k30},
        {A::Never, N::Touching, P::DuringTail, k2},
        {A::Never, N::Overlapping, P::After, k60},
        {A::Never, N::BeforeCut, P::DuringTail, mixed},
        {A::Never, N::AfterCut, P::DuringTail, k30},
        {A::Never, N::AfterCut, P::After, mixed},
        {A::Never, N::Same, P::After, k2},
        {A::Never, N::OtherCamera, P::After, mixed},
        {A::Never, N::WholeDay, P::DuringTail, k60},
        {A::ToItsEnd, N::HourLater, P::DuringPause, k30},
        {A::ToItsEnd, N::Touching, P::DuringTail, k2},
        {A::ToItsEnd, N::Overlapping, P::DuringPause, mixed},
        {A::ToItsEnd, N::BeforeCut, P::After, k60},
        {A::ToItsEnd, N::AfterCut, P::DuringPause, k2},
        {A::ToItsEnd, N::Same, P::DuringTail, k30},
        {A::ToItsEnd, N::OtherCamera, P::DuringTail, mixed},
        {A::ToItsEnd, N::WholeDay, P::DuringPause, k2},
        // The rest runs into the next stream: held back where it fits
        // both, and left out once the next stream goes back to its start;
        // where the hold's memory has no room for it all, the rest of it
        // waits on the drive.
        {A::PastTheBound, N::Same, P::DuringTail, k2},
        {A::PastTheBound, N::Same, P::DuringTail, k2, {}, 32u << 10},
        {A::PastTheBound, N::AfterCut, P::DuringTail, k2, {7, 5, 30}},
        {A::PastTheBound, N::Overlapping, P::DuringPause, mixed},
        {A::PastTheBound, N::WholeDay, P::After, k60},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(RunNextRow(rows[i], NextRecordings(), std::to_string(i)));
        dlg->Shutdown();
        dlg.reset();
    }
}

// The rest of a stopped download that no answer ends, paused past the
// answer bound, runs up to a gap in its recordings that spans the next
// range's start, its last key picture before the gap within the longest
// key spacing of that start: the next stream begins after the gap, and the
// rest's last run may as well have been the key picture before its start
// that it began with. Nothing tells them apart; the end says how many its
// sets may hold of the last download and up to when. Beside it the rest
// that stops before that key picture, and the rest that stops a second
// before the next stream begins: the shapes tell, but they are no proof,
// and the set is not told complete unless a picture proves it. Also run under other zones: the times are on
// the wire and on the screen.
TEST_F(BackupWaitSim, ANextBackupThatNothingTellsFromTheRestSaysHowMuchAndUpToWhen)
{
    const NextRow rows[] = {
        {AfterStop::PastTheBound, NextRange::AfterCut, Press::DuringTail, {30, 30, 30}, {7, 4, 50}, 0, true},
        {AfterStop::PastTheBound, NextRange::AfterCut, Press::DuringTail, {30, 30, 30}, {7, 4, 10}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(RunNextRow(rows[i], GapRecordings(), "t" + std::to_string(i)));
        dlg->Shutdown();
        dlg.reset();
    }
    const NextRow apart[] = {
        {AfterStop::PastTheBound, NextRange::AfterCut, Press::DuringTail, {30, 30, 30}, {7, 4, 59}},
    };
    for (std::size_t i = 0; i < std::size(apart); ++i) {
        SCOPED_TRACE("second " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(RunNextRow(apart[i], NextRecordings(), "s" + std::to_string(i)));
        dlg->Shutdown();
        dlg.reset();
    }
}

void BackupWaitSim::RunDrawOnWire(const restdraws::Draw& d, const std::string& tag)
{
    using restdraws::After;
    using restdraws::Press;
    SCOPED_TRACE(d.Describe());
    k5sim::TransferConfig& config = transfer.Config();
    const bool streamsOn = d.after != After::AtOnce;
    config.markRest = true;
    config.holdAfter = d.cut;
    config.streamsOnAfterStop = streamsOn;
    config.tailHoldAt = streamsOn ? d.pauseAt : 0;
    config.tailUntil = d.until;
    config.answersStops = d.after == After::AtOnce || d.after == After::Late || d.after == After::ToItsEnd;
    config.holdsStopAnswers = d.after == After::AtOnce && d.press == Press::DuringTail;

    const TailTime tailTime;
    ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
    CNetClient* net = dlg->m_pNetClient.get();
    // The writer's queue drawn from the seed too: at 32 KB the hold keeps a
    // few pictures in memory and the rest of what waits to be placed on the
    // drive, at 256 KB some dozens, at its default all of them.
    const std::size_t queues[] = {32u << 10, 256u << 10, CBackupWriter::kDefaultQueueBytes};
    const std::size_t queue = queues[std::mt19937(d.seed * 7919u)() % std::size(queues)];
    SCOPED_TRACE("a writer's queue of " + std::to_string(queue >> 10) + " KB");
    net->SetBackupQueueBytes(queue);
    const std::size_t mark = boxes.size();
    const std::size_t asked = sim.Count(sid::TRANS_DATA_REQ);
    const std::size_t stops = sim.Count(sid::TRANS_OFF_REQ);
    const std::size_t streams = transfer.Streams();
    const std::uint64_t sentBefore = transfer.MessagesSent();
    const auto readAll = [&] { return net->TransMessagesRead() >= transfer.MessagesSent() - sentBefore; };
    // The recorder has sent what it will until let go, and the session has
    // read it all.
    const auto settle = [&] {
        return RunUntil([&] { return (transfer.Holding() || !transfer.Running()) && readAll(); });
    };
    // The recorder is silent this long: the session's keep-alive has looked
    // at its bounds since.
    const auto pass = [&](std::chrono::milliseconds by) {
        tailTime.Pass(by);
        const std::uint64_t looks = net->TailLooks();
        return RunUntil([&] { return net->TailLooks() >= looks + 2; });
    };
    const auto requested = [&] { return sim.Count(sid::TRANS_DATA_REQ) >= asked + 2; };
    const std::string first = "d" + tag, next = "e" + tag;
    const QString qnext = QString::fromStdString(next);

    // The first download, stopped after its first pictures.
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        first, RowTime(d.first.from), RowTime(d.first.to), [&] { return dlg->m_pTransferBarDlg != nullptr; },
        d.first.cameras));
    ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() >= d.cut; }));
    ASSERT_TRUE(transfer.WaitHolding());
    const std::shared_ptr<CBackupQueue> firstQueue = net->BackupQueue();
    config.holdAfter = 0;
    const std::size_t stopsTaken = transfer.StopsTaken();
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_OFF_REQ, stops + 1));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() > stopsTaken; }));
    if (streamsOn)
        transfer.Release();
    ASSERT_TRUE(settle());

    // The rest's pause: the recorder silent, then on again. Once the next
    // request is out it is silent no longer than the next stream may be.
    bool paused = transfer.Holding();
    auto silent = 0s;
    const auto resume = [&] {
        if (!paused)
            return;
        const auto left = d.pause - silent;
        ASSERT_TRUE(pass(requested() ? std::min<std::chrono::seconds>(left, 20s) : left));
        paused = false;
        transfer.Release();
        ASSERT_TRUE(settle());
    };
    switch (d.press) {
    case Press::DuringTail:
        break;
    case Press::DuringPause:
        if (paused) {
            ASSERT_TRUE(pass(kQuiet + 1s));
            silent += kQuiet + 1s;
        }
        break;
    case Press::After:
        ASSERT_NO_FATAL_FAILURE(resume());
        ASSERT_TRUE(pass(kQuiet + 1s));
        break;
    }
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        next, RowTime(d.second.from), RowTime(d.second.to), [&] { return net->BackupQueue() != firstQueue; },
        d.second.cameras));
    if (config.holdsStopAnswers) {
        EXPECT_EQ(transfer.ReleaseStopAnswers(), 1u);
    }
    ASSERT_NO_FATAL_FAILURE(resume());
    // Its request goes once the session's wait for the stopped stream ends.
    for (int i = 0; i < 4 && !requested(); ++i) {
        ASSERT_TRUE(settle());
        if (!requested() && net->BackupQueue()->StreamHeld()) {
            ASSERT_TRUE(pass(kAnswer + 1s));
        }
    }
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2)) << BarLine().toStdString();
    ASSERT_TRUE(transfer.WaitStreams(streams + 2));
    ASSERT_TRUE(transfer.WaitStreamEnd());
    const std::vector<k5sim::Bytes> own = transfer.GoodFrames();

    const std::vector<QString> notice = AwaitEnd(qnext, mark, readAll, [&] { tailTime.Pass(kAnswer + 1s); });
    ASSERT_FALSE(notice.empty());
    EXPECT_TRUE(notice[0].startsWith(QStringLiteral("Download complete")) ||
                notice[0].startsWith(QStringLiteral("Download ended")))
        << notice[0].toStdString();
    restdraws::CheckSets(d, restdraws::Recorded(transfer), ReadSets(scratch.Location(), next), own, true,
                         ToldBy(notice));
    EXPECT_EQ(net->TransFramesDamaged(), 0u);
}

// Drawn at random on the wire, a few dozen (the seed printed with any
// failure): the recorder after the Stop, the recordings' gaps and key
// spacing, the next range and when it is pressed. Every next set read back
// keeps its range, its cameras, each camera's time forward and its runs
// decodable; one told complete holds exactly its own stream; none holds more
// of the last download than its end says.
TEST_F(BackupWaitSim, NextBackupsDrawnAtRandomKeepTheirSetsInvariants)
{
    int ran = 0;
    for (std::uint32_t seed = 1; ran < 30; ++seed) {
        restdraws::Draw d;
        if (!restdraws::MakeDraw(seed, 4, 20, transfer, d))
            continue;
        // The next range must hold recordings for its Backup to be pressed.
        if ((d.second.cameras & ~0x7u) != 0 || restdraws::PlanOf(transfer, d.second).empty())
            continue;
        ++ran;
        ASSERT_NO_FATAL_FAILURE(RunDrawOnWire(d, std::to_string(seed))) << d.Describe();
        dlg->Shutdown();
        dlg.reset();
        if (HasFailure())
            break;
    }
}

// The run an operator met: F2A, 01:00:00-01:50:00 of cameras 1 and 2, is
// stopped after its first 2 minutes 38 seconds; the recorder never answers
// the Stop, streams the stopped range on, and pauses its rest at 01:20:00
// for 45 s. The next Backup, F2D 01:20:00-01:21:31, pressed meanwhile,
// waits for the last download to end (its bar says so), and is asked for
// when that wait gives up; the rest then resumes with 01:20:00 of camera 1
// and runs on to its end. F2D's set holds F2D's own stream alone, told
// complete, and the rest's pictures are left out and counted.
TEST_F(BackupWaitSim, AStoppedDownloadsRestResumingInTheNextRangeIsNotItsOwn)
{
    const auto at = [](int h, int m, int s) { return k5sim::RecorderTime(2008, 3, 2, h, m, s); };
    k5sim::SimCatalogue recorded;
    for (int camera : {0, 1})
        recorded.AddInterval({camera, at(1, 0, 0), at(2, 0, 0), 1});
    k5sim::TransferConfig& config = transfer.Config();
    config = k5sim::TransferConfig{};
    config.fps = 1;
    config.videoBytes = 300;
    config.audioBytes = 0;
    config.asRecorded = true;
    config.markRest = true;
    config.keyEveryOf[0] = 2;
    config.keyEveryOf[1] = 60;
    transfer.SetCatalogue(&recorded);
    const std::vector<k5sim::CatalogueFrame> plan =
        transfer.Plan(k5sim::SimTransfer::RangeBody(0x3, at(1, 0, 0), at(1, 50, 0)));
    const auto cut = static_cast<std::size_t>(std::count_if(
        plan.begin(), plan.end(), [&](const k5sim::CatalogueFrame& f) { return f.time < at(1, 2, 38); }));
    config.holdAfter = cut;
    config.streamsOnAfterStop = true;
    config.answersStops = false;
    config.tailHoldAt = at(1, 20, 0);

    const TailTime tailTime;
    ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
    CNetClient* net = dlg->m_pNetClient.get();
    const std::size_t mark = boxes.size();
    const std::uint64_t sentBefore = transfer.MessagesSent();
    const auto readAll = [&] { return net->TransMessagesRead() >= transfer.MessagesSent() - sentBefore; };

    ASSERT_NO_FATAL_FAILURE(PressBackup(
        "F2A", RowTime(at(1, 0, 0)), RowTime(at(1, 50, 0)), [&] { return dlg->m_pTransferBarDlg != nullptr; },
        0x3));
    ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() >= cut; }));
    ASSERT_TRUE(transfer.WaitHolding());
    const std::shared_ptr<CBackupQueue> firstQueue = net->BackupQueue();
    config.holdAfter = 0;
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_OFF_REQ, 1));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() == 1; }));
    // Its rest streams on, drained, up to 01:20:00, where it pauses.
    transfer.Release();
    ASSERT_TRUE(transfer.WaitHolding());
    ASSERT_TRUE(RunUntil(readAll));

    ASSERT_NO_FATAL_FAILURE(PressBackup(
        "F2D", RowTime(at(1, 20, 0)), RowTime(at(1, 21, 31)),
        [&] { return net->BackupQueue() != firstQueue; }, 0x3));
    EXPECT_TRUE(net->BackupQueue()->StreamHeld());
    EXPECT_EQ(BarLine(), QStringLiteral("F2D: waiting for the last download to end"));
    // 45 s of silence: the wait gives up, and F2D is asked for.
    tailTime.Pass(45s);
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, 2));
    // The rest resumes, runs to its end, and F2D's stream follows it.
    transfer.Release();
    ASSERT_TRUE(transfer.WaitStreams(2));
    ASSERT_TRUE(transfer.WaitStreamEnd());
    const std::vector<k5sim::Bytes> own = transfer.GoodFrames();
    const std::vector<QString> notice =
        AwaitEnd(QStringLiteral("F2D"), mark, readAll, [&] { tailTime.Pass(kAnswer + 1s); });
    // The rest's pictures after F2D's request: 01:20:00 to 01:49:59.
    EXPECT_EQ(notice, (std::vector<QString>{QStringLiteral("Download complete: F2D"),
                                            QStringLiteral("Pictures of the last download left out: 3600")}));
    const std::vector<std::vector<k5sim::Bytes>> sets = ReadSets(scratch.Location(), "F2D");
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_NE(sets[0][i][restdraws::kRestMarkAt], restdraws::kRestMark)
            << "picture " << i << " is the rest's";
        EXPECT_TRUE(AsSent(sets[0][i], own[i])) << "picture " << i;
    }
    EXPECT_EQ(restdraws::SeenOf(sets[0].front(), 1).time, at(1, 20, 0));
    EXPECT_LE(restdraws::SeenOf(sets[0].back(), 1).time, at(1, 21, 31));
    EXPECT_EQ(net->TransFramesDamaged(), 0u);
}

// At real size: sixteen cameras at 25 pictures a second, D1 pictures of
// some 30 KB, a writer's queue of 8 MB (so a hold of 2 MB in memory). R1,
// 03:00:00-03:00:29 of all sixteen, is stopped after its first second; the
// recorder never answers the Stop, streams the stopped range on and pauses
// its rest at 03:00:03. The next Backup, R2, is asked for once the wait for
// the last download gives up; the rest then resumes:
//  - on to the stopped range's end, its end message after it, and R2
//    (03:00:04-03:00:05) follows: until the rest passed R2's range each of
//    its pictures could have been R2's first, held back far past the hold's
//    memory; R2's set holds its own stream alone, told complete on the
//    recorder's word (a stream after the rest's end message);
//  - up to a gap in the recordings (03:00:06 to 03:00:10) that spans R2's
//    start (03:00:08-03:00:13), where it stops with no word: nothing tells
//    the rest's last run from R2's beginning, nor R2's stream from the rest
//    resuming, until R2's end, and the whole of R2's stream waits behind
//    the rest's last run, seconds of it, to be placed at the end; its set
//    holds its own stream whole after the run it may hold of the rest,
//    which its end counts, and is not told complete.
// Either way the hold goes onto the drive many times its room over, the
// client's memory stays within the writer's bound and the hold's, each set
// is read back picture by picture, and nothing of the hold's file is left
// in the folder or open.
TEST_F(BackupWaitSim, AtRealSizeTheHoldOverflowsOntoTheDriveAndTheNextSetHoldsItsOwnStreamWhole)
{
    const auto at = [](int h, int m, int s) { return k5sim::RecorderTime(2008, 3, 2, h, m, s); };
    struct Row
    {
        const char* name;
        bool gap;      // the recordings pause 03:00:06-03:00:10, and the rest stops there
        int from, to;  // R2's seconds after 03:00:00
        bool complete; // told complete
    };
    const Row rows[] = {
        {"the rest to its end, its end message after it", false, 4, 5, true},
        {"the rest up to a gap that spans the next start, no word", true, 8, 13, false},
    };
    constexpr std::uint32_t kAll = 0xFFFF;
    constexpr std::size_t kQueue = 8u << 20, kHold = kQueue / 4, kPicture = 30000;
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        const Row& r = rows[n];
        SCOPED_TRACE(r.name);
        k5sim::SimCatalogue recorded;
        for (int camera = 0; camera < 16; ++camera) {
            if (r.gap) {
                recorded.AddInterval({camera, at(3, 0, 0), at(3, 0, 6), 1});
                recorded.AddInterval({camera, at(3, 0, 10), at(3, 1, 0), 1});
            } else {
                recorded.AddInterval({camera, at(3, 0, 0), at(3, 1, 0), 1});
            }
        }
        k5sim::TransferConfig& config = transfer.Config();
        config = k5sim::TransferConfig{};
        config.fps = 25;
        config.videoBytes = kPicture;
        config.audioBytes = 0;
        config.fragment = 32000;
        config.asRecorded = true;
        config.markRest = true;
        for (std::uint32_t& keys : config.keyEveryOf)
            keys = 4;
        transfer.SetCatalogue(&recorded);
        const std::vector<k5sim::CatalogueFrame> plan =
            transfer.Plan(k5sim::SimTransfer::RangeBody(kAll, at(3, 0, 0), at(3, 0, 29)));
        const auto cut = static_cast<std::size_t>(std::count_if(
            plan.begin(), plan.end(), [&](const k5sim::CatalogueFrame& f) { return f.time < at(3, 0, 1); }));
        // The rest's pictures that come after R2's request.
        const auto late = static_cast<std::size_t>(std::count_if(
            plan.begin(), plan.end(), [&](const k5sim::CatalogueFrame& f) { return f.time >= at(3, 0, 3); }));
        config.holdAfter = cut;
        config.streamsOnAfterStop = true;
        config.answersStops = false;
        config.tailHoldAt = at(3, 0, 3);
        config.tailUntil = r.gap ? at(3, 0, 6) : 0;

        const TailTime tailTime;
        ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
        CNetClient* net = dlg->m_pNetClient.get();
        net->SetBackupQueueBytes(kQueue);
        const std::size_t mark = boxes.size();
        const std::size_t asked = sim.Count(sid::TRANS_DATA_REQ);
        const std::size_t streams = transfer.Streams();
        const std::uint64_t sentBefore = transfer.MessagesSent();
        const auto readAll = [&] { return net->TransMessagesRead() >= transfer.MessagesSent() - sentBefore; };
        std::size_t peakHeld = 0;
        std::uint64_t onDrive = 0;
        const auto sample = [&] {
            peakHeld = std::max(peakHeld, net->TransBytesHeld());
            onDrive = std::max(onDrive, net->TransPicturesOnDrive());
        };
        const std::string first = "R1" + std::to_string(n), next = "R2" + std::to_string(n);

        ASSERT_NO_FATAL_FAILURE(PressBackup(
            first, RowTime(at(3, 0, 0)), RowTime(at(3, 0, 29)),
            [&] { return dlg->m_pTransferBarDlg != nullptr; }, kAll));
        ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() >= cut; }));
        ASSERT_TRUE(transfer.WaitHolding());
        const std::shared_ptr<CBackupQueue> firstQueue = net->BackupQueue();
        config.holdAfter = 0;
        const std::size_t stopsTaken = transfer.StopsTaken();
        ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
        ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() > stopsTaken; }));
        transfer.Release();
        ASSERT_TRUE(transfer.WaitHolding());
        ASSERT_TRUE(RunUntil(readAll));

        ASSERT_NO_FATAL_FAILURE(PressBackup(
            next, RowTime(at(3, 0, r.from)), RowTime(at(3, 0, r.to)),
            [&] { return net->BackupQueue() != firstQueue; }, kAll));
        EXPECT_TRUE(net->BackupQueue()->StreamHeld());
        tailTime.Pass(45s);
        ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2));
        // R2's own stream holds after its first pictures: what the client
        // holds of it is looked at while it runs.
        config.holdAfter = 16;
        transfer.Release();
        ASSERT_TRUE(RunUntil([&] {
            sample();
            return transfer.Streams() >= streams + 2 && transfer.Holding() && readAll();
        }));
        sample();
        config.holdAfter = 0;
        transfer.Release();
        ASSERT_TRUE(RunUntil([&] {
            sample();
            return !transfer.Running() && readAll();
        }));
        const std::vector<k5sim::Bytes> own = transfer.GoodFrames();
        const std::vector<QString> notice = AwaitEnd(QString::fromStdString(next), mark, readAll, [&] {
            sample();
            tailTime.Pass(kAnswer + 1s);
        });
        ASSERT_FALSE(notice.empty());
        const restdraws::Told told = ToldBy(notice);
        EXPECT_EQ(told.complete, r.complete) << notice[0].toStdString();
        EXPECT_EQ(told.notKept, 0u) << "every picture held was kept";
        if (r.complete) {
            EXPECT_EQ(notice, (std::vector<QString>{
                                  QStringLiteral("Download complete: ") + QString::fromStdString(next),
                                  QStringLiteral("Pictures of the last download left out: %1").arg(late)}));
        }

        // The hold went onto the drive many times its room over, and the
        // client's memory stayed within the writer's bound and the hold's.
        EXPECT_GT(onDrive * kPicture, 4 * kHold) << onDrive << " pictures on the drive";
        EXPECT_LE(peakHeld, kQueue + kHold);

        // R2's set: what it may hold of the rest first (marked by the
        // recorder), then its own stream as sent, whole.
        const std::vector<std::vector<k5sim::Bytes>> sets = ReadSets(scratch.Location(), next);
        ASSERT_EQ(sets.size(), 1u);
        const std::vector<k5sim::Bytes>& frames = sets[0];
        const auto kept = static_cast<std::size_t>(std::find_if(frames.begin(), frames.end(),
                                                                [](const k5sim::Bytes& f) {
                                                                    return f[restdraws::kRestMarkAt] !=
                                                                           restdraws::kRestMark;
                                                                }) -
                                                   frames.begin());
        EXPECT_LE(kept, told.mayHold);
        if (r.complete) {
            EXPECT_EQ(kept, 0u);
        }
        ASSERT_EQ(frames.size() - kept, own.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            ASSERT_TRUE(AsSent(frames[kept + i], own[i])) << "picture " << i << " of its own stream";
        }
        EXPECT_EQ(net->TransFramesDamaged(), 0u);
        // The sets alone in the folder, and nothing of the hold's file left
        // open once R2's writer is done.
        const std::string folder = scratch.Location() + "/Download";
        ASSERT_TRUE(RunUntil([&] { return CDownloadDrain::Instance().Running() == 0; }));
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const std::string stem = name.substr(0, name.find('.'));
            EXPECT_TRUE(stem.size() == 3 && (stem.rfind("R1", 0) == 0 || stem.rfind("R2", 0) == 0) &&
                        stem[2] - '0' <= static_cast<int>(n))
                << name;
        }
        EXPECT_EQ(FilesOpenIn(folder), 0);
        dlg->Shutdown();
        dlg.reset();
    }
}

} // namespace backupwait
