// A stopped download and the next one, the whole path from the wire's
// fragments to what the next download's writer is given, without a socket:
// the recorder's behaviour after the Stop, the recordings behind both
// streams and the next range drawn at random (RestDraws.h), some hundreds of
// draws (messages of whole pictures or of pieces, a hold of many pictures or
// of a few), each one's sets checked picture by picture. A failure prints its
// seed; K5_REST_SEED=<seed> runs that draw alone, K5_REST_DRAWS=<n> that many.
#include "RestDraws.h"

#include "net/TransferIntake.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace restdraws;
using Clock = CTransferIntake::Clock;

// One download as the session keeps it.
struct Download
{
    DownloadRange range;
    CTransferIntake::Download slot;
    bool asked = false; // its request went out
    bool ended = false;
    TransferEnd end = TransferEnd::Completed;
    bool ownEndCame = false; // its own end message came while it ran
};

class Path
{
public:
    // `fragment`: the bytes a message carries at most; `holdBytes`: what
    // the next download holds back at most (a quarter of its writer's
    // queue); `slow`: the next download's writer takes its queue slower than
    // the stream comes, and the queue holds four times the hold.
    Path(const Draw& d, k5sim::SimTransfer& transfer, std::size_t fragment, std::size_t holdBytes,
         bool slow = false)
        : m_draw(d), m_transfer(transfer), m_fragment(fragment), m_nHold(holdBytes), m_bSlow(slow),
          m_intake(5s, 30s)
    {
        EXPECT_TRUE(m_folder.isValid());
    }
    ~Path()
    {
        if (m_writer.joinable()) {
            m_next.slot.queue->Close(false);
            m_writer.join();
        }
    }

    // The draw, played out; false where a step the recorder cannot take came.
    void Run()
    {
        const Draw& d = m_draw;
        const std::vector<k5sim::CatalogueFrame> plan = PlanOf(m_transfer, d.first);
        const std::vector<int> place = k5sim::SimTransfer::PlaceInSecond(plan);
        // The first download, stopped after its first pictures.
        Start(m_first, d.first);
        ASSERT_TRUE(m_first.asked);
        for (std::size_t n = 0; n < d.cut; ++n)
            Deliver(m_transfer.MakeFrameAt(plan[n], n, place[n]), false);
        ASSERT_TRUE(m_intake.Stop(m_now, m_first.slot.account.get()));
        End(m_first, TransferEnd::Stopped);
        m_running = nullptr;

        // Its rest: up to its pause, the pause, on to where it stops.
        const bool streamsOn = d.after != After::AtOnce;
        std::size_t n = d.cut;
        const auto restUpTo = [&](std::uint32_t before) {
            while (n < plan.size() && (d.until == 0 || plan[n].time <= d.until) && plan[n].time < before) {
                Deliver(m_transfer.MakeFrameAt(plan[n], n, place[n]), true);
                ++n;
            }
        };
        if (streamsOn)
            restUpTo(d.pauseAt != 0 ? d.pauseAt : ~0u);
        bool answerHeld = false;
        if (d.after == After::AtOnce) {
            if (d.press == Press::DuringTail)
                answerHeld = true;
            else
                Answer();
        }
        if (d.press == Press::DuringTail)
            Press();
        if (answerHeld)
            Answer();
        if (streamsOn && d.pauseAt != 0) {
            for (auto passed = 0s; passed < d.pause; passed += 1s) {
                Tick();
                if (d.press == Press::DuringPause && !m_second && !m_intake.Tail().TailRuns())
                    Press();
            }
            if (d.press == Press::DuringPause && !m_second)
                Press();
            restUpTo(~0u);
        }
        if (streamsOn) {
            // Its end message where it ran to its end, and the stop's answer.
            if (n == plan.size() && (d.until == 0 || plan.back().time <= d.until))
                EndMessage();
            if (d.after == After::Late || d.after == After::ToItsEnd)
                Answer();
        }
        if (!m_second) {
            for (int i = 0; i < 6; ++i)
                Tick();
            Press();
        }
        // The recorder serves the next stream once asked.
        for (int i = 0; i < 120 && !m_next.asked && !m_next.ended; ++i)
            Tick();
        if (m_next.asked && !m_next.ended) {
            const std::vector<k5sim::CatalogueFrame> own = PlanOf(m_transfer, d.second);
            const std::vector<int> at = k5sim::SimTransfer::PlaceInSecond(own);
            for (std::size_t k = 0; k < own.size(); ++k) {
                Bytes frame = m_transfer.MakeFrameAt(own[k], k, at[k]);
                m_own.push_back(frame);
                Deliver(std::move(frame), false);
            }
            if (!m_next.ended)
                m_next.ownEndCame = true;
            EndMessage();
            for (int i = 0; i < 40 && !m_next.ended; ++i)
                Tick();
        }
        if (!m_next.ended)
            End(m_next, TransferEnd::Stopped);
    }

    void Check()
    {
        const Draw& d = m_draw;
        SCOPED_TRACE("hold " + std::to_string(m_nHold) + (m_bSlow ? ", slow writer" : ""));
        // What its writer was given, set by set.
        if (m_writer.joinable())
            m_writer.join();
        else
            Write(0ms);
        // The next download's hold is gone, and its file with it: nothing
        // of it is left in the folder.
        m_next.slot = {};
        EXPECT_TRUE(std::filesystem::is_empty(m_folder.path().toStdString())) << d.Describe();
        std::vector<std::vector<Bytes>> sets;
        for (const BackupItem& item : m_written) {
            if (sets.empty() || item.newSet)
                sets.emplace_back();
            sets.back().emplace_back(item.Data(), item.Data() + item.Size());
        }
        const CHeldPictures::Tally tally = m_tally;
        // What the client held never passed the writer's bound and the hold's.
        EXPECT_LE(m_nPeakHeld.load(), m_nQueueBytes + m_nHold) << d.Describe();
        std::size_t written = 0;
        for (const auto& s : sets)
            written += s.size();
        Told told;
        told.complete = m_next.end == TransferEnd::Completed && written > 0 && m_nOfRange > 0 &&
                        tally.unsure == 0 && tally.notKept == 0 && !m_bEndInferred;
        // The items said unsure are as many as the end counts.
        const auto unsure = static_cast<std::uint64_t>(
            std::count_if(m_written.begin(), m_written.end(), [](const BackupItem& i) { return i.unsure; }));
        EXPECT_EQ(unsure, tally.unsure) << d.Describe();
        told.mayHold = tally.unsure;
        told.notKept = tally.notKept;
        if (m_next.end == TransferEnd::Completed) {
            EXPECT_TRUE(m_next.ownEndCame || m_own.empty())
                << d.Describe() << ": ended before its own stream";
        }
        CheckSets(d, m_recorded, sets, m_own, m_next.ownEndCame && m_next.end == TransferEnd::Completed,
                  told);
    }

private:
    Download* Running() { return m_running; }
    CTransferIntake::Download Slot() { return m_running ? m_running->slot : CTransferIntake::Download{}; }

    // The next download's writer: what its queue holds, taken (waiting up
    // to `wait` for each) until it is closed and empty; a picture whose
    // bytes wait on the drive read back, as the writer reads it.
    void Write(std::chrono::milliseconds wait)
    {
        BackupItem item;
        while (m_next.slot.queue->PopFor(item, wait) == CBackupQueue::PopResult::Item) {
            if (m_bSlow && m_written.size() % 4 == 0)
                std::this_thread::sleep_for(50us); // a drive slower than the stream
            if (item.spill) {
                std::vector<std::uint8_t> back;
                int err = 0;
                EXPECT_NE(item.Load(back, err), nullptr) << "read back: " << err;
                item.spill.reset();
                item.bytes = std::move(back);
            }
            m_written.push_back(std::move(item));
        }
    }
    // What the client holds of the next download in memory: its hold and
    // its queue.
    void Sample()
    {
        if (!m_next.slot.account)
            return;
        const std::size_t held = m_next.slot.account->held.Bytes() + m_next.slot.queue->Memory();
        std::size_t peak = m_nPeakHeld.load();
        while (held > peak && !m_nPeakHeld.compare_exchange_weak(peak, held)) {
        }
    }
    void QueueAll(const CTransferIntake::Download& slot, std::vector<CTransferIntake::Out>& out)
    {
        for (CTransferIntake::Out& o : out) {
            // Within the writer's bound, as the session queues them.
            const bool queued = slot.queue->Push(std::move(o.item));
            m_intake.Queued(slot, o, queued);
            Sample();
        }
    }

    void Start(Download& download, const Range& r)
    {
        download.range = DownloadRange{r.cameras, r.from, r.to};
        // The first download's writer is never looked at: its queue takes
        // everything. The next one's holds four times its hold.
        const bool next = &download == &m_next;
        download.slot.queue = std::make_shared<CBackupQueue>(next ? m_nQueueBytes : std::size_t(1) << 30);
        download.slot.account = std::make_shared<CDownloadAccount>(download.range, 4 * m_nHold,
                                                                   next ? m_folder.path().toStdString() : "");
        if (next && m_bSlow)
            m_writer = std::thread([this] { Write(1h); });
        m_intake.NewDownload();
        m_running = &download;
        download.asked = m_intake.Ask(m_now, download.range);
    }
    void Press()
    {
        m_second = true;
        Start(m_next, m_draw.second);
    }
    // A request held for the stopped stream's tail goes out, where it may.
    void SendHeld()
    {
        if (m_running == &m_next && !m_next.asked && !m_next.ended)
            m_next.asked = m_intake.Ask(m_now, m_next.range);
    }
    void End(Download& download, TransferEnd why)
    {
        if (download.ended)
            return;
        download.ended = true;
        download.end = why;
        if (download.asked)
            m_intake.Stop(m_now, download.slot.account.get());
        m_intake.Release(download.slot, why == TransferEnd::Completed);
        download.slot.queue->Close(false);
        if (&download == &m_next) {
            m_tally = download.slot.account->held.Count();
            m_nOfRange = download.slot.account->ofRange.load();
            m_bEndInferred = download.slot.account->endInferred.load();
        }
        if (m_running == &download)
            m_running = nullptr;
    }
    void Deliver(Bytes frame, bool rest)
    {
        if (rest)
            frame[kRestMarkAt] = kRestMark;
        for (std::size_t at = 0; at < frame.size(); at += m_fragment) {
            const std::size_t len = std::min(m_fragment, frame.size() - at);
            const CTransferIntake::Download slot = Slot();
            const CTransferIntake::Piece piece =
                m_intake.Fragment(m_now, at + len == frame.size(), len, slot);
            if (piece.read > 0)
                std::memcpy(piece.into, frame.data() + at, piece.read);
            CTransferIntake::Taken taken = m_intake.Take(piece, slot);
            QueueAll(slot, taken.out);
            Sample();
        }
    }
    void EndMessage()
    {
        if (m_intake.OwnEnd(m_now)) {
            SendHeld();
            return;
        }
        if (m_running != nullptr)
            End(*m_running, TransferEnd::Completed);
    }
    void Answer()
    {
        std::vector<CTransferIntake::Out> out;
        const CTransferIntake::Download slot = Slot();
        const CTransferTail::Answer answer = m_intake.Answered(slot, out);
        QueueAll(slot, out);
        if (answer == CTransferTail::Answer::EndsTail)
            SendHeld();
    }
    void Tick()
    {
        m_now += 1s;
        switch (m_intake.EndIfQuiet(m_now)) {
        case CTransferTail::Quiet::TailEnded:
            SendHeld();
            break;
        case CTransferTail::Quiet::StreamEnded:
            if (m_running != nullptr)
                End(*m_running, TransferEnd::Completed);
            break;
        case CTransferTail::Quiet::NoStream:
            if (m_running != nullptr)
                End(*m_running, TransferEnd::NotServed);
            break;
        case CTransferTail::Quiet::No:
            break;
        }
    }

    const Draw& m_draw;
    k5sim::SimTransfer& m_transfer;
    const std::size_t m_fragment;
    const std::size_t m_nHold;
    const bool m_bSlow;
    // Behind a slow writer the queue's bound holds the stream back;
    // otherwise the whole stream fits.
    const std::size_t m_nQueueBytes = m_bSlow ? 4 * m_nHold : std::size_t(1) << 30;
    const Recorded m_recorded{m_transfer};
    CTransferIntake m_intake;
    Clock::time_point m_now{};
    Download m_first, m_next;
    Download* m_running = nullptr;
    bool m_second = false;             // the next download was started
    std::vector<Bytes> m_own;          // what the recorder sent of the next range
    std::vector<BackupItem> m_written; // what the next download's writer took
    std::thread m_writer;
    std::atomic<std::size_t> m_nPeakHeld{0};
    // Where the next download's sets would go: its hold's file lies there.
    QTemporaryDir m_folder;
    // What the next download's account said at its end.
    CHeldPictures::Tally m_tally;
    std::uint64_t m_nOfRange = 0;
    bool m_bEndInferred = false;
};

std::uint32_t EnvNumber(const char* name, std::uint32_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

// Draws from seed 1 on, `byDefault` of them (`drawsVar` sets how many;
// `seedVar` runs that one seed alone), each made by `make` and played on the
// path `pathOf` chooses; the first failure names its seed.
void RunDraws(
    const char* seedVar, const char* drawsVar, std::uint32_t byDefault,
    const std::function<bool(std::uint32_t, k5sim::SimTransfer&, Draw&)>& make,
    const std::function<std::unique_ptr<Path>(std::uint32_t, const Draw&, k5sim::SimTransfer&)>& pathOf)
{
    k5sim::RecorderSim sim;
    k5sim::SimTransfer transfer(sim);
    const std::optional<std::uint32_t> only =
        std::getenv(seedVar) ? std::optional<std::uint32_t>(EnvNumber(seedVar, 0)) : std::nullopt;
    const std::uint32_t draws = only ? 1 : EnvNumber(drawsVar, byDefault);
    std::uint32_t seed = only ? *only : 1;
    for (std::uint32_t made = 0; made < draws; ++seed) {
        Draw d;
        if (!make(seed, transfer, d)) {
            if (only)
                break;
            continue;
        }
        ++made;
        const std::unique_ptr<Path> path = pathOf(seed, d, transfer);
        ASSERT_NO_FATAL_FAILURE(path->Run()) << d.Describe();
        path->Check();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "rerun with " << seedVar << "=" << seed;
            break;
        }
    }
}

// The whole path, some hundreds of draws: every set the next download's
// writer is given keeps its range, its cameras, each camera's time forward
// and its runs decodable; one told complete holds exactly its own stream,
// and none holds more of the last download than its end says. The hold's
// room is drawn too (from a few pictures to more than a stopped stream's
// rest), and some draws run behind a writer slower than the stream.
TEST(RestDraws, EveryDrawOnTheJudgeKeepsTheSetsInvariants)
{
    RunDraws(
        "K5_REST_SEED", "K5_REST_DRAWS", 300,
        [](std::uint32_t seed, k5sim::SimTransfer& transfer, Draw& d) {
            return MakeDraw(seed, 40, 180, transfer, d);
        },
        [](std::uint32_t seed, const Draw& d, k5sim::SimTransfer& transfer) {
            // Whole frames, or frames in pieces (some shorter than a frame's
            // prefix and header); a hold of a few pictures up to 24 MB.
            std::mt19937 rng(seed * 7919u);
            const std::size_t fragments[] = {65535, 300, 100};
            const std::size_t holds[] = {2u << 10, 8u << 10, 64u << 10, 24u << 20};
            const std::size_t hold = holds[std::uniform_int_distribution<int>(0, 3)(rng)];
            const bool slow = hold < (1u << 20) && std::uniform_int_distribution<int>(0, 4)(rng) == 0;
            return std::make_unique<Path>(d, transfer, fragments[seed % 3], hold, slow);
        });
}

// At real counts and rates: sixteen cameras at 25 pictures a second (small
// pictures), the hold far smaller than the stopped stream's rest, some
// draws behind a slow writer with what the client holds sampled.
TEST(RestDraws, SixteenCamerasAtFullRateWithAHoldSmallerThanTheRest)
{
    RunDraws(
        "K5_REST_BIG_SEED", "K5_REST_BIG_DRAWS", 6,
        [](std::uint32_t seed, k5sim::SimTransfer& transfer, Draw& d) {
            return MakeDraw(seed, 2, 6, transfer, d, true);
        },
        [](std::uint32_t seed, const Draw& d, k5sim::SimTransfer& transfer) {
            // 64 KB: about 130 of its pictures, a third of a second of the
            // stream.
            return std::make_unique<Path>(d, transfer, 65535, 64u << 10, seed % 2 == 0);
        });
}

} // namespace
