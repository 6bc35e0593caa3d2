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

#include <cstdlib>
#include <cstring>
#include <optional>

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
    // queue).
    Path(const Draw& d, k5sim::SimTransfer& transfer, std::size_t fragment, std::size_t holdBytes)
        : m_draw(d), m_transfer(transfer), m_fragment(fragment), m_nHold(holdBytes), m_intake(5s, 30s)
    {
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

    void Check() const
    {
        const Draw& d = m_draw;
        // What its writer was given, set by set.
        std::vector<std::vector<Bytes>> sets;
        BackupItem item;
        while (m_next.slot.queue->PopFor(item, 0ms) == CBackupQueue::PopResult::Item) {
            if (item.end)
                break;
            if (sets.empty() || item.newSet)
                sets.emplace_back();
            sets.back().emplace_back(item.Data(), item.Data() + item.Size());
        }
        const CHeldPictures::Tally tally = m_next.slot.account->held.Count();
        std::size_t written = 0;
        for (const auto& s : sets)
            written += s.size();
        Told told;
        told.complete = m_next.end == TransferEnd::Completed && written > 0 &&
                        m_next.slot.account->ofRange.load() > 0 && tally.unsure == 0 && tally.named == 0;
        told.mayHold = tally.unsure;
        told.holds = tally.named;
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

    void Start(Download& download, const Range& r)
    {
        download.range = DownloadRange{r.cameras, r.from, r.to};
        download.slot.queue = std::make_shared<CBackupQueue>(std::size_t(1) << 30);
        download.slot.account = std::make_shared<CDownloadAccount>(download.range, 4 * m_nHold);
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
            if (taken.queue)
                m_intake.Queued(slot, taken.picture, slot.queue->Push(std::move(taken.item)));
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
        if (m_intake.Answered(Slot()) == CTransferTail::Answer::EndsTail)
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
    const Recorded m_recorded{m_transfer};
    CTransferIntake m_intake;
    Clock::time_point m_now{};
    Download m_first, m_next;
    Download* m_running = nullptr;
    bool m_second = false;    // the next download was started
    std::vector<Bytes> m_own; // what the recorder sent of the next range
};

std::uint32_t EnvNumber(const char* name, std::uint32_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

// The whole path, some hundreds of draws: every set the next download's
// writer is given keeps its range, its cameras, each camera's time forward
// and its runs decodable; one told complete holds exactly its own stream,
// and none holds more of the last download than its end says.
TEST(RestDraws, EveryDrawOnTheJudgeKeepsTheSetsInvariants)
{
    k5sim::RecorderSim sim;
    k5sim::SimTransfer transfer(sim);
    const std::optional<std::uint32_t> only = std::getenv("K5_REST_SEED")
                                                  ? std::optional<std::uint32_t>(EnvNumber("K5_REST_SEED", 0))
                                                  : std::nullopt;
    const std::uint32_t draws = only ? 1 : EnvNumber("K5_REST_DRAWS", 300);
    std::uint32_t seed = only ? *only : 1;
    for (std::uint32_t made = 0; made < draws; ++seed) {
        Draw d;
        if (!MakeDraw(seed, 40, 180, transfer, d)) {
            if (only)
                break;
            continue;
        }
        ++made;
        // Whole frames, or frames in pieces (some shorter than a frame's
        // prefix and header); a hold of 24 MB, or of a few pictures.
        const std::size_t fragments[] = {65535, 300, 100};
        Path path(d, transfer, fragments[seed % 3], seed % 4 == 3 ? 8u << 10 : 24u << 20);
        ASSERT_NO_FATAL_FAILURE(path.Run()) << d.Describe();
        path.Check();
        if (HasFailure()) {
            ADD_FAILURE() << "rerun with K5_REST_SEED=" << seed;
            break;
        }
    }
}

} // namespace
