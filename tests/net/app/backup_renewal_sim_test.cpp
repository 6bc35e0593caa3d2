// What follows a Stop of a Backup, on the real main window against the
// recorder simulator, with the mouse, at 16 cameras and 25 pictures a
// second: the recorder answers the Stop at once, late with the stopped
// stream's rest paused, or never (it streams the rest to its end, pauses it
// and resumes it on the next start, or cuts it at the next request); the
// operator backs up the same range, a touching, an overlapping, an inside
// one, another camera's, or nothing; the fresh login may be refused; remote
// setup may be open meanwhile; the download drive may be small. Every set is
// read back picture by picture with the local side's own reader. The
// answer bound runs in a time each row moves on itself, once the session
// has read what the recorder sent.
#include "BackupWaitSim.h"
#include "SetupWindowSim.h"
#include "SimSetup.h"

#include "app/ResIds2.h"
#include "local/LocalFileSet.h"
#include "net/DownloadDrain.h"
#include "setup/CameraNamePage.h"
#include "setup/RemoteSetupDlg.h"
#include "setup/SetupMenuPage.h"
#include "setup/SetupPageIds.h"

#include <QTest>

#include <random>

namespace backupwait {

namespace {

// Cameras 1 to 16 record 07:00-07:20 with a key picture every two seconds.
const k5sim::SimCatalogue& SixteenCameras()
{
    static const k5sim::SimCatalogue recorded = [] {
        k5sim::SimCatalogue c;
        for (int camera = 0; camera < 16; ++camera)
            c.AddInterval({camera, k5sim::RecorderTime(2008, 3, 2, 7, 0, 0),
                           k5sim::RecorderTime(2008, 3, 2, 7, 20, 0), 1});
        return c;
    }();
    return recorded;
}

std::uint32_t At(int h, int m, int s)
{
    return k5sim::RecorderTime(2008, 3, 2, h, m, s);
}

Usertime RowTime(std::uint32_t t)
{
    return Usertime{2008,
                    2,
                    1,
                    static_cast<int>(t % 86400 / 3600),
                    static_cast<int>(t % 3600 / 60),
                    static_cast<int>(t % 60)};
}

// A set read back picture by picture with the local side's reader: each
// record with its frame from the .vid, as the writer put them.
struct ReadSet
{
    bool ok = false;
    std::vector<std::uint64_t> sums; // as the simulator sums what it sent
    std::size_t outside = 0;         // pictures outside the range checked
    std::size_t rest = 0;            // pictures the simulator marked as a stopped stream's rest
    std::size_t back = 0;            // pictures whose camera's time went back
};

ReadSet ReadBackSet(const std::string& idxPath, std::uint32_t cameras, std::uint32_t from, std::uint32_t to)
{
    ReadSet read;
    CLocalFileSet set;
    if (set.OpenFiles(idxPath) != LocalSetFault::None || set.IsCut() ||
        set.Validate(LocalFamilyFile::Idx) != LocalSetFault::None || !set.EndsWhole())
        return read;
    std::array<std::uint32_t, 16> last{};
    std::vector<std::uint8_t> frame;
    for (std::uint32_t at = BackupFormat::kHeaderSize; at < set.VihRecordsEnd(); at += BackupFormat::kPrefixSize) {
        frame.resize(BackupFormat::kPrefixSize);
        if (!set.ReadRecord(at, frame.data()))
            return read;
        const std::uint32_t vid = backup_reader::U32(frame, BackupFormat::kRecVidAt);
        FrameHeaderFields head;
        if (!set.ReadFrameHeader(vid, head))
            return read;
        const std::size_t length = BackupFormat::kFrameHeadSize + head.data_size + head.audio_size;
        frame.resize(BackupFormat::kPrefixSize + length);
        if (!set.m_vid.ReadAt(vid, frame.data() + BackupFormat::kPrefixSize, length))
            return read;
        read.sums.push_back(k5sim::SimTransfer::FrameSum(frame.data(), frame.size()));
        const unsigned camera = head.channel & 15u;
        const std::uint32_t time = backup_reader::U32(frame, BackupFormat::kRecTimeAt);
        if ((cameras & (1u << camera)) == 0 || time + kKeyWindow < from || time > to)
            ++read.outside;
        if (frame[190] == 'R')
            ++read.rest;
        if (time < last[camera])
            ++read.back;
        last[camera] = time;
    }
    read.ok = true;
    return read;
}

// A drive of `capacity` bytes under the Download folder: the real files,
// every byte the sets take counted against it, a write past it refused as a
// full disk; and the most it held at once.
class CSmallDrive : public IBackupFileSystem
{
public:
    explicit CSmallDrive(std::uint64_t capacity) : m_capacity(capacity) {}
    int CreateFolders(const std::string& path) override { return m_real.CreateFolders(path); }
    int Create(const std::string& path, std::unique_ptr<IBackupFile>& file) override
    {
        std::unique_ptr<IBackupFile> real;
        const int err = m_real.Create(path, real);
        if (err == 0)
            file = std::make_unique<File>(*this, std::move(real));
        return err;
    }
    int Remove(const std::string& path) override
    {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        const int err = m_real.Remove(path);
        if (err == 0 && !ec)
            Take(-static_cast<std::int64_t>(size));
        return err;
    }
    int ListFolder(const std::string& path, std::vector<std::string>& names) override
    {
        return m_real.ListFolder(path, names);
    }
    std::uint64_t Free() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_capacity - m_used;
    }
    std::uint64_t Peak() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_peak;
    }

private:
    class File : public IBackupFile
    {
    public:
        File(CSmallDrive& drive, std::unique_ptr<IBackupFile> real) : m_drive(drive), m_real(std::move(real)) {}
        int Append(const void* bytes, std::size_t count) override
        {
            if (!m_drive.Take(static_cast<std::int64_t>(count)))
                return ENOSPC;
            return m_real->Append(bytes, count);
        }
        int WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) override
        {
            const std::uint64_t end = offset + count;
            const std::uint64_t size = m_real->Size();
            if (end > size && !m_drive.Take(static_cast<std::int64_t>(end - size)))
                return ENOSPC;
            return m_real->WriteAt(offset, bytes, count);
        }
        int Truncate(std::uint64_t size) override
        {
            const std::uint64_t before = m_real->Size();
            const int err = m_real->Truncate(size);
            if (err == 0 && size < before)
                m_drive.Take(-static_cast<std::int64_t>(before - size));
            return err;
        }
        int Sync() override { return m_real->Sync(); }
        std::uint64_t Size() const override { return m_real->Size(); }
        int Close() override { return m_real->Close(); }

    private:
        CSmallDrive& m_drive;
        std::unique_ptr<IBackupFile> m_real;
    };

    bool Take(std::int64_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (bytes > 0 && m_used + static_cast<std::uint64_t>(bytes) > m_capacity)
            return false;
        m_used = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_used) + bytes);
        m_peak = std::max(m_peak, m_used);
        return true;
    }

    CPosixBackupFileSystem m_real;
    const std::uint64_t m_capacity;
    mutable std::mutex m_lock;
    std::uint64_t m_used = 0;
    std::uint64_t m_peak = 0;
};

// The answer bound (30 s) in a time the row moves on itself.
constexpr auto kAnswer = 30s;
struct TailTime
{
    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(0);

    NetTimings Timings() const
    {
        NetTimings timings;
        // The session looks at the bound every 100 ms of the machine's time.
        timings.keepAlive = 100ms;
        timings.answerLimit = kAnswer;
        timings.tailClock = [now = now] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now->load()));
        };
        return timings;
    }
    void Pass(std::chrono::milliseconds by) const { *now += std::chrono::nanoseconds(by).count(); }
};

std::array<std::uint64_t, 16> Published(CClientDlg& dlg)
{
    std::array<std::uint64_t, 16> p{};
    for (int ch = 0; ch < 16 && dlg.m_pVideoWnd; ++ch)
        p[static_cast<std::size_t>(ch)] = dlg.m_pVideoWnd->GetPaintStats(ch).published;
    return p;
}

} // namespace

// What the recorder does after the Stop.
enum class Answer
{
    AtOnce, // stops the stream and answers
    Late,   // stops the stream and answers 36-46 s later
    Never,  // never answers
};
enum class Rest
{
    None,     // nothing comes after the Stop
    ToItsEnd, // the rest streams on to its end (after a pause), its end message last
    Resumes,  // the rest pauses, and resumes on the next request of the session
    CutAtNext // the rest pauses, and is cut at the next request of the session
};
// The next range against the stopped one (07:00:00-07:00:29, cameras 1-16,
// cut after its first second; another camera: the stopped one of cameras
// 1-15).
enum class Next
{
    Same,        // 07:00:00-07:00:29
    Touching,    // 07:00:30-07:00:33
    Overlapping, // 07:00:26-07:00:31
    Inside,      // 07:00:10-07:00:13
    OtherCamera, // camera 16, 07:00:00-07:00:29
    Nothing,     // no next download
};
const char* NextName(Next n)
{
    static const char* const kNames[] = {"same", "touching", "overlapping", "inside", "other_camera", "nothing"};
    return kNames[static_cast<int>(n)];
}

class BackupRenewalSim : public BackupWaitSim
{
protected:
    void SetUp() override
    {
        BackupWaitSim::SetUp();
        seed = static_cast<std::uint32_t>(std::random_device()());
        if (const char* fixed = std::getenv("K5_RENEWAL_SEED"))
            seed = static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
        std::printf("renewal rows: seed %u (K5_RENEWAL_SEED reruns them)\n", seed);
        draw.seed(seed);
    }
    void TearDown() override
    {
        CNetClient::SetBackupFileSystemForTesting(nullptr);
        BackupWaitSim::TearDown();
    }

    struct Row
    {
        Answer answer;
        Rest rest;
        Next next;
        bool refuseFreshLogin = false;
    };
    // The row's downloads are named D1<tag> and D2<tag>.
    void RunRow(const Row& r, const std::string& tag);
    // The set `name` read back: its pictures as the stream sent them.
    ReadSet ReadBack(const std::string& name, std::uint32_t cameras, std::uint32_t from, std::uint32_t to) const
    {
        return ReadBackSet(scratch.Location() + "/Download/" + name + ".idx", cameras, from, to);
    }
    // The first notice from `mark` on whose first line is `first`.
    std::vector<QString> Notice(std::size_t mark, const QString& first) const
    {
        for (std::size_t i = mark; i < boxes.size(); ++i)
            if (!boxes[i].empty() && boxes[i][0] == first)
                return boxes[i];
        return {};
    }
    // What the window says, for a failure's message.
    std::string Said(std::size_t mark) const
    {
        std::string said = "bar: " + BarLine().toStdString() + "; boxes:";
        for (std::size_t i = mark; i < boxes.size(); ++i)
            for (const QString& line : boxes[i])
                said += " [" + line.toStdString() + "]";
        return said;
    }
    // Every line shown from `mark` on.
    std::vector<QString> LinesFrom(std::size_t mark) const
    {
        std::vector<QString> lines;
        for (std::size_t i = mark; i < boxes.size(); ++i)
            lines.insert(lines.end(), boxes[i].begin(), boxes[i].end());
        return lines;
    }
    // The main window's line under its remote buttons, as it shows.
    QString RecorderLine() const
    {
        return dlg->m_lblRecorderWaits.isVisible() ? dlg->m_lblRecorderWaits.ShownText() : QString();
    }
    // The session has read everything the simulator sent since `sent`.
    std::function<bool()> ReadAll(std::uint64_t sent) const
    {
        return [this, sent] {
            return dlg->m_pNetClient && dlg->m_pNetClient->TransMessagesRead() >= transfer.MessagesSent() - sent;
        };
    }
    // The stopped stream's sets' notice and its set, read back.
    void ExpectStoppedKept(std::size_t mark, const std::string& name, const std::vector<std::uint64_t>& own,
                           std::uint32_t cameras);

    // The recorder's backups of SixteenCameras() at 25 pictures a second of
    // `picture` bytes, held after the first second of the first range, from
    // its start to `to`, that the operator backs up (the Stop cuts it there),
    // and its rest marked.
    k5sim::TransferConfig& SixteenCameraStreams(std::size_t picture, std::uint32_t cameras, std::uint32_t to)
    {
        k5sim::TransferConfig& config = transfer.Config();
        config = k5sim::TransferConfig{};
        config.fps = 25;
        config.videoBytes = picture;
        config.audioBytes = 0;
        config.fragment = std::min<std::size_t>(3 * picture, 60000);
        config.asRecorded = true;
        config.markRest = true;
        config.keepFrames = false;
        config.kbPerSecond = 0;
        config.keyEvery = 2;
        transfer.SetCatalogue(&SixteenCameras());
        const std::vector<k5sim::CatalogueFrame> plan =
            transfer.Plan(k5sim::SimTransfer::RangeBody(cameras, At(7, 0, 0), to));
        config.holdAfter = static_cast<std::size_t>(std::count_if(
            plan.begin(), plan.end(), [](const k5sim::CatalogueFrame& f) { return f.time < At(7, 0, 1); }));
        return config;
    }

    // D1, 07:00:00 to `firstEnd` of every camera, stopped with the bar's Stop
    // after its first second; the recorder never answers, streams `rest`
    // pictures of the rest on and pauses; D2, `from` to `to`, backed up,
    // asked on the session renewed at the bound and told complete.
    // `picture` bytes a picture; what D1 had before the Stop in `firstOwn`,
    // the boxes from `mark` on.
    void StopThenBackUpAgain(std::size_t picture, std::uint32_t firstEnd, std::size_t rest, std::uint32_t from,
                             std::uint32_t to, std::size_t& mark, std::vector<std::uint64_t>& firstOwn);

    // The bytes of the rest StopThenBackUpAgain let come.
    std::uint64_t restBytes = 0;

    std::uint32_t seed = 0;
    std::mt19937 draw;
    TailTime tailTime;
    static constexpr std::size_t kPicture = 1500;
};

void BackupRenewalSim::ExpectStoppedKept(std::size_t mark, const std::string& name,
                                         const std::vector<std::uint64_t>& own, std::uint32_t cameras)
{
    ASSERT_TRUE(RunUntil([&] { return !Notice(mark, QStringLiteral("Download stopped (Stop).")).empty(); }));
    const std::vector<QString> stopped = Notice(mark, QStringLiteral("Download stopped (Stop)."));
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_TRUE(stopped[1].startsWith(QStringLiteral("Kept as %1, up to 07:00:0").arg(QString::fromStdString(name))))
        << stopped[1].toStdString();
    EXPECT_TRUE(stopped[1].endsWith(QStringLiteral(", sets: 1"))) << stopped[1].toStdString();
    const ReadSet d1 = ReadBack(name, cameras, At(7, 0, 0), At(7, 0, 29));
    ASSERT_TRUE(d1.ok);
    EXPECT_EQ(d1.sums, own) << "the stopped download's set: what came before the Stop";
    EXPECT_EQ(d1.rest, 0u);
}

void BackupRenewalSim::StopThenBackUpAgain(std::size_t picture, std::uint32_t firstEnd, std::size_t rest,
                                           std::uint32_t from, std::uint32_t to, std::size_t& mark,
                                           std::vector<std::uint64_t>& firstOwn)
{
    k5sim::TransferConfig& config = SixteenCameraStreams(picture, 0xFFFF, firstEnd);
    config.answersStops = false;
    config.streamsOnAfterStop = true;
    config.tailHoldAfter = 1;
    ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
    mark = boxes.size();
    const std::size_t connections = sim.Connections();
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        "D1", RowTime(At(7, 0, 0)), RowTime(firstEnd), [&] { return dlg->m_pTransferBarDlg != nullptr; }, 0xFFFF));
    ASSERT_TRUE(transfer.WaitHolding());
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->TransFramesQueued() >= config.holdAfter; }));
    firstOwn = transfer.GoodSums();
    const std::shared_ptr<CBackupQueue> firstQueue = dlg->m_pNetClient->BackupQueue();
    config.holdAfter = 0;
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() == 1; }));
    const std::uint64_t stoppedAt = transfer.BytesSent();
    config.tailHoldAfter = rest;
    transfer.Release();
    ASSERT_TRUE(transfer.WaitHolding());
    restBytes = transfer.BytesSent() - stoppedAt;
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        "D2", RowTime(from), RowTime(to),
        [&] { return dlg->m_pNetClient && dlg->m_pNetClient->BackupQueue() != firstQueue; }, 0xFFFF));
    tailTime.Pass(kAnswer);
    ASSERT_TRUE(RunUntil([&] { return sim.Connections() > connections; })) << Said(mark);
    ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::TRANS_DATA_REQ) == 2; })) << Said(mark);
    ASSERT_TRUE(transfer.WaitStreamEnd(std::chrono::minutes(5)));
    ASSERT_TRUE(RunUntil([&] { return !Notice(mark, QStringLiteral("Download complete: D2")).empty(); }))
        << Said(mark);
}

void BackupRenewalSim::RunRow(const Row& r, const std::string& tag)
{
    const std::string d1 = "D1" + tag, d2 = "D2" + tag;
    const QString complete = QStringLiteral("Download complete: ") + QString::fromStdString(d2);
    const std::uint32_t firstCameras = r.next == Next::OtherCamera ? 0x7FFF : 0xFFFF;
    struct Span
    {
        std::uint32_t cameras, from, to;
    };
    const Span next = r.next == Next::Same          ? Span{0xFFFF, At(7, 0, 0), At(7, 0, 29)}
                      : r.next == Next::Touching    ? Span{0xFFFF, At(7, 0, 30), At(7, 0, 33)}
                      : r.next == Next::Overlapping ? Span{0xFFFF, At(7, 0, 26), At(7, 0, 31)}
                      : r.next == Next::Inside      ? Span{0xFFFF, At(7, 0, 10), At(7, 0, 13)}
                      : r.next == Next::OtherCamera ? Span{0x8000, At(7, 0, 0), At(7, 0, 29)}
                                                    : Span{0xFFFF, At(7, 0, 40), At(7, 0, 42)};
    k5sim::TransferConfig& config = SixteenCameraStreams(kPicture, firstCameras, At(7, 0, 29));
    const std::size_t cut = config.holdAfter;
    config.answersStops = r.answer != Answer::Never;
    config.holdsStopAnswers = r.answer == Answer::Late;
    config.streamsOnAfterStop = r.rest != Rest::None;
    config.tailHoldAfter = r.rest != Rest::None ? 1 : 0;
    config.restAtNextRequest = r.rest == Rest::Resumes     ? k5sim::TransferConfig::RestAtNextRequest::Resumes
                               : r.rest == Rest::CutAtNext ? k5sim::TransferConfig::RestAtNextRequest::Cut
                                                           : k5sim::TransferConfig::RestAtNextRequest::RunsToEnd;
    std::size_t logins = 0;
    sim.SetLoginCheck([&logins, refuse = r.refuseFreshLogin](const std::string&, const std::string&) {
        return ++logins == 1 || !refuse;
    });

    ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
    const std::size_t mark = boxes.size();
    const std::size_t connections = sim.Connections();
    const std::size_t asked = sim.Count(sid::TRANS_DATA_REQ);
    // The operator's own layout, once live view has laid the grid out: a
    // split of his choice.
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->m_bLive.load() && Published(*dlg)[0] > 0; }));
    const int initial = dlg->m_pVideoWnd->m_nSelectedLayout.load();
    Click(*dlg->Button(IDC_SPLIT_FIRST + 1));
    const int layout = dlg->m_pVideoWnd->m_nSelectedLayout.load();
    ASSERT_NE(layout, initial);

    // D1, stopped with the bar's Stop after its first second.
    const std::uint64_t sentBefore = transfer.MessagesSent();
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        d1, RowTime(At(7, 0, 0)), RowTime(At(7, 0, 29)), [&] { return dlg->m_pTransferBarDlg != nullptr; },
        firstCameras));
    ASSERT_TRUE(transfer.WaitHolding());
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->TransFramesQueued() >= cut; }));
    const std::vector<std::uint64_t> firstOwn = transfer.GoodSums();
    ASSERT_EQ(firstOwn.size(), cut);
    const std::shared_ptr<CBackupQueue> firstQueue = dlg->m_pNetClient->BackupQueue();
    config.holdAfter = 0;
    const std::size_t stopsTaken = transfer.StopsTaken();
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() > stopsTaken; }));
    if (r.rest != Rest::None) {
        // Its rest's first picture, then a pause.
        transfer.Release();
        ASSERT_TRUE(transfer.WaitHolding());
    }
    ASSERT_TRUE(RunUntil(ReadAll(sentBefore)));
    const auto before = Published(*dlg);
    const CNetClient* first = dlg->m_pNetClient.get();
    // The lateness of a late answer: 36-46 s after the Stop.
    const auto late = std::chrono::seconds(36 + static_cast<int>(draw() % 11));
    SCOPED_TRACE(testing::Message() << "answered after " << late.count() << " s");

    const bool renewed = r.answer != Answer::AtOnce &&
                         !(r.next == Next::Nothing && (r.answer == Answer::Late || r.rest != Rest::ToItsEnd));
    if (r.next != Next::Nothing) {
        ASSERT_NO_FATAL_FAILURE(PressBackup(
            d2, RowTime(next.from), RowTime(next.to),
            [&] { return dlg->m_pNetClient && dlg->m_pNetClient->BackupQueue() != firstQueue; }, next.cameras));
        if (r.answer == Answer::AtOnce) {
            // The recorder said the stopped stream is over: asked at once.
            ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2));
        } else {
            // Asked only once the stopped stream is over; the bar says so.
            EXPECT_TRUE(BarLine().endsWith(QStringLiteral(": waiting for the last download to end"))) << Said(mark);
            tailTime.Pass(kAnswer - 1s);
            const std::uint64_t looks = dlg->m_pNetClient->TailLooks();
            ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->TailLooks() > looks; }));
            EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), asked + 1) << "asked within the bound";
            EXPECT_EQ(sim.Connections(), connections) << "renewed within the bound";
            // At the bound the session is renewed, and D2 asked on the fresh one.
            tailTime.Pass(1s);
        }
    } else if (r.answer == Answer::Late || r.rest != Rest::ToItsEnd) {
        // Nothing asked, and a silence past the bound proves nothing: the
        // session stays.
        tailTime.Pass(kAnswer + 5s);
        const std::uint64_t looks = dlg->m_pNetClient->TailLooks();
        ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->TailLooks() > looks + 2; }));
        if (r.answer == Answer::Late) {
            // The late answer ends it.
            tailTime.Pass(late - kAnswer - 5s);
            EXPECT_EQ(transfer.ReleaseStopAnswers(), 1u);
            ASSERT_TRUE(RunUntil([&] { return !dlg->m_pNetClient->StoppedTailRuns(); }));
        }
        EXPECT_EQ(sim.Connections(), connections);
        EXPECT_EQ(dlg->m_pNetClient.get(), first);
    } else {
        // The rest goes on past the bound (a few pictures, and it pauses
        // again: its end message would be the recorder's word): the session
        // is renewed, and the rest ends with it.
        tailTime.Pass(kAnswer);
        config.tailHoldAfter = 50;
        transfer.Release();
    }
    if (renewed) {
        ASSERT_TRUE(RunUntil([&] { return sim.Connections() > connections; }));
        ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient.get() != first; }));
        // Told once the fresh session has logged in, on the main window's
        // line, and by no box; a fresh login refused renews nothing.
        const QString renewedLine =
            QStringLiteral("The recorder did not end the stopped download: the connection was renewed.");
        if (r.refuseFreshLogin) {
            ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected(); }));
            EXPECT_EQ(RecorderLine(), QString());
        } else {
            EXPECT_TRUE(RunUntil([&] { return RecorderLine() == renewedLine; })) << RecorderLine().toStdString();
        }
        if (r.answer == Answer::Late) {
            // The answer that would have come late goes with the ended session.
            tailTime.Pass(late - kAnswer);
            EXPECT_EQ(transfer.ReleaseStopAnswers(), 0u);
        }
    }
    if (r.refuseFreshLogin) {
        // Told; nothing asked on any session, nothing of D2 written: it was
        // dropped before it began, not cut.
        ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected() && CDownloadDrain::Instance().Running() == 0; }));
        const QString dropped = QStringLiteral("%1 was dropped: nothing was written.").arg(QString::fromStdString(d2));
        ASSERT_TRUE(RunUntil([&] {
            const std::vector<QString> lines = LinesFrom(mark);
            return std::find(lines.begin(), lines.end(), dropped) != lines.end() && !dlg->m_pMessageDlg;
        })) << Said(mark);
        const std::vector<QString> lines = LinesFrom(mark);
        const auto at = std::find(lines.begin(), lines.end(), dropped);
        ASSERT_NE(at, lines.begin());
        EXPECT_TRUE((at - 1)->startsWith(QStringLiteral("Connection ended before it began.\n"))) << Said(mark);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const QString& l) { return l.contains(QStringLiteral("download cut")); }),
                  0)
            << "nothing of it was cut: " << Said(mark);
        EXPECT_EQ(RecorderLine(), QString());
        EXPECT_EQ(sim.LoginsRefused(), 1u);
        EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), asked + 1);
        EXPECT_TRUE(SetFiles(d2).empty());
        ASSERT_NO_FATAL_FAILURE(ExpectStoppedKept(mark, d1, firstOwn, firstCameras));
        return;
    }
    if (r.next != Next::Nothing) {
        ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2));
        if (renewed) {
            // On the fresh session, after its login.
            const auto hellos = sim.ReceivedOf(sid::HELLO);
            ASSERT_GE(hellos.size(), 2u);
            EXPECT_GT(sim.ReceivedOf(sid::TRANS_DATA_REQ).back().time, hellos.back().time);
        }
        ASSERT_TRUE(transfer.WaitStreamEnd());
        ASSERT_TRUE(RunUntil([&] { return !Notice(mark, complete).empty(); })) << Said(mark);
        EXPECT_EQ(Notice(mark, complete), std::vector<QString>{complete});
        const std::vector<std::uint64_t> own = transfer.GoodSums();
        const ReadSet set = ReadBack(d2, next.cameras, next.from, next.to);
        ASSERT_TRUE(set.ok);
        EXPECT_EQ(set.sums, own) << "its own range's stream, whole";
        EXPECT_EQ(set.outside, 0u);
        EXPECT_EQ(set.rest, 0u) << "pictures of the stopped stream";
        EXPECT_EQ(set.back, 0u);
        EXPECT_GE(own.size(), 3u * 25u * 16u / (next.cameras == 0x8000 ? 16u : 1u)) << "25 pictures a second of each camera";
    }
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedKept(mark, d1, firstOwn, firstCameras));
    EXPECT_EQ(sim.Connections(), connections + (renewed ? 1u : 0u));
    if (!renewed) {
        EXPECT_EQ(RecorderLine(), QString());
    }
    // No box tells the renewal as a session's end.
    for (const QString& line : LinesFrom(mark)) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("Disconnected")) || line.startsWith(QStringLiteral("Connection")))
            << line.toStdString();
    }
    // Live view as it was: the same layout, its cameras showing.
    ASSERT_TRUE(dlg->m_pNetClient);
    ASSERT_TRUE(RunUntil([&] {
        const auto now = Published(*dlg);
        return dlg->m_pNetClient->m_bLive && now[0] > before[0] && now[1] > before[1];
    }));
    EXPECT_EQ(dlg->m_pVideoWnd->m_nSelectedLayout.load(), layout);
    EXPECT_EQ(dlg->m_pNetClient->TransFramesDamaged(), 0u);
}

// The recorder answers the Stop at once: the next Backup of the same, a
// touching, an overlapping, an inside or another camera's range is asked at
// once on the same session; each set holds its own range's stream whole,
// told complete; no renewal.
TEST_F(BackupRenewalSim, AnsweredAtOnceEachSetHoldsItsOwnStreamWholeOnTheSameSession)
{
    for (const Next n : {Next::Same, Next::Touching, Next::Overlapping, Next::Inside, Next::OtherCamera}) {
        SCOPED_TRACE(NextName(n));
        ASSERT_NO_FATAL_FAILURE(RunRow({Answer::AtOnce, Rest::None, n}, std::string("_") + NextName(n)));
        dlg->Shutdown();
        dlg.reset();
    }
}

// The recorder answers the Stop 36-46 s late, the stopped stream's rest
// paused: at the answer bound the session is renewed and told, and the next
// Backup asked on the fresh one holds its own stream whole. With nothing
// asked, the late answer ends the stopped stream and the session stays.
TEST_F(BackupRenewalSim, AnsweredLateTheSessionIsRenewedAtTheBound)
{
    for (const Next n :
         {Next::Same, Next::Touching, Next::Overlapping, Next::Inside, Next::OtherCamera, Next::Nothing}) {
        SCOPED_TRACE(NextName(n));
        ASSERT_NO_FATAL_FAILURE(RunRow({Answer::Late, Rest::None, n}, std::string("_") + NextName(n)));
        dlg->Shutdown();
        dlg.reset();
    }
}

// The recorder never answers the Stop and streams the rest to its end, or
// pauses it and resumes it on the next request, or cuts it at the next
// request: the session is renewed, each set its own stream whole. With
// nothing asked, a rest that goes on past the bound ends with the renewed
// session, live view back as it was; one that only pauses asks nothing.
TEST_F(BackupRenewalSim, NeverAnsweredTheSessionIsRenewedWhateverTheRestDoes)
{
    for (const Rest rest : {Rest::ToItsEnd, Rest::Resumes, Rest::CutAtNext}) {
        for (const Next n :
             {Next::Same, Next::Touching, Next::Overlapping, Next::Inside, Next::OtherCamera, Next::Nothing}) {
            SCOPED_TRACE(testing::Message() << NextName(n) << ", rest " << static_cast<int>(rest));
            ASSERT_NO_FATAL_FAILURE(
                RunRow({Answer::Never, rest, n}, "_" + std::to_string(static_cast<int>(rest)) + NextName(n)));
            dlg->Shutdown();
            dlg.reset();
        }
    }
}

// The recorder never answers the Stop, and refuses the fresh login: the
// operator is told, the waiting Backup is not asked, and nothing of it is
// written.
TEST_F(BackupRenewalSim, AFreshLoginRefusedIsToldAndNothingOfTheWaitingBackupIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(RunRow({Answer::Never, Rest::ToItsEnd, Next::Touching, true}, "_refused"));
    const std::vector<QString> lines = LinesFrom(0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.contains(QStringLiteral("The login was not accepted.")); }))
        << "the refused login is told: " << Said(0);
}

// Remote setup open while the recorder streams a stopped download's rest on
// past the bound: the window stays open with the page the operator changed,
// the rest is read and dropped and live view goes on; the renewal comes once
// the window has closed with OK (its changes sent and answered), told.
TEST_F(BackupRenewalSim, RemoteSetupStaysOpenWithItsChangesAndTheRenewalWaitsForItsClose)
{
    k5sim::SimSetup setup(sim);
    k5sim::TransferConfig& config = SixteenCameraStreams(kPicture, 0xFFFF, At(7, 10, 0));
    config.answersStops = false;
    config.streamsOnAfterStop = true;
    config.tailHoldAfter = 1;
    ASSERT_NO_FATAL_FAILURE(NewWindow(tailTime.Timings()));
    const std::size_t connections = sim.Connections();
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        "D1", RowTime(At(7, 0, 0)), RowTime(At(7, 10, 0)), [&] { return dlg->m_pTransferBarDlg != nullptr; },
        0xFFFF));
    ASSERT_TRUE(transfer.WaitHolding());
    config.holdAfter = 0;
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() == 1; }));
    transfer.Release();
    ASSERT_TRUE(transfer.WaitHolding());

    bool held = false;
    WhenSetupOpens(dlg.get(), [&](CRemoteSetupDlg& s) {
        // A camera's title typed on its page.
        s.Menu(0)->OnMenuButton(452);
        auto* names = dynamic_cast<CCameraNamePage*>(s.Page(SetupPage::kCameraName));
        ASSERT_NE(names, nullptr);
        names->m_edit[2].selectAll();
        QTest::keyClicks(&names->m_edit[2], "dock");
        // Meanwhile the bound passes and the rest goes on: the session would
        // be renewed, but the window the operator works in stays.
        const std::uint64_t sent = transfer.MessagesSent();
        tailTime.Pass(kAnswer);
        // A few hundred pictures, and a pause again: the stream stays unended.
        config.tailHoldAfter = 400;
        transfer.Release();
        EXPECT_TRUE(RunUntil([&] { return transfer.MessagesSent() > sent + 100 && ReadAll(sent)(); }));
        EXPECT_TRUE(RunUntil(Passed(500ms)));
        held = sim.Connections() == connections && OpenSetupWindow() == &s && dlg->m_pNetClient->RenewalDue();
        EXPECT_TRUE(held) << "the setup window was ended by the renewal";
        EXPECT_EQ(names->m_edit[2].text(), QStringLiteral("DOCK")) << "what the operator typed";
        EXPECT_EQ(RecorderLine(), QString());
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
    });
    const std::size_t mark = boxes.size();
    QTimer::singleShot(0, dlg.get(), [this] { Click(*dlg->Button(IDC_REMOTE_SETUP)); });
    ASSERT_TRUE(RunUntil([&] { return held && !OpenSetupWindow(); }));
    // Its changes reached the recorder; then the renewal, told.
    ASSERT_TRUE(RunUntil([&] { return sim.Connections() > connections && dlg->m_pNetClient->m_bLogin.load(); }))
        << Said(mark) << " due " << dlg->m_pNetClient->RenewalDue() << " busy " << dlg->m_pNetClient->m_bDbBusy
        << " setup " << bool(dlg->m_pNetClient->m_hSetupDlg.load()) << " tail "
        << dlg->m_pNetClient->StoppedTailRuns() << " updates " << setup.Updates().size();
    const auto updates = setup.Updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(std::string(updates[0].payload.begin() + 4 + 152, updates[0].payload.begin() + 4 + 156), "DOCK");
    EXPECT_LT(sim.ReceivedOf(sid::DB_UPDATE_REQ).back().time, sim.ReceivedOf(sid::HELLO).back().time);
    EXPECT_TRUE(RunUntil([&] {
        return RecorderLine() ==
               QStringLiteral("The recorder did not end the stopped download: the connection was renewed.");
    })) << RecorderLine().toStdString();
    EXPECT_TRUE(RunUntil([&] { return !Notice(mark, QStringLiteral("The setup was saved.")).empty(); }));
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->m_bLive.load(); }));
}

// Ten minutes backed up inside a range of fifteen the operator stopped
// after its first second, at 16 cameras and 25 pictures a second, the
// recorder never answering the Stop and streaming the rest on: the session
// is renewed, and the next set holds every one of its some 240,000 pictures
// as sent.
TEST_F(BackupRenewalSim, TenMinutesInsideAStoppedRangeAreWrittenWhole)
{
    const std::uint32_t from = At(7, 2, 0), to = At(7, 11, 59);
    std::size_t mark = 0;
    std::vector<std::uint64_t> firstOwn;
    // A minute of the rest comes before it pauses.
    ASSERT_NO_FATAL_FAILURE(StopThenBackUpAgain(kPicture, At(7, 14, 59), 24000, from, to, mark, firstOwn));
    const std::vector<std::uint64_t> own = transfer.GoodSums();
    EXPECT_GE(own.size(), 599u * 25u * 16u);
    const ReadSet d2 = ReadBack("D2", 0xFFFF, from, to);
    ASSERT_TRUE(d2.ok);
    EXPECT_EQ(d2.sums.size(), own.size());
    EXPECT_TRUE(d2.sums == own) << "its own stream, every picture as sent";
    EXPECT_EQ(d2.rest, 0u);
    EXPECT_EQ(d2.outside, 0u);
    EXPECT_EQ(d2.back, 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedKept(mark, "D1", firstOwn, 0xFFFF));
}

// A drive of 900 MB under the Download folder and a range that fits it,
// backed up after a Stop the recorder never answers while the stopped
// stream's rest streams on: the next set is written whole, never "the disk
// is full", and the drive holds nothing but the two sets.
TEST_F(BackupRenewalSim, OnADriveOf900MbARangeThatFitsIsWrittenWhole)
{
    constexpr std::uint64_t kDrive = 900ull << 20;
    const auto drive900 = std::make_shared<CSmallDrive>(kDrive);
    CNetClient::SetBackupFileSystemForTesting(drive900);
    drive->freeBytes = [drive900] { return drive900->Free(); };
    // Pictures of 20 KB: the first 30 s are some 240 MB, which fit the
    // drive too, and the next 75 s some 590 MB; some 200 MB of the rest come
    // before it pauses.
    const std::uint32_t from = At(7, 10, 1), to = At(7, 11, 15);
    std::size_t mark = 0;
    std::vector<std::uint64_t> firstOwn;
    ASSERT_NO_FATAL_FAILURE(StopThenBackUpAgain(20000, At(7, 0, 29), 10000, from, to, mark, firstOwn));
    EXPECT_GT(restBytes, 190ull << 20) << "the rest's bytes";
    const std::vector<std::uint64_t> own = transfer.GoodSums();
    const ReadSet d2 = ReadBack("D2", 0xFFFF, from, to);
    ASSERT_TRUE(d2.ok);
    EXPECT_EQ(d2.sums, own);
    EXPECT_EQ(d2.rest, 0u);
    EXPECT_GT(transfer.BytesSent(), 577ull << 20);
    for (const QString& line : LinesFrom(mark))
        EXPECT_FALSE(line.contains(QStringLiteral("disk is full"))) << line.toStdString();
    // The drive held the two sets and nothing else, at any time.
    std::uint64_t sets = 0;
    for (const std::string name : {"D1", "D2"})
        for (const fs::path& f : SetFiles(name))
            sets += fs::file_size(f);
    EXPECT_EQ(drive900->Peak(), sets);
    EXPECT_EQ(drive900->Free(), kDrive - sets);
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedKept(mark, "D1", firstOwn, 0xFFFF));
}

} // namespace backupwait
