// The backup transfer against the recorder simulator: the size answer, the
// backup start, the frames into the file set, and every way a transfer ends.
#include "BackupFrames.h"
#include "BackupSession.h"
#include "BackupSetReader.h"
#include "BackupTestFiles.h"
#include "FakeDecodeWorker.h"
#include "SessionRig.h"
#include "TestHost.h"

#include "RecorderSim.h"
#include "SimLive.h"
#include "SimTransfer.h"
#include "net/DownloadDrain.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using k5sim::Bytes;
using k5sim::RecorderSim;
using k5sim::SimTransfer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class BackupTransferTest : public BackupSessionTest
{
protected:
    void SetUp() override
    {
        StartSession(BackupScratchRoot() / (std::string("backup_") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    BackupSetOptions Options(const std::string& name, std::uint64_t split = BackupFormat::kSplitSize)
    {
        BackupSetOptions o;
        o.folder = (dir / "Download").string();
        o.name = name;
        o.splitSize = split;
        return o;
    }

    // Ways a download ends in the middle of its stream.
    enum Way
    {
        BarStop,
        RightWithdrawn,
        Disconnect,
        ConnectionLost,
    };
    void StopMidStream(Way way);

    bool Start(const Bytes& range, BackupSetOptions options, std::uint32_t kb = 100)
    {
        std::array<std::uint8_t, 24> body{};
        std::copy(range.begin(), range.end(), body.begin());
        return client->StartBackup(kb, std::move(options), body);
    }

    // The download has ended: its set closed and summed up, and the bar
    // told (the writer finishes on its own, whoever ended the download, and
    // closes the bar itself).
    bool WaitEnded(std::size_t mark = 0)
    {
        return host.WaitFor(
            [mark](const std::vector<HostEvent>& all) {
                const auto from = all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size()));
                const auto closed = std::find_if(
                    from, all.end(), [](const HostEvent& e) { return e.kind == HostEvent::DownloadClosed; });
                return closed != all.end() && std::any_of(closed, all.end(), [](const HostEvent& e) {
                           return e.kind == HostEvent::Post && e.msg == WM_TRANSFER_END;
                       });
            },
            60s);
    }

    // Every set of the download, checked by the independent reader.
    std::vector<backup_reader::Set> ReadSets(const std::string& name, std::size_t expected)
    {
        std::vector<backup_reader::Set> sets;
        for (std::size_t i = 0; i < expected; ++i) {
            char suffix[32] = "";
            if (i > 0)
                std::snprintf(suffix, sizeof suffix, "_%03zu", i);
            const std::string base = (dir / "Download" / (name + suffix)).string();
            backup_reader::Set s;
            std::string error;
            EXPECT_TRUE(backup_reader::ReadSet(ReadFile(base + ".idx"), ReadFile(base + ".vih"),
                                               ReadFile(base + ".vid"), s, error))
                << base << ": " << error;
            sets.push_back(std::move(s));
        }
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%03zu", expected);
        EXPECT_FALSE(fs::exists(dir / "Download" / (name + suffix + ".idx")));
        return sets;
    }

    // The frames in the sets are those sent, byte for byte (the record's link
    // and data offset are the writer's).
    void ExpectFrames(const std::vector<backup_reader::Set>& sets, const std::vector<Bytes>& sent)
    {
        std::size_t n = 0;
        for (const auto& s : sets) {
            for (auto f : s.frames) {
                ASSERT_LT(n, sent.size());
                Bytes want = sent[n];
                ASSERT_EQ(f.size(), want.size()) << n;
                std::memset(f.data() + 32, 0, 4);
                std::memset(f.data() + 44, 0, 4);
                std::memset(want.data() + 32, 0, 4);
                std::memset(want.data() + 44, 0, 4);
                EXPECT_TRUE(f == want) << "frame " << n;
                ++n;
            }
        }
        EXPECT_EQ(n, sent.size());
    }
};

TEST_F(BackupTransferTest, SizeAnswersReachTheBackupPage)
{
    const Bytes range = SimTransfer::RangeBody(0x5, kStart, kStart + 20);
    transfer->Config().longSizeAnswer = true; // the rest of the payload is drained
    ASSERT_TRUE(client->Send(99, range.data(), range.size()));
    RoundTrip();
    EXPECT_EQ(frame->backupSizes.load(), 1);
    EXPECT_EQ(frame->backupSize.load(), transfer->SizeKB(range));
    EXPECT_GT(frame->backupSize.load(), 0u);
    // The size itself ends the wait where it is shown: no wait is ended
    // apart from it, before it is shown.
    EXPECT_EQ(frame->clearedPending.load(), 0);

    // Both refusal forms: the 4-byte one (the reason alone) stores nothing,
    // also for reason 87; only 87 in its 12-byte form keeps needed and free
    // MByte for the box. Every one ends the wait and reaches no page.
    struct Case
    {
        std::int32_t reason;
        std::uint32_t needMB, freeMB; // both 0: the 4-byte form
        LPARAM note;
        std::int32_t storedNeed, storedFree;
    };
    const Case cases[] = {
        {83, 0, 0, 0x40000, 0, 0},
        {87, 900, 120, 0x60005, 900, 120},
        // Later 4-byte refusals, 87 too, leave the stored pair as it is.
        {87, 0, 0, 0x60005, 900, 120},
        {86, 0, 0, 0x60003, 900, 120},
    };
    int cleared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        transfer->Config().refuseReason = c.reason;
        transfer->Config().nackNeededMB = c.needMB;
        transfer->Config().nackFreeMB = c.freeMB;
        const std::size_t mark = host.Mark();
        ASSERT_TRUE(client->Send(99, range.data(), range.size()));
        RoundTrip();
        EXPECT_EQ(client->m_nTransNackInfo[0].load(), c.storedNeed);
        EXPECT_EQ(client->m_nTransNackInfo[1].load(), c.storedFree);
        EXPECT_EQ(frame->clearedPending.load(), ++cleared);
        EXPECT_EQ(frame->backupSizes.load(), 1);
        std::vector<LPARAM> notes;
        for (const HostEvent& e : host.EventsSince(mark)) {
            if (e.kind == HostEvent::Notify)
                notes.push_back(e.lParam);
        }
        EXPECT_EQ(notes, std::vector<LPARAM>{c.note});
    }
    EXPECT_TRUE(client->m_bLogin); // a refusal is no reason to drop the connection
}

TEST_F(BackupTransferTest, DownloadWritesEveryGoodFrameAcrossSplits)
{
    // Two channels, 30 s: 300 frames. The frame without its marker and the one
    // past the reassembly's bound are dropped; the one whose stored size
    // disagrees with its header's sizes is written all the same.
    auto& c = transfer->Config();
    c.badMarkerAt = 10;
    c.wrongSizeAt = 50;
    c.oversizeAt = 120;
    c.segmentEvery = 70;
    const Bytes range = SimTransfer::RangeBody(0x9, kStart, kStart + 30);
    ASSERT_TRUE(Start(range, Options("park", 400000), 777));
    EXPECT_TRUE(client->m_bTrans);
    ASSERT_TRUE(WaitEnded());
    ASSERT_TRUE(sim->WaitForCount(102, 1));
    // The start went out as TRANS_DATA_REQ (0x9300) with the range body, and
    // the end as TRANS_OFF_REQ (0x3300).
    const auto reqs = sim->ReceivedOf(294);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].payload, range);
    EXPECT_EQ(reqs[0].length, 24);
    const auto start = host.PostsOf(WM_TRANSFER_START);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].wParam, 777u);
    EXPECT_EQ(start[0].target, TestHost::kMain);
    EXPECT_FALSE(host.PostsOf(WM_TRANSFER_PROGRESS).empty());
    EXPECT_FALSE(client->m_bTrans);
    EXPECT_FALSE(client->HasWorker(kSlotBackupWriter));
    EXPECT_EQ(client->TransFramesDamaged(), 2u);
    EXPECT_EQ(client->TransFramesUnwritten(), 0u);

    const auto good = transfer->GoodFrames();
    ASSERT_EQ(good.size(), 298u);
    std::uint64_t bytes = 0;
    for (const Bytes& f : good)
        bytes += f.size();
    EXPECT_EQ(transfer->SizeKB(range), (bytes + 1023) / 1024);
    const std::size_t sets = static_cast<std::size_t>((bytes + 399999) / 400000);
    const auto read = ReadSets("park", sets);
    ExpectFrames(read, good);
    for (std::size_t i = 1; i < read.size(); ++i)
        EXPECT_EQ(read[i].headerStamp, read[i - 1].trailerStamp);
    EXPECT_EQ(read.back().trailerStamp, 0u);
    EXPECT_TRUE(host.Notifications().empty());
    // The closing summary counts this download's two dropped frames.
    const auto closed = host.Downloads();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].setName, "park");
    EXPECT_EQ(closed[0].askedName, "park");
    EXPECT_EQ(closed[0].framesDropped, 2u);
    EXPECT_EQ(closed[0].framesWritten, 298u);
    EXPECT_FALSE(closed[0].failed);
    // It ran to the recorder's end message, in every set it made.
    EXPECT_EQ(closed[0].end, TransferEnd::Completed);
    EXPECT_EQ(closed[0].sets, sets);
}

// A second download named like the first: the first download's sets keep
// every byte, the second goes under park-2 with its own split sets, and the
// closing summary names it. A name with a path in it stays in the folder.
TEST_F(BackupTransferTest, SecondDownloadUnderAUsedNameLeavesTheFirstWhole)
{
    transfer->Config().segmentEvery = 70;
    const Bytes range = SimTransfer::RangeBody(0x3, kStart, kStart + 20);
    ASSERT_TRUE(Start(range, Options("park", 300000)));
    ASSERT_TRUE(WaitEnded());
    std::map<std::string, std::vector<std::uint8_t>> first;
    for (const auto& e : fs::directory_iterator(dir / "Download"))
        first[e.path().filename().string()] = ReadFile(e.path().string());
    ASSERT_GE(first.size(), 6u) << "the first download split";
    ASSERT_EQ(first.count("park_001.vid"), 1u);

    struct Case
    {
        const char* typed;
        const char* made;
    };
    const Case cases[] = {{"park", "park-2"}, {"park", "park-3"}, {"../park", "park-4"}, {"a/b", "ab"}};
    std::size_t mark = host.Events().size();
    std::size_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(Start(range, Options(c.typed, 300000)));
        ASSERT_TRUE(WaitEnded(mark));
        mark = host.Events().size();
        const auto closed = host.Downloads();
        ASSERT_EQ(closed.size(), ++n);
        EXPECT_EQ(closed.back().askedName, c.typed);
        EXPECT_EQ(closed.back().setName, c.made);
        const auto sets = ReadSets(c.made, first.size() / 3);
        ExpectFrames(sets, transfer->GoodFrames());
    }
    // Nothing was written outside the Download folder, and the first
    // download is as it was.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename(), "Download");
    for (const auto& [name, bytes] : first)
        EXPECT_EQ(ReadFile((dir / "Download" / name).string()), bytes) << name;
}

// Backups of the recorder's recordings: the size answer is exactly what the
// stream then sends, and the stream holds the catalogue's pictures.
TEST_F(BackupTransferTest, CatalogueRangeSizedAndStreamedAlike)
{
    const k5sim::SimCatalogue catalogue = k5sim::SimCatalogue::Standard(2008, 1);
    transfer->SetCatalogue(&catalogue);
    transfer->Config().fps = 2;
    transfer->Config().kbPerSecond = 0; // the answer is the stream's own size
    // Day 2, 08:59-09:20: camera 2 until 09:15 (camera 1 all along).
    const std::uint32_t from = k5sim::RecorderTime(2008, 1, 2, 8, 59),
                        to = k5sim::RecorderTime(2008, 1, 2, 9, 20);
    const Bytes range = SimTransfer::RangeBody(0x3, from, to);
    ASSERT_TRUE(client->Send(99, range.data(), range.size()));
    RoundTrip();
    const std::uint32_t kb = frame->backupSize.load();
    ASSERT_TRUE(Start(range, Options("cat"), kb));
    ASSERT_TRUE(WaitEnded());
    const auto good = transfer->GoodFrames();
    EXPECT_EQ(good.size(), catalogue.Frames(0x3, from, to, 2).size());
    std::uint64_t bytes = 0;
    std::uint32_t channels = 0;
    for (const Bytes& f : good) {
        bytes += f.size();
        channels |= 1u << (f[192 + 8] & 0xF);
    }
    EXPECT_EQ(kb, (bytes + 1023) / 1024);
    EXPECT_EQ(channels, 0x3u);
    const auto sets = ReadSets("cat", 1);
    ExpectFrames(sets, good);
    EXPECT_EQ(sets[0].summaryMin, from);
    EXPECT_EQ(sets[0].summaryMax, to - 1);
}

TEST_F(BackupTransferTest, StopRefusalsAreReported)
{
    struct Case
    {
        std::int32_t reason;
        LPARAM note;
    };
    for (const Case c : {Case{1, 0x60000}, Case{2, 0x60001}}) {
        transfer->Config().offRefuseReason = c.reason;
        transfer->Config().frames = 500;
        transfer->Config().holdAfter = 5;
        const std::size_t mark = host.Mark();
        const std::size_t streams = transfer->Streams();
        ASSERT_TRUE(
            Start(SimTransfer::RangeBody(0x1, kStart, 0), Options("refused" + std::to_string(c.reason))));
        ASSERT_TRUE(transfer->WaitStreams(streams + 1));
        ASSERT_TRUE(transfer->WaitFramesSent(5));
        client->SendTransOffReq(TransferEnd::Stopped);
        ASSERT_TRUE(host.WaitForNotify(c.note, 30s));
        ASSERT_TRUE(WaitEnded(mark));
    }
}

// Downloads in a row, whatever the recorder answers to a stop, each session
// of its own.
class DownloadsInARowTest : public BackupTransferTest
{
protected:
    void SetUp() override {}

    // A session over its own folder for one row, the simulator set up by
    // `serve`. The wait for the recorder's word that a stopped stream is over
    // (and for a stream's first bytes), kAnswer, is measured in a time that
    // stands still until the test moves it (PassTime).
    void StartRow(const std::string& folder, const std::function<void(SimTransfer&)>& serve)
    {
        EndSession(client, sim);
        transfer.reset();
        host.Clear();
        rowStart = host.Downloads().size();
        StartSession(BackupScratchRoot() / folder, serve, [&](NetTimings& t) {
            t.answerLimit = kAnswer;
            t.tailClock = [now = m_tailTime] {
                return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now->load()));
            };
            m_timings = t;
        });
    }
    void PassTime(std::chrono::milliseconds by) { *m_tailTime += std::chrono::nanoseconds(by).count(); }

    // As the main window renews the session: the download waiting carried
    // over to a fresh session with the same login, which asks it once the
    // rights table grants the backup right.
    void Renew()
    {
        CNetClient::RenewalCarry carry;
        ASSERT_TRUE(client->BeginRenewal(carry));
        client->DestroyWindow();
        carry.farewell = client->TakeFarewellSocket();
        ASSERT_TRUE(carry.farewell) << "the ended session's connection is kept for the recorder's close";
        client = CNetClient::Create(host, m_timings);
        client->SetConnectInfo("127.0.0.1", sim->Port(), "Admin", "PassWord");
        client->ContinueRenewal(std::move(carry));
        ASSERT_TRUE(client->Connect());
    }

    // Downloads closed before the row's session.
    std::size_t rowStart = 0;
    // The session's answer bound.
    static constexpr std::chrono::milliseconds kAnswer = 2s;

private:
    const std::shared_ptr<std::atomic<std::int64_t>> m_tailTime = std::make_shared<std::atomic<std::int64_t>>(0);
    NetTimings m_timings;
};

// Two and three downloads in a row against recorders that answer less than
// the simulator does: each stopped in the middle of its stream, or run to
// its own end. A stopped stream's tail (the rest the recorder sends before
// it takes the stop) never lands in the next set: the next download's
// request waits until the recorder says the stopped stream is over, by the
// stop's answer or the stopped stream's own end message. A stop sent after a
// stream's own end has no tail, and no answer to it is waited for. Every set
// holds exactly its own download's frames, and none is lost.
TEST_F(DownloadsInARowTest, NoDownloadIsLostWhateverTheRecorderAnswersToAStop)
{
    enum Tail
    {
        Ends,     // the stream ends at once (the stop taken)
        StreamsOn // the stream runs on to its own end after the stop
    };
    struct Case
    {
        const char* name;
        int downloads;
        bool stopped;                // each is stopped with the bar's Stop (else runs to its end)
        Tail tail;                   // with stopped
        bool answers = true;         // a stop of a running stream is answered
        bool answersAfterEnd = true; // a stop after the stream's end is answered
        bool answersLate = false;    // the answer waits for the test
        std::int32_t offRefusal = 0; // the answer is TRANS_OFF_NACK with this reason
        std::int32_t failReason = 0; // the stream ends in TRANS_ON_FAIL
    };
    const Case cases[] = {
        {"none_after_done_2", 2, false, Ends, true, false},
        {"none_after_done_3", 3, false, Ends, true, false},
        {"none_after_fail_2", 2, false, Ends, true, false, false, 0, 53},
        {"none_after_fail_3", 3, false, Ends, true, false, false, 0, 53},
        {"answered_late_2", 2, true, Ends, true, true, true},
        {"answered_late_3", 3, true, Ends, true, true, true},
        {"streams_on_2", 2, true, StreamsOn},
        {"streams_on_3", 3, true, StreamsOn},
        {"streams_on_refused_3", 3, true, StreamsOn, true, true, false, 1},
        {"streams_on_fails_3", 3, true, StreamsOn, true, true, false, 0, 53},
        {"streams_on_unanswered_3", 3, true, StreamsOn, false, false},
    };
    // Two cameras, five pictures a second.
    constexpr std::uint32_t kSeconds = 20, kWholeSeconds = 6;
    constexpr std::size_t kFrames = 10 * kSeconds, kHold = 20, kWholeFrames = 10 * kWholeSeconds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartRow(std::string("in_a_row_") + c.name, [&](SimTransfer& t) {
            k5sim::TransferConfig& config = t.Config();
            config.streamsOnAfterStop = c.tail == StreamsOn;
            config.answersStops = c.answers;
            config.answersStopsAfterEnd = c.answersAfterEnd;
            config.holdsStopAnswers = c.answersLate;
            config.offRefuseReason = c.offRefusal;
            config.failReason = c.failReason;
            config.holdAfter = c.stopped ? kHold : 0;
        }));
        const std::size_t before = rowStart;
        std::vector<std::vector<Bytes>> own;
        std::uint64_t tails = 0;
        for (int n = 0; n < c.downloads; ++n) {
            SCOPED_TRACE(n);
            const std::string name = std::string(c.name) + "_" + std::to_string(n);
            const std::size_t streams = transfer->Streams();
            const std::size_t asked = sim->Count(k5sim::id::TRANS_DATA_REQ);
            const std::uint32_t from = kStart + 3600 * static_cast<std::uint32_t>(n);
            ASSERT_TRUE(
                Start(SimTransfer::RangeBody(0x3, from, from + (c.stopped ? kSeconds : kWholeSeconds)),
                      Options(name)));
            const std::shared_ptr<CBackupQueue> queue = client->BackupQueue();
            ASSERT_TRUE(queue);
            if (n > 0 && c.stopped) {
                // The stopped stream has not ended (its stream or answer is
                // held): the request waits, and the bar says so.
                RoundTrip();
                EXPECT_EQ(sim->Count(k5sim::id::TRANS_DATA_REQ), asked) << "asked behind the tail";
                EXPECT_TRUE(queue->StreamHeld());
                // The recorder says it is over now.
                if (c.tail == StreamsOn) {
                    transfer->Release();
                } else if (c.answersLate) {
                    EXPECT_EQ(transfer->ReleaseStopAnswers(), 1u);
                }
            }
            ASSERT_TRUE(transfer->WaitStreams(streams + 1));
            if (!c.stopped) {
                // Its own end, then the stop after it, which the recorder
                // need not answer: the next asks at once.
                ASSERT_TRUE(
                    sessionrig::WaitUntil([&] { return host.Downloads().size() >= before + own.size() + 1; }, 60s));
                own.push_back(transfer->GoodFrames());
                ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_OFF_REQ, own.size()));
                continue;
            }
            ASSERT_TRUE(transfer->WaitFramesSent(kHold));
            RoundTrip(); // the frames before the hold are in the writer's queue
            EXPECT_FALSE(queue->StreamHeld());
            own.push_back(transfer->GoodFrames());
            client->SendTransOffReq(TransferEnd::Stopped);
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_OFF_REQ, own.size()));
            if (c.tail == StreamsOn)
                tails += kFrames - kHold;
        }
        // The last stopped stream ends as the others did (once the recorder
        // has taken the stop).
        RoundTrip();
        if (c.stopped && c.tail == StreamsOn) {
            transfer->Release();
        } else if (c.stopped && c.answersLate) {
            EXPECT_EQ(transfer->ReleaseStopAnswers(), 1u);
        }
        ASSERT_TRUE(transfer->WaitStreamEnd());
        ASSERT_TRUE(sessionrig::WaitUntil(
            [&] { return host.Downloads().size() >= before + static_cast<std::size_t>(c.downloads); }, 60s));
        RoundTrip();

        const TransferEnd end = c.stopped ? TransferEnd::Stopped
                                : c.failReason != 0 ? TransferEnd::Refused
                                                    : TransferEnd::Completed;
        const auto all = host.Downloads();
        // In the order they were started (writers finish each on its own).
        std::vector<DownloadSummary> closed(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::sort(closed.begin(), closed.end(),
                  [](const DownloadSummary& a, const DownloadSummary& b) { return a.setName < b.setName; });
        ASSERT_EQ(closed.size(), own.size());
        for (std::size_t n = 0; n < own.size(); ++n) {
            SCOPED_TRACE(closed[n].setName);
            EXPECT_EQ(closed[n].setName, std::string(c.name) + "_" + std::to_string(n));
            EXPECT_EQ(closed[n].end, end);
            ASSERT_EQ(own[n].size(), c.stopped ? kHold : kWholeFrames);
            EXPECT_EQ(closed[n].framesWritten, own[n].size());
            EXPECT_EQ(closed[n].framesDropped, 0u);
            ExpectFrames(ReadSets(closed[n].setName, 1), own[n]);
        }
        EXPECT_EQ(client->TransFramesQueued(), c.downloads * (c.stopped ? kHold : kWholeFrames));
        EXPECT_EQ(client->TransFramesUnwritten(), tails) << "the stopped streams' tails";
        EXPECT_EQ(client->TransFramesDamaged(), 0u);
        EXPECT_TRUE(host.EventsOf(HostEvent::Renewal).empty()) << "the recorder ended every stopped stream";
        // A stopped stream's failure is no one's to tell.
        const std::vector<LPARAM> notes = host.Notifications();
        EXPECT_EQ(std::count(notes.begin(), notes.end(), LPARAM(0x60004)),
                  c.stopped || c.failReason == 0 ? 0 : c.downloads);
        // Each stop after a stream's own end was taken as such.
        EXPECT_EQ(transfer->StopsAfterEnd(), c.stopped ? 0u : static_cast<std::size_t>(c.downloads));
        EXPECT_FALSE(client->m_bTrans);
    }
}

// A recorder that does not end a stopped stream within the answer bound: a
// silence asks for nothing (the rest may only pause), and neither does a
// stream ended within the bound; but past the bound the session asks to be
// renewed as soon as the stopped stream goes on coming or a next download is
// to be asked, once. Renewed, the fresh session asks the download that
// waited once the rights table grants the backup right, and its set holds
// its own stream whole; nothing of it went out on the ended session.
TEST_F(DownloadsInARowTest, AStoppedStreamLeftUnendedPastTheBoundRenewsTheSession)
{
    enum After
    {
        AnsweredInTime, // the stop's answer within the bound
        EndsInTime,     // the rest, then its end message, within the bound
        PausedNoNext,   // the rest pauses past the bound; no next download, then one
        PausedNext,     // the rest pauses; a next download waits past the bound
        StreamsOnNoNext // the rest pauses past the bound, then goes on
    };
    struct Case
    {
        const char* name;
        After after;
        bool renewed;
    };
    const Case cases[] = {
        {"answered_in_time", AnsweredInTime, false}, {"ends_in_time", EndsInTime, false},
        {"paused_no_next", PausedNoNext, true},      {"paused_next", PausedNext, true},
        {"streams_on_no_next", StreamsOnNoNext, true},
    };
    constexpr std::size_t kHold = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartRow(std::string("renewal_") + c.name, [&](SimTransfer& t) {
            k5sim::TransferConfig& config = t.Config();
            config.holdAfter = kHold;
            config.streamsOnAfterStop = c.after != AnsweredInTime;
            config.answersStops = c.after == AnsweredInTime;
            config.holdsStopAnswers = c.after == AnsweredInTime;
            config.markRest = true;
            // The rest pauses after its first picture, until let go.
            config.tailHoldAfter = 1;
        }));
        sim->OnHello([](RecorderSim& s) {
            s.Send(270, k5sim::BuildRightChange({Row("admin", {{1, 1, 1, 1, 1, 1, 1, 1}})}));
        });
        const std::size_t before = rowStart;
        // Ten minutes: its rest, once it goes on, runs for a while.
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, kStart + 600), Options("stopped")));
        ASSERT_TRUE(transfer->WaitHolding());
        RoundTrip();
        const std::vector<Bytes> firstOwn = transfer->GoodFrames();
        transfer->Config().holdAfter = 0;
        client->SendTransOffReq(TransferEnd::Stopped);
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_OFF_REQ, 1));
        if (c.after != AnsweredInTime) {
            // The rest's first picture, then its pause.
            transfer->Release();
            ASSERT_TRUE(transfer->WaitHolding());
        }
        RoundTrip();
        const auto renewals = [&] { return host.EventsOf(HostEvent::Renewal).size(); };
        // The session has looked at the stream's bounds since the time moved.
        const auto looked = [&] {
            const std::uint64_t looks = client->TailLooks();
            return sessionrig::WaitUntil([&] { return client->TailLooks() > looks; }, 60s);
        };
        const auto next = [&] {
            return Start(SimTransfer::RangeBody(0x3, kStart + 3600, kStart + 3610), Options("next"));
        };
        switch (c.after) {
        case AnsweredInTime:
        case EndsInTime:
            ASSERT_TRUE(next());
            RoundTrip();
            EXPECT_EQ(sim->Count(k5sim::id::TRANS_DATA_REQ), 1u) << "asked behind the stopped stream";
            PassTime(kAnswer - 1ms);
            if (c.after == AnsweredInTime) {
                EXPECT_EQ(transfer->ReleaseStopAnswers(), 1u);
            } else {
                transfer->Release(); // the rest to its end, its end message
            }
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_DATA_REQ, 2));
            break;
        case PausedNoNext:
            // A silence past the bound proves nothing and asks nothing.
            PassTime(3 * kAnswer);
            ASSERT_TRUE(looked());
            RoundTrip();
            EXPECT_EQ(renewals(), 0u) << "renewed on a silence";
            // A next download is to be asked: renewed at once.
            ASSERT_TRUE(next());
            ASSERT_TRUE(host.WaitForKind(HostEvent::Renewal));
            break;
        case PausedNext:
            ASSERT_TRUE(next());
            RoundTrip();
            PassTime(kAnswer - 1ms);
            ASSERT_TRUE(looked());
            EXPECT_EQ(renewals(), 0u) << "renewed within the bound";
            PassTime(1ms);
            ASSERT_TRUE(host.WaitForKind(HostEvent::Renewal));
            break;
        case StreamsOnNoNext:
            PassTime(kAnswer);
            ASSERT_TRUE(looked());
            RoundTrip();
            EXPECT_EQ(renewals(), 0u) << "renewed on a silence";
            // The rest goes on: renewed.
            transfer->Release();
            ASSERT_TRUE(host.WaitForKind(HostEvent::Renewal));
            RoundTrip();
            ASSERT_TRUE(next());
            break;
        }
        EXPECT_EQ(sim->Count(k5sim::id::TRANS_DATA_REQ), c.renewed ? 1u : 2u);
        if (c.renewed) {
            // Asked once, however long the stream goes on.
            RoundTrip();
            EXPECT_EQ(renewals(), 1u);
            EXPECT_TRUE(client->RenewalDue());
            ASSERT_NO_FATAL_FAILURE(Renew());
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_DATA_REQ, 2));
            EXPECT_EQ(sim->Connections(), 2u);
            EXPECT_EQ(sim->Turned(), 0u) << "the fresh session came before the recorder had closed the ended one";
        }
        ASSERT_TRUE(transfer->WaitStreamEnd());
        ASSERT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() >= before + 2; }, 60s));
        RoundTrip();
        const std::vector<Bytes> nextOwn = transfer->GoodFrames();
        const auto all = host.Downloads();
        const auto byName = [&](const std::string& name) {
            const auto it = std::find_if(all.begin(), all.end(),
                                         [&](const DownloadSummary& d) { return d.setName == name; });
            EXPECT_NE(it, all.end()) << name;
            return it == all.end() ? DownloadSummary() : *it;
        };
        const DownloadSummary one = byName("stopped"), two = byName("next");
        EXPECT_EQ(one.end, TransferEnd::Stopped);
        ExpectFrames(ReadSets("stopped", 1), firstOwn);
        EXPECT_EQ(two.end, TransferEnd::Completed);
        ASSERT_FALSE(nextOwn.empty());
        const std::vector<backup_reader::Set> nextSets = ReadSets("next", 1);
        ExpectFrames(nextSets, nextOwn);
        for (const auto& f : nextSets[0].frames)
            EXPECT_NE(f[190], 'R') << "a picture of the stopped stream's rest";
        EXPECT_EQ(client->TransFramesDamaged(), 0u);
        EXPECT_FALSE(client->m_bTrans);
    }
}

// The download that waited is asked on the renewed session only once that
// session's rights table grants the backup right again: a table without it
// ends the download, not allowed, and none within the answer bound after the
// login ends it too; either way nothing of it is asked or written.
TEST_F(DownloadsInARowTest, ARenewedSessionAsksTheWaitingDownloadOnlyWithTheBackupRight)
{
    enum Rights
    {
        WithoutBackup,
        None,
    };
    for (const Rights rights : {WithoutBackup, None}) {
        SCOPED_TRACE(rights == WithoutBackup ? "a table without the backup right" : "no table");
        ASSERT_NO_FATAL_FAILURE(StartRow(std::string("rights_") + (rights == None ? "none" : "without"),
                                         [&](SimTransfer& t) {
                                             t.Config().holdAfter = 20;
                                             t.Config().answersStops = false;
                                         }));
        const std::size_t before = rowStart;
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, kStart + 30), Options("stopped")));
        ASSERT_TRUE(transfer->WaitHolding());
        client->SendTransOffReq(TransferEnd::Stopped);
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_OFF_REQ, 1));
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart + 3600, kStart + 3610), Options("waited")));
        PassTime(kAnswer);
        ASSERT_TRUE(host.WaitForKind(HostEvent::Renewal))
            << "tail " << client->StoppedTailRuns() << " data " << sim->Count(k5sim::id::TRANS_DATA_REQ)
            << " trans " << client->m_bTrans << " events " << host.Events().size() << " downloads "
            << host.Downloads().size() - before;
        sim->OnHello([rights](RecorderSim& s) {
            if (rights == WithoutBackup)
                s.Send(270, k5sim::BuildRightChange({Row("admin", {{1, 1, 1, 0, 1, 1, 1, 1}})}));
        });
        ASSERT_NO_FATAL_FAILURE(Renew());
        ASSERT_TRUE(host.WaitForKind(HostEvent::LiveStart, 2));
        if (rights == None) {
            // Within the bound after the login it still waits.
            RoundTrip();
            EXPECT_TRUE(client->m_bTrans);
            PassTime(kAnswer);
        }
        ASSERT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() >= before + 2; }, 60s));
        // The two writers finish each on its own.
        const auto all = host.Downloads();
        const auto found = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                                        [](const DownloadSummary& d) { return d.setName == "waited"; });
        ASSERT_NE(found, all.end());
        const DownloadSummary waited = *found;
        EXPECT_EQ(waited.end, rights == WithoutBackup ? TransferEnd::RightWithdrawn : TransferEnd::NotServed);
        EXPECT_EQ(waited.framesWritten, 0u);
        EXPECT_EQ(waited.sets, 0u);
        EXPECT_EQ(sim->Count(k5sim::id::TRANS_DATA_REQ), 1u) << "asked without the right";
        EXPECT_FALSE(client->m_bTrans);
    }
}

// A recorder that takes a download's request and never serves it: the
// download waits for its first picture no longer than the session's answer
// bound, is then stopped and told, and leaves no set behind; the next
// download goes on once the recorder has taken the stop.
TEST_F(DownloadsInARowTest, AStreamNeverServedIsStoppedAndToldWithinTheAnswerBound)
{
    ASSERT_NO_FATAL_FAILURE(StartRow("never_served", [](SimTransfer& t) { t.Config().servesNothing = true; }));
    const std::size_t before = rowStart;
    ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, kStart + 10), Options("lost")));
    ASSERT_TRUE(transfer->WaitStreams(1));
    RoundTrip();
    // Within the bound it is still awaited ("lost: 0.0 %").
    PassTime(kAnswer - 1ms);
    RoundTrip();
    EXPECT_EQ(host.Downloads().size(), before);
    EXPECT_TRUE(client->m_bTrans);
    EXPECT_EQ(sim->Count(k5sim::id::TRANS_OFF_REQ), 0u);
    // Past it: stopped, told, nothing left behind.
    PassTime(1ms);
    ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_OFF_REQ, 1));
    ASSERT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() == before + 1; }, 60s));
    const DownloadSummary lost = host.Downloads().back();
    EXPECT_EQ(lost.end, TransferEnd::NotServed);
    EXPECT_EQ(lost.setName, "lost");
    EXPECT_EQ(lost.framesWritten, 0u);
    EXPECT_EQ(lost.sets, 0u);
    EXPECT_FALSE(client->m_bTrans);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "Download", ec))
        ADD_FAILURE() << "left behind: " << e.path();

    // The next download, served, once the recorder has taken the stop.
    transfer->Config().servesNothing = false;
    ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart + 3600, kStart + 3610), Options("found")));
    ASSERT_TRUE(transfer->WaitStreams(2));
    ASSERT_TRUE(transfer->WaitStreamEnd());
    ASSERT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() == before + 2; }, 60s));
    EXPECT_EQ(host.Downloads().back().end, TransferEnd::Completed);
    ExpectFrames(ReadSets("found", 1), transfer->GoodFrames());
}

// Only a stop that cut a running stream is owed an answer, and only its
// refusal is told: a recorder that answers a stop of a running stream but
// not one sent after a stream's own end never makes the next download wait
// for the bound, and one that refuses a stop of nothing boxes no completed
// download.
TEST_F(DownloadsInARowTest, OnlyAStopThatCutAStreamIsOwedAnAnswerOrToldRefused)
{
    enum Kind
    {
        Whole,        // runs to its own end; the stop after it cuts nothing
        CutUnheard,   // stopped before its first bytes
    };
    struct Case
    {
        const char* name;
        std::vector<Kind> downloads;
        bool answersAfterEnd;
        std::int32_t refuseAfterEnd; // the answer to a stop of nothing: TRANS_OFF_NACK(reason)
        std::int32_t refuseCut;      // and to the stop of a stream
    };
    const Case cases[] = {
        {"after_end_unanswered", {Whole, CutUnheard, Whole}, false, 0, 0},
        {"after_end_answered", {Whole, CutUnheard, Whole}, true, 0, 0},
        {"after_end_refused", {Whole, Whole, CutUnheard, Whole}, true, 2, 1},
        {"after_end_unanswered_cut_refused", {Whole, CutUnheard, Whole}, false, 0, 2},
    };
    constexpr std::size_t kFrames = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer bound never passes.
        ASSERT_NO_FATAL_FAILURE(StartRow(std::string("stops_") + c.name, [&](SimTransfer& t) {
            k5sim::TransferConfig& config = t.Config();
            config.answersStopsAfterEnd = c.answersAfterEnd;
            config.offRefuseAfterEnd = c.refuseAfterEnd;
            config.offRefuseReason = c.refuseCut;
            config.frames = kFrames;
        }));
        std::size_t stops = 0;
        for (std::size_t n = 0; n < c.downloads.size(); ++n) {
            SCOPED_TRACE(n);
            const Kind kind = c.downloads[n];
            transfer->Config().holdAtStart = kind == CutUnheard;
            const std::size_t closed = host.Downloads().size();
            ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart + 100 * static_cast<std::uint32_t>(n), 0),
                              Options("d" + std::to_string(n))));
            // Its request goes out at once: nothing owes an answer before it.
            ASSERT_TRUE(transfer->WaitStreams(n + 1, 20s)) << "the request waited";
            if (kind == CutUnheard)
                client->SendTransOffReq(TransferEnd::Stopped);
            ASSERT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() > closed; }, 60s));
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_OFF_REQ, ++stops));
            RoundTrip(); // its answer, if any, has come
            const DownloadSummary end = host.Downloads().back();
            EXPECT_EQ(end.end, kind == Whole ? TransferEnd::Completed : TransferEnd::Stopped);
            EXPECT_EQ(end.framesWritten, kind == Whole ? kFrames : 0u);
        }
        EXPECT_EQ(transfer->StopsAfterEnd(),
                  static_cast<std::size_t>(std::count(c.downloads.begin(), c.downloads.end(), Whole)));
        const std::vector<LPARAM> notes = host.Notifications();
        // The refusal of a stop of nothing is no one's; that of a stream's
        // stop is told.
        const std::size_t cuts = std::count(c.downloads.begin(), c.downloads.end(), CutUnheard);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), LPARAM(0x60001)),
                  c.refuseCut == 2 ? static_cast<std::ptrdiff_t>(cuts) : 0);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), LPARAM(0x60000)),
                  c.refuseCut == 1 ? static_cast<std::ptrdiff_t>(cuts) : 0);
        EXPECT_FALSE(client->m_bTrans);
    }
}

TEST_F(BackupTransferTest, FailEndsWithOffRequestThenNotification)
{
    transfer->Config().frames = 20;
    transfer->Config().failReason = 53;
    const Bytes range = SimTransfer::RangeBody(0x1, kStart, 0);
    ASSERT_TRUE(Start(range, Options("fail")));
    ASSERT_TRUE(host.WaitForNotify(0x60004, 60s));
    ASSERT_TRUE(sim->WaitForCount(102, 1));
    const auto off = sim->ReceivedOf(102);
    EXPECT_EQ(off[0].length, 0);
    // TRANS_OFF_REQ and the bar's end come before the box.
    const auto events = host.Events();
    std::size_t end = events.size(), note = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == HostEvent::Post && events[i].msg == WM_TRANSFER_END && end == events.size())
            end = i;
        if (events[i].kind == HostEvent::Notify && events[i].lParam == 0x60004)
            note = i;
    }
    EXPECT_LT(end, note);
    // The writer closes the set by itself: the receive thread does not wait
    // for the disk.
    ASSERT_TRUE(WaitEnded());
    ExpectFrames(ReadSets("fail", 1), transfer->GoodFrames());
}

TEST_F(BackupTransferTest, StopDisconnectAndWithdrawnRightEndMidStream)
{
    for (Way way : {BarStop, RightWithdrawn, Disconnect})
        StopMidStream(way);
}

void BackupTransferTest::StopMidStream(Way way)
{
    // Each way says why in the download's closing summary.
    const std::map<Way, TransferEnd> why = {{BarStop, TransferEnd::Stopped},
                                            {RightWithdrawn, TransferEnd::RightWithdrawn},
                                            {Disconnect, TransferEnd::Disconnected},
                                            {ConnectionLost, TransferEnd::ConnectionLost}};
    SCOPED_TRACE(int(way));
    const std::string name = "mid" + std::to_string(int(way));
    transfer->Config().frames = 1000;
    transfer->Config().holdAfter = 40;
    const std::size_t mark = host.Mark();
    const std::size_t streams = transfer->Streams();
    ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), Options(name)));
    ASSERT_TRUE(transfer->WaitStreams(streams + 1));
    ASSERT_TRUE(transfer->WaitFramesSent(40));
    RoundTrip(); // the 40 frames are in the writer's queue
    const std::size_t offs = sim->Count(102);
    const std::size_t closedBefore = host.Downloads().size();
    if (way == BarStop) {
        client->SendTransOffReq(TransferEnd::Stopped);
    } else if (way == Disconnect) {
        client->DestroyWindow();
    } else if (way == ConnectionLost) {
        // The recorder goes; the main window's disconnect follows the notice.
        sim->CloseClient();
        ASSERT_TRUE(host.WaitFor([mark](const std::vector<HostEvent>& all) {
            return std::any_of(
                all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end(),
                [](const HostEvent& e) { return e.kind == HostEvent::Notify && e.lParam == 0x20000; });
        }));
        client->DestroyWindow();
    } else {
        sim->Send(270, k5sim::BuildRightChange({Row("admin", {{1, 1, 1, 0, 1, 1, 1, 1}})}));
    }
    if (way != ConnectionLost) {
        ASSERT_TRUE(sim->WaitForCount(102, offs + 1, 30s));
    }
    ASSERT_TRUE(WaitEnded(mark));
    const auto closed = host.Downloads();
    ASSERT_EQ(closed.size(), closedBefore + 1);
    EXPECT_EQ(closed.back().end, why.at(way));
    EXPECT_EQ(closed.back().sets, 1u);
    EXPECT_EQ(closed.back().setName, name);
    if (way != ConnectionLost) {
        // The stop has reached the recorder, whose stream ends at its hold:
        // released before that, it could send frames the client no longer
        // takes.
        ASSERT_TRUE(transfer->WaitStreamEnd());
    }
    transfer->Release();
    ASSERT_TRUE(transfer->WaitStreamEnd());
    EXPECT_FALSE(client->m_bTrans);
    EXPECT_FALSE(client->HasWorker(kSlotBackupWriter));
    ExpectFrames(ReadSets(name, 1), transfer->GoodFrames());
    if (way == BarStop || way == RightWithdrawn) {
        // The recorder's answer to the stop is taken quietly.
        RoundTrip();
        EXPECT_TRUE(host.Notifications().empty());
        sim->Send(270, k5sim::BuildRightChange({Row("admin", {{1, 1, 1, 1, 1, 1, 1, 1}})}));
        RoundTrip();
    }
}

// The recorder goes in the middle of a download; the main window's
// disconnect follows: its summary says the connection ended.
TEST_F(BackupTransferTest, ConnectionLostMidStream)
{
    StopMidStream(ConnectionLost);
}

TEST_F(BackupTransferTest, FileErrorsStopTheDownloadAndTellTheOperator)
{
    struct Case
    {
        const char* what;
        int note; // the failure the download's end tells
    };
    // A full disk part-way through the .vid; a regular file in the Download
    // folder's place.
    const Case cases[] = {{"disk full", 0}, {"folder blocked", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t mark = host.Mark();
        transfer->Config().frames = 400;
        BackupSetOptions o = Options(c.what);
        std::shared_ptr<CMemoryBackupFileSystem> memory;
        if (c.note == 0) {
            memory = std::make_shared<CMemoryBackupFileSystem>();
            memory->FailAt(".vid", 200000);
            o.fileSystem = memory;
        } else {
            fs::create_directories(dir);
            std::ofstream(dir / "Download") << "a file";
        }
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x1, kStart, 0), o));
        ASSERT_TRUE(sim->WaitForCount(102, 1, 30s));
        ASSERT_TRUE(WaitEnded(mark));
        // The file error is told with the download's end, what failed with it.
        const auto closed = host.Downloads();
        ASSERT_FALSE(closed.empty());
        EXPECT_EQ(closed.back().end, TransferEnd::Failed);
        EXPECT_EQ(closed.back().failure, c.note);
        // A late end notice of the previous case can count among the two: the
        // transfer is over once the connection has unmarked it.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (client->m_bTrans && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(client->m_bTrans);
        if (memory) {
            backup_reader::Set s;
            ASSERT_TRUE(ReadStoredSet(*memory, (dir / "Download").string(), c.what, s));
            const auto good = transfer->GoodFrames();
            ASSERT_GT(s.frames.size(), 10u);
            ASSERT_LT(s.frames.size(), good.size());
            ExpectFrames({s}, std::vector<Bytes>(
                                  good.begin(), good.begin() + static_cast<std::ptrdiff_t>(s.frames.size())));
        }
        // The stopped stream has ended, so that the next download's stream is
        // asked for (and stopped) on the wire.
        ASSERT_TRUE(transfer->WaitStreamEnd());
        RoundTrip();
        fs::remove_all(dir);
        sim->ClearReceived();
    }
}

// A decode worker that counts the frames queued to its channel.
class CountingWorker : public FakeDecodeWorker
{
public:
    CountingWorker(int channel, std::atomic<std::uint64_t>& count) : FakeDecodeWorker(channel), m_count(count)
    {
    }
    bool Queue(std::unique_ptr<QueuedFrame>) override
    {
        if (discard)
            return false;
        ++m_count;
        return true;
    }

private:
    std::atomic<std::uint64_t>& m_count;
};

// Lets the held disk go on when it leaves scope, also after a failed step,
// so that the session's end never waits for it for ever.
struct DiskHold
{
    explicit DiskHold(std::shared_ptr<CMemoryBackupFileSystem> files) : fs(std::move(files))
    {
        fs->HoldWrites(true);
    }
    ~DiskHold() { fs->HoldWrites(false); }
    std::shared_ptr<CMemoryBackupFileSystem> fs;
};

// Downloads whose session the test starts itself.
class SlowDiskHangTest : public BackupTransferTest
{
protected:
    void SetUp() override {}
    void TearDown() override
    {
        TcpSocket::PlayOldKernelForTesting(false);
        BackupTransferTest::TearDown();
    }
    DownloadSummary WaitSummary(std::size_t n)
    {
        EXPECT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() >= n; }, 60s));
        const auto all = host.Downloads();
        return all.size() >= n ? all[n - 1] : DownloadSummary();
    }
};

// Downloads while live view or a remote playback streams on the same
// session, with keep-alives every 50 ms. Each case starts a session of its
// own.
//
// The recorder is taken for dead after a silence no busy machine keeps the
// simulator's threads from sending for: under a 300 ms limit, a simulator
// starved of the processor for that long ended the session by itself, and a
// case that wanted its stream running up to its own cut found it stopped. A
// case whose stall must outlast the limit waits for the session's own look
// at the recorder past it (StallOutlastsTheLimit), never for a shorter limit.
class BackupBesideStreamTest : public BackupTransferTest
{
protected:
    enum Stream
    {
        Live,
        Playback,
    };
    static constexpr std::uint32_t kChannels = 0x000F;
    static constexpr auto kKeepAlive = 50ms;
    static constexpr auto kSilence = 2s;

    // The clock the session measures the recorder's silence in: the steady
    // clock, read by the receive thread once at each look at the recorder
    // (and once as the first keep-alive goes out). The latest time read is
    // how late the session has looked.
    class LookClock
    {
    public:
        using Clock = std::chrono::steady_clock;
        Clock::time_point Now()
        {
            const Clock::time_point now = Clock::now();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_last = std::max(m_last, now);
            }
            m_looked.notify_all();
            return now;
        }
        // The session has looked at `at` or later; false once `ended` says
        // that it never will.
        bool LookedAt(Clock::time_point at, const std::function<bool()>& ended)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            const auto bound = Clock::now() + 120s;
            while (m_last < at) {
                if (ended() || Clock::now() > bound)
                    return false;
                // Its end reads no clock: looked for now and then.
                m_looked.wait_for(lock, 50ms);
            }
            return true;
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_looked;
        Clock::time_point m_last{};
    };

    void SetUp() override {}
    void TearDown() override
    {
        EndSession(client, sim);
        live.reset();
        BackupTransferTest::TearDown();
    }

    void Begin(Stream stream, const std::string& name)
    {
        EndSession(client, sim);
        live.reset();
        transfer.reset();
        for (auto& c : shown)
            c = 0;
        downloadsBefore = host.Downloads().size();
        looks = std::make_shared<LookClock>();
        host.Clear(); // the login waits for this session's own live start
        StartSession(
            BackupScratchRoot() / ("beside_" + name),
            [this](SimTransfer&) {
                live = std::make_unique<k5sim::SimLive>(*sim);
                for (int ch = 0; ch < 4; ++ch)
                    live->SetStream(ch, sessionrig::PlainStream(50));
                live->Live().channels = kChannels;
                live->Live().fps = 25;
                live->Play().channels = kChannels;
                live->Play().fps = 25;
            },
            [clock = looks](NetTimings& t) {
                t.keepAlive = kKeepAlive;
                t.silenceLimit = kSilence;
                t.silenceClock = [clock] { return clock->Now(); };
            });
        ASSERT_TRUE(client);
        begun = host.Mark();
        client->SetDecodeWorkerFactory([this](int channel) -> std::unique_ptr<IDecodeWorker> {
            return std::make_unique<CountingWorker>(channel, shown[static_cast<std::size_t>(channel)]);
        });
        if (stream == Live) {
            ASSERT_TRUE(client->SendLiveReq());
        } else {
            const std::uint8_t body[24] = {};
            ASSERT_TRUE(client->Send(k5sim::id::PLAY_ON_REQ, body, sizeof body));
            ASSERT_TRUE(sessionrig::WaitUntil([&] { return client->m_bPlay.load(); }, 30s));
        }
        ASSERT_TRUE(ChannelsMoveOn());
        ASSERT_EQ(client->m_bLive.load(), stream == Live);
        ASSERT_EQ(client->m_bPlay.load(), stream == Playback);
    }

    // Every streamed channel gets `n` more frames.
    bool ChannelsMoveOn(std::uint64_t n = 5)
    {
        std::array<std::uint64_t, 4> from{};
        for (std::size_t ch = 0; ch < 4; ++ch)
            from[ch] = shown[ch];
        return sessionrig::WaitUntil(
            [&] {
                for (std::size_t ch = 0; ch < 4; ++ch) {
                    if (shown[ch] < from[ch] + n)
                        return false;
                }
                return true;
            },
            60s);
    }

    // The summary of download number `n` (from 1) of this session.
    DownloadSummary WaitSummary(std::size_t n)
    {
        n += downloadsBefore;
        EXPECT_TRUE(sessionrig::WaitUntil([&] { return host.Downloads().size() >= n; }, 60s));
        const auto all = host.Downloads();
        return all.size() >= n ? all[n - 1] : DownloadSummary();
    }
    std::size_t Downloads() const { return host.Downloads().size() - downloadsBefore; }

    bool Ended(std::size_t mark)
    {
        return host.WaitFor([mark](const std::vector<HostEvent>& all) {
            return std::any_of(
                all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end(),
                [](const HostEvent& e) { return e.kind == HostEvent::Notify && e.lParam == 0x20000; });
        });
    }
    bool EndedSince(std::size_t mark)
    {
        const auto events = host.EventsSince(mark);
        return std::any_of(events.begin(), events.end(), [](const HostEvent& e) {
            return e.kind == HostEvent::Notify && e.lParam == 0x20000;
        });
    }

    // Waits until the session has looked at the recorder after a stall from
    // now has lasted longer than its silence limit, and half as long again
    // for what the recorder still sent into the client's buffer after now:
    // a session that took the stall for the recorder's silence has ended by
    // then. The session's own look says so, whatever the machine's load did
    // to its threads meanwhile. False when it never looked again.
    bool StallOutlastsTheLimit()
    {
        return looks->LookedAt(LookClock::Clock::now() + kSilence + kSilence / 2,
                               [this] { return client->Ended(); });
    }

    std::unique_ptr<k5sim::SimLive> live;
    std::array<std::atomic<std::uint64_t>, 16> shown{};
    std::size_t downloadsBefore = 0;
    std::size_t begun = 0;            // the host's events when this case's session had logged in
    std::shared_ptr<LookClock> looks; // this case's session's
};

// Live view or a playback runs, so the disconnect's first step stops that
// stream and not the download; whatever ends the session, the download says
// so, and a download after a stopped one says its own end.
TEST_F(BackupBesideStreamTest, CutDownloadsNeverReadComplete)
{
    enum Cut
    {
        RecorderGone,
        Hang,
        Disconnect,
    };
    struct Case
    {
        const char* name;
        Stream stream;
        Cut cut;
        bool afterStopped; // a download stopped with the bar's Stop came first
        TransferEnd end;
        SessionEnd cause; // what the session says ended it
    };
    const Case cases[] = {
        {"live_gone", Live, RecorderGone, false, TransferEnd::ConnectionLost, SessionEnd::RecorderClosed},
        {"live_hang", Live, Hang, false, TransferEnd::ConnectionLost, SessionEnd::NotAnswering},
        {"live_disconnect", Live, Disconnect, false, TransferEnd::Disconnected, SessionEnd::None},
        {"live_second_gone", Live, RecorderGone, true, TransferEnd::ConnectionLost, SessionEnd::RecorderClosed},
        {"play_gone", Playback, RecorderGone, false, TransferEnd::ConnectionLost, SessionEnd::RecorderClosed},
        {"play_hang", Playback, Hang, false, TransferEnd::ConnectionLost, SessionEnd::NotAnswering},
        {"play_disconnect", Playback, Disconnect, false, TransferEnd::Disconnected, SessionEnd::None},
        {"play_second_hang", Playback, Hang, true, TransferEnd::ConnectionLost, SessionEnd::NotAnswering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin(c.stream, c.name));
        std::size_t n = 0;
        if (c.afterStopped) {
            transfer->Config().frames = 1000;
            transfer->Config().holdAfter = 20;
            const std::size_t streams = transfer->Streams();
            ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), Options("first")));
            ASSERT_TRUE(transfer->WaitStreams(streams + 1));
            ASSERT_TRUE(transfer->WaitFramesSent(20));
            RoundTrip();
            client->SendTransOffReq(TransferEnd::Stopped);
            EXPECT_EQ(WaitSummary(++n).end, TransferEnd::Stopped);
            ASSERT_TRUE(transfer->WaitStreamEnd());
            transfer->Release();
        }
        transfer->Config().frames = 1000;
        transfer->Config().holdAfter = 40;
        const std::size_t streams = transfer->Streams();
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), Options(c.name)));
        ASSERT_TRUE(transfer->WaitStreams(streams + 1));
        ASSERT_TRUE(transfer->WaitFramesSent(40));
        RoundTrip(); // the 40 frames are in the writer's queue
        ASSERT_TRUE(ChannelsMoveOn()) << "the stream goes on beside the download";
        EXPECT_EQ(Downloads(), n);
        // Up to the cut, nothing but the cut may end the session.
        ASSERT_FALSE(EndedSince(begun)) << "ended before the cut, cause " << int(client->EndCause());

        const std::size_t mark = host.Mark();
        if (c.cut == Disconnect) {
            client->DestroyWindow();
        } else {
            if (c.cut == RecorderGone)
                sim->CloseClient();
            else
                sim->Hang();
            // The receive loop ends; the main window's disconnect follows.
            ASSERT_TRUE(Ended(mark));
            client->DestroyWindow();
        }
        const DownloadSummary closed = WaitSummary(++n);
        EXPECT_EQ(client->EndCause(), c.cause);
        EXPECT_EQ(closed.end, c.end);
        EXPECT_EQ(closed.setName, c.name);
        EXPECT_EQ(closed.sets, 1u);
        EXPECT_EQ(closed.framesWritten, 40u);
        EXPECT_EQ(closed.framesDropped, 0u);
        EXPECT_FALSE(client->m_bTrans);
        EXPECT_FALSE(client->HasWorker(kSlotBackupWriter));
        ExpectFrames(ReadSets(c.name, 1), transfer->GoodFrames());
        transfer->Release();
    }
}

// Frames that arrive after the bar's Stop (the recorder is slow to stop its
// stream) are not written and are not called damaged; only a frame that
// failed its check is.
TEST_F(BackupBesideStreamTest, FramesAfterStopAreNotDamaged)
{
    struct Case
    {
        const char* name;
        std::size_t badAt; // a frame without its marker among the first 40
        std::uint64_t damaged;
    };
    const Case cases[] = {{"clean", std::numeric_limits<std::size_t>::max(), 0}, {"one_bad", 10, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin(Live, c.name));
        // The recorder streams on after TRANS_OFF_REQ, to its end.
        sim->SetHandler(102, [](k5sim::RecorderSim&, const k5sim::Message&) {});
        transfer->Config().frames = 300;
        transfer->Config().holdAfter = 40;
        transfer->Config().badMarkerAt = c.badAt;
        auto memory = std::make_shared<CMemoryBackupFileSystem>();
        BackupSetOptions o = Options(c.name);
        o.fileSystem = memory;
        // The disk holds the writer, so that the Stop waits for it to write
        // its queue while the rest of the stream comes in.
        std::optional<DiskHold> hold(memory);
        const std::size_t streams = transfer->Streams();
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), o));
        ASSERT_TRUE(transfer->WaitStreams(streams + 1));
        ASSERT_TRUE(transfer->WaitFramesSent(40));
        RoundTrip();
        std::thread stop([&] { client->SendTransOffReq(TransferEnd::Stopped); });
        EXPECT_TRUE(sessionrig::WaitUntil([&] { return !client->HasWorker(kSlotBackupWriter); }));
        transfer->Release();
        EXPECT_TRUE(transfer->WaitStreamEnd());
        RoundTrip(); // every frame of the stream has arrived
        hold.reset();
        stop.join();

        const DownloadSummary closed = WaitSummary(1);
        EXPECT_EQ(closed.end, TransferEnd::Stopped);
        const std::size_t good = transfer->GoodFrames().size();
        const std::size_t written = 40 - c.damaged;
        EXPECT_EQ(closed.framesWritten, written);
        EXPECT_EQ(closed.framesDropped, c.damaged);
        EXPECT_EQ(client->TransFramesDamaged(), c.damaged);
        EXPECT_EQ(client->TransFramesUnwritten(), good - written);
        backup_reader::Set set;
        ASSERT_TRUE(ReadStoredSet(*memory, (dir / "Download").string(), c.name, set));
        const auto sent = transfer->GoodFrames();
        ExpectFrames({set},
                     std::vector<Bytes>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(written)));
    }
}

// The disk stalls for longer than the recorder may stay silent: the
// receive thread's own wait for the writer is no silence, the session
// stays, no frame is lost, and live view keeps its pictures while the queue
// holds the stall (and again once the disk has caught up). The stall lasts
// until the session has looked at the recorder past its limit while the
// queue still holds the download.
TEST_F(BackupBesideStreamTest, HeldWriterKeepsTheSessionAndEveryFrame)
{
    struct Case
    {
        const char* name;
        std::size_t queueBytes; // 0: the default
        bool queueHoldsTheStall;
    };
    const Case cases[] = {{"held_in_queue", 0, true}, {"held_past_queue", 100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Begin(Live, c.name));
        // Shared with the handler: the simulator may answer after this case.
        const auto echoes = std::make_shared<std::atomic<bool>>(true);
        std::atomic<bool>& echo = *echoes;
        sim->SetHandler(k5sim::id::ALIVE_REQ, [echoes](k5sim::RecorderSim& s, const k5sim::Message&) {
            if (*echoes)
                s.Send(k5sim::id::ALIVE_REQ);
        });
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::ALIVE_REQ, sim->Count(k5sim::id::ALIVE_REQ) + 2));
        // The recorder echoes no more from here until the disk is released.
        // Its bytes (live view, the download) are all the client hears of
        // it, and once its stream fills the window the client holds shut,
        // nothing. An echo sent later would wait behind that stream, and the
        // recorder would read (and count) no more keep-alives meanwhile.
        echo = false;
        if (c.queueBytes != 0)
            client->SetBackupQueueBytes(c.queueBytes);
        transfer->Config().frames = 300;
        auto memory = std::make_shared<CMemoryBackupFileSystem>();
        BackupSetOptions o = Options(c.name);
        o.fileSystem = memory;
        std::optional<DiskHold> hold(memory);
        const std::size_t mark = host.Mark();
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), o));
        const auto held = [&] {
            const auto queue = client->BackupQueue();
            // The whole download is queued, or the receive thread waits
            // for room in the queue.
            return queue && (c.queueHoldsTheStall ? queue->FrameBytes() > 0 : queue->ProducerWaiting());
        };
        if (c.queueHoldsTheStall) {
            // The recorder's end message has been taken without waiting for
            // the disk.
            ASSERT_TRUE(transfer->WaitStreamEnd());
            ASSERT_TRUE(sessionrig::WaitUntil([&] { return !client->m_bTrans.load(); }, 60s));
        }
        ASSERT_TRUE(sessionrig::WaitUntil(held, 60s));
        ASSERT_TRUE(StallOutlastsTheLimit())
            << "session ended: " << EndedSince(mark) << ", cause " << int(client->EndCause());
        EXPECT_TRUE(held()) << "the queue no longer holds the stall";
        if (c.queueHoldsTheStall) {
            EXPECT_TRUE(ChannelsMoveOn()) << "live view stops while the disk is held";
        }
        echo = true;
        EXPECT_FALSE(EndedSince(mark)) << "cause " << int(client->EndCause());
        hold.reset();

        const DownloadSummary closed = WaitSummary(1);
        EXPECT_EQ(closed.end, TransferEnd::Completed);
        EXPECT_EQ(closed.framesDropped, 0u);
        const auto sent = transfer->GoodFrames();
        EXPECT_EQ(sent.size(), 300u);
        EXPECT_EQ(closed.framesWritten, sent.size());
        backup_reader::Set set;
        ASSERT_TRUE(ReadStoredSet(*memory, (dir / "Download").string(), c.name, set));
        ExpectFrames({set}, sent);
        // The session goes on: it answers, and live view streams.
        RoundTrip();
        EXPECT_TRUE(ChannelsMoveOn());
        EXPECT_FALSE(EndedSince(mark));
        EXPECT_FALSE(client->m_bStopRecv);
        EXPECT_EQ(client->TransFramesDamaged() + client->TransFramesUnwritten(), 0u);
    }
}

// A recorder that hangs in the middle of a long download to a disk slower
// than its stream, with thousands of frames in flight: the writer's queue is
// full, the receive thread waits for room, and the socket holds what the
// recorder had sent. The hang is told within the silence limit once the disk
// has taken what our socket held (its bound keeps that to a moment), not
// once it has written the whole queue; on a kernel that cannot tell how full
// the receive buffer is (before 4.6: anything unread may hold the recorder
// back) as on one that can. What was queued is
// still written whole, and the download is told as cut.
TEST_F(SlowDiskHangTest, ToldOnceTheDiskHasTakenWhatTheSocketHeld)
{
    constexpr auto kLimit = 1500ms;
    constexpr std::uint64_t kDiskRate = 2u << 20; // bytes a second
    constexpr std::size_t kQueueBytes = 16u << 20;
    constexpr int kRecorderSendBuffer = 64 << 10;
    for (const bool oldKernel : {false, true}) {
        SCOPED_TRACE(oldKernel ? "old kernel" : "this kernel");
        TcpSocket::PlayOldKernelForTesting(oldKernel);
        EndSession(client, sim);
        transfer.reset();
        host.Clear();
        const std::size_t downloadsBefore = host.Downloads().size();
        k5sim::RecorderSim::Config config;
        config.sendBuffer = kRecorderSendBuffer;
        StartSession(
            BackupScratchRoot() / "slow_disk_hang", [](SimTransfer& t) { t.Config().frames = 30000; },
            [&](NetTimings& t) {
                t.keepAlive = 300ms;
                t.silenceLimit = kLimit;
                t.idleWait = 10min;
            },
            config);
        ASSERT_TRUE(client);

        client->SetBackupQueueBytes(kQueueBytes);
        auto memory = std::make_shared<CMemoryBackupFileSystem>();
        memory->SlowWrites(kDiskRate);
        const std::shared_ptr<void> unslow(nullptr, [memory](void*) { memory->SlowWrites(0); });
        BackupSetOptions o = Options("slow");
        o.fileSystem = memory;
        const std::size_t streams = transfer->Streams();
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), o));
        ASSERT_TRUE(transfer->WaitStreams(streams + 1));
        // The queue is full and the recorder's stream fills the socket
        // behind it: thousands of frames in flight.
        const std::shared_ptr<CBackupQueue> queue = client->BackupQueue();
        ASSERT_TRUE(queue);
        ASSERT_TRUE(sessionrig::WaitUntil([&] { return queue->ProducerWaiting(); }, 30s));
        ASSERT_TRUE(sessionrig::WaitUntil(
            [&] { return transfer->BytesSent() >= queue->Bytes() + kSessionReceiveBuffer; }, 30s));
        ASSERT_GT(transfer->FramesSent(), 4000u);
        // What the system holds for the session unread is bounded, however
        // the stream has made the system's own buffer grow.
        const std::size_t socketBytes = client->Socket()->ReceiveBufferSize();
        EXPECT_GT(socketBytes, 0u);
        EXPECT_LE(socketBytes, 2 * kSessionReceiveBuffer);

        const std::size_t mark = host.Mark();
        sim->Freeze();
        ASSERT_TRUE(host.WaitFor(
            [mark](const std::vector<HostEvent>& all) {
                return std::any_of(
                    all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end(),
                    [](const HostEvent& e) { return e.kind == HostEvent::Notify && e.lParam == 0x20000; });
            },
            60s));
        EXPECT_EQ(client->EndCause(), SessionEnd::NotAnswering);
        // Told once the disk had taken what the recorder had sent (our
        // socket, its own small buffer) and the limit had passed: at 2 MB/s
        // a few megabytes, far less than the queue. Seen in what the queue
        // still holds, not in the time taken, which a loaded machine
        // stretches.
        EXPECT_GT(queue->Bytes(), kQueueBytes / 2) << "told before the queue was written";

        memory->SlowWrites(0);
        client->DestroyWindow();
        const DownloadSummary closed = WaitSummary(downloadsBefore + 1);
        EXPECT_EQ(closed.end, TransferEnd::ConnectionLost);
        EXPECT_EQ(closed.framesWritten, client->TransFramesQueued());
        EXPECT_EQ(closed.framesDropped, 0u);
    }
    TcpSocket::PlayOldKernelForTesting(false);
}

// What the system made of a receive buffer of `bytes` on this machine: it
// keeps twice the size asked, which net.core.rmem_max caps.
std::size_t SystemReceiveBuffer(std::size_t bytes)
{
    std::size_t cap = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> cap;
    return 2 * (cap > 0 ? std::min(bytes, cap) : bytes);
}

// The receive buffer is bounded only while the download's disk is behind: a
// disk that falls behind bounds it, one that has caught up gives it its room
// back (the system sizes it to the link again where it can, else it gets a
// large fixed size), one that falls behind again bounds it again, and the
// download's end leaves it unbounded for the rest of the session; on a
// kernel whose set size stays fixed for good (before 5.14) as on this one.
TEST_F(SlowDiskHangTest, TheReceiveBoundLastsWhileTheDiskIsBehind)
{
    constexpr std::size_t kFrames = 12000; // about 40 MB
    constexpr std::size_t kPauseAt = kFrames / 2;
    constexpr std::size_t kQueueBytes = 4u << 20;
    for (const bool oldKernel : {false, true}) {
        SCOPED_TRACE(oldKernel ? "old kernel" : "this kernel");
        TcpSocket::PlayOldKernelForTesting(oldKernel);
        EndSession(client, sim);
        transfer.reset();
        host.Clear();
        const std::size_t downloadsBefore = host.Downloads().size();
        StartSession(
            BackupScratchRoot() / "receive_bound",
            [](SimTransfer& t) {
                t.Config().frames = kFrames;
                t.Config().holdAfter = kPauseAt;
                t.Config().keepFrames = false;
            },
            // Echoes come between the stream's stretches, as a recorder's do.
            [](NetTimings& t) { t.keepAlive = 100ms; });
        ASSERT_TRUE(client);
        client->SetBackupQueueBytes(kQueueBytes);
        auto memory = std::make_shared<CMemoryBackupFileSystem>();
        BackupSetOptions o = Options("room");
        o.fileSystem = memory;
        const auto expectBounded = [&] {
            EXPECT_TRUE(client->ReceiveBounded());
            EXPECT_LE(client->Socket()->ReceiveBufferSize(), SystemReceiveBuffer(kSessionReceiveBuffer));
            EXPECT_NE(client->Socket()->ReceiveBufferLock(), TcpSocket::BufferLock::Grows);
        };
        const auto expectRoom = [&] {
            ASSERT_TRUE(sessionrig::WaitUntil([&] { return !client->ReceiveBounded(); }, 30s));
            const TcpSocket::BufferLock lock = client->Socket()->ReceiveBufferLock();
            if (lock == TcpSocket::BufferLock::Unknown)
                EXPECT_GE(client->Socket()->ReceiveBufferSize(), SystemReceiveBuffer(kSessionReceiveRoom));
            else
                EXPECT_EQ(lock, TcpSocket::BufferLock::Grows);
        };

        // The disk stands still from the start: the queue fills. (Let go
        // at the end, also after a failed step.)
        memory->HoldWrites(true);
        const std::shared_ptr<void> letGo(nullptr, [memory](void*) { memory->HoldWrites(false); });
        ASSERT_TRUE(Start(SimTransfer::RangeBody(0x3, kStart, 0), o));
        const std::shared_ptr<CBackupQueue> queue = client->BackupQueue();
        ASSERT_TRUE(queue);
        ASSERT_TRUE(sessionrig::WaitUntil([&] { return queue->ProducerWaiting(); }, 30s));
        expectBounded();

        // The disk takes what was queued and keeps up with the rest of the
        // stream's first half.
        memory->HoldWrites(false);
        ASSERT_TRUE(transfer->WaitFramesSent(kPauseAt));
        ASSERT_NO_FATAL_FAILURE(expectRoom());

        // It stands still again for the second half.
        memory->HoldWrites(true);
        transfer->Release();
        ASSERT_TRUE(sessionrig::WaitUntil([&] { return queue->ProducerWaiting(); }, 30s));
        expectBounded();

        memory->HoldWrites(false);
        const DownloadSummary closed = WaitSummary(downloadsBefore + 1);
        EXPECT_EQ(closed.end, TransferEnd::Completed);
        EXPECT_EQ(closed.framesWritten, kFrames);
        // Nothing holds the session back any more: live view and later
        // downloads have the link's room.
        ASSERT_NO_FATAL_FAILURE(expectRoom());
    }
    TcpSocket::PlayOldKernelForTesting(false);
}

// The disk holds a finished download's writer while its session and the host
// that started it go (as at a quit that does not wait for a slow disk): the
// writer reports into what it holds, never into the host, and its end is
// still told there, whole.
TEST(BackupHostGone, AWriterFinishesAfterItsHostHasGone)
{
    const fs::path dir = BackupScratchRoot() / "backup_host_gone";
    fs::remove_all(dir);
    auto sim = std::make_unique<RecorderSim>();
    SimTransfer transfer(*sim);
    transfer.Config().frames = 60;
    ASSERT_TRUE(sim->Start());
    auto host = std::make_unique<TestHost>();
    std::shared_ptr<CNetClient> client;
    NetTimings timings = QuietTimings();
    timings.receiveLimit = 20s;
    ASSERT_TRUE(LogIn(client, *host, sim->Port(), timings));
    const auto reports = std::dynamic_pointer_cast<TestHostReports>(host->WriterReports());
    ASSERT_TRUE(reports);

    auto memory = std::make_shared<CMemoryBackupFileSystem>();
    memory->HoldWrites(true);
    const std::shared_ptr<void> unhold(nullptr, [memory](void*) { memory->HoldWrites(false); });
    BackupSetOptions o;
    o.folder = (dir / "Download").string();
    o.name = "gone";
    o.fileSystem = memory;
    std::array<std::uint8_t, 24> body{};
    const Bytes range = SimTransfer::RangeBody(0x3, 1199145600u, 0);
    std::copy(range.begin(), range.end(), body.begin());
    ASSERT_TRUE(client->StartBackup(100, o, body));
    // The whole stream is queued and the recorder has said it is complete.
    ASSERT_TRUE(transfer.WaitStreamEnd());
    // The session lets the transfer go before it hands the writer on: the
    // writer, held by the disk, is the drain's once both are seen.
    ASSERT_TRUE(sessionrig::WaitUntil(
        [&] { return !client->m_bTrans.load() && CDownloadDrain::Instance().Running() == 1; }, 60s))
        << "the disk still holds the writer";

    EndSession(client, sim);
    host.reset();
    memory->HoldWrites(false);
    ASSERT_TRUE(CDownloadDrain::Instance().WaitAll(60s));
    const std::vector<DownloadSummary> told = reports->Downloads();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].end, TransferEnd::Completed);
    EXPECT_EQ(told[0].setName, "gone");
    EXPECT_EQ(told[0].framesWritten, transfer.GoodFrames().size());
    backup_reader::Set set;
    ASSERT_TRUE(ReadStoredSet(*memory, (dir / "Download").string(), "gone", set));
    EXPECT_EQ(set.frames.size(), transfer.GoodFrames().size());
    fs::remove_all(dir);
}

} // namespace
