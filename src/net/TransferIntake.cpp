#include "net/TransferIntake.h"

#include "platform/Trace.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

bool CTransferIntake::Ask(Clock::time_point now, const DownloadRange& range)
{
    return m_tail.Ask(now, m_judge.Confusable(range));
}

bool CTransferIntake::Stop(Clock::time_point now, const CDownloadAccount* running)
{
    const bool cuts = m_tail.Stop(now);
    if (cuts && running != nullptr) {
        // Where it was cut: should its rest come after the next download's
        // request, that stream's pictures are judged against it.
        std::array<std::uint64_t, 16> stood{};
        std::uint16_t seen = 0;
        const bool exact = running->held.Stood(stood, seen);
        m_judge.Stopped(running->range, stood, seen, exact);
    }
    return cuts;
}

CTransferIntake::Piece CTransferIntake::Fragment(Clock::time_point now, bool last, std::size_t length,
                                                 const Download& download)
{
    Piece piece;
    piece.kind = m_tail.Data(now);
    piece.last = last;
    // What came before on the wire was drained in the middle of a picture:
    // a reassembly begun now may be only the rest of that picture.
    const bool afterDrainedPart = std::exchange(m_bDrainedPart, false);
    const bool noOnes =
        piece.kind == CTransferTail::Fragment::Tail || piece.kind == CTransferTail::Fragment::Nobody;
    if (!noOnes) {
        if (m_bRestart.exchange(false)) {
            m_stream.Reset();
            m_habits.NewStream();
            // Its stream may follow the rest of one stopped before it: its
            // pictures are judged against where that one stands.
            if (piece.kind == CTransferTail::Fragment::Judge && download.account)
                download.account->held.Judge(m_judge.Shape());
        }
        if (m_stream.Length() == 0)
            m_bPartAfterDrain = afterDrainedPart;
    }
    if (noOnes || !download.queue) {
        // The tail of a stopped download: drained, never written into the
        // next one's set (whose request waits for the tail's end). So is
        // what comes while no stream is asked, also once the next download's
        // writer is made (its request has not gone out), and what comes with
        // no writer. Its picture's first bytes say where that stream stands.
        piece.drained = true;
        m_bDrainedPart = !last;
        if (!afterDrainedPart) {
            m_nDrainedHead = 0;
            m_bDrainedStampTaken = false;
            m_bDrainedStamped = false;
        }
        piece.read = std::min(m_drainedHead.size() - m_nDrainedHead, length);
        piece.into = m_drainedHead.data() + m_nDrainedHead;
        return piece;
    }
    // The reassembly is bounded: a frame that outgrows it is drained whole.
    if (std::uint8_t* room = m_stream.Reserve(length)) {
        piece.into = room;
        piece.read = length;
    }
    return piece;
}

bool CTransferIntake::DrainedStamp(BackupPicture& picture)
{
    if (m_bDrainedStampTaken || m_nDrainedHead < m_drainedHead.size())
        return false;
    m_bDrainedStampTaken = true;
    m_bDrainedStamped = ReadBackupStamp(m_drainedHead.data(), m_nDrainedHead, m_drainedPicture);
    picture = m_drainedPicture;
    return m_bDrainedStamped;
}

void CTransferIntake::Drained(const Piece& piece)
{
    m_nDrainedHead += piece.read;
    if (piece.last)
        ++m_nUnwritten;
    m_stream.Reset();
    BackupPicture picture;
    if (DrainedStamp(picture)) {
        m_judge.RestSeen(picture);
        m_habits.See(picture);
    }
}

CTransferIntake::Taken CTransferIntake::Take(const Piece& piece, const Download& download)
{
    Taken taken;
    if (piece.drained) {
        Drained(piece);
        return taken;
    }
    const std::shared_ptr<CDownloadAccount>& account = download.account;
    const CHeldPictures::Write write = HeldWrite(taken.out);
    if (piece.kind == CTransferTail::Fragment::StreamAfterRest) {
        // The end message before this stream was the given-up rest's: what
        // was held back was that rest.
        account->held.RestOver(write);
    }
    const auto damaged = [&] {
        ++m_nDamaged;
        ++account->damaged;
    };
    if (piece.into != nullptr)
        m_stream.Commit(piece.read);
    const std::uint64_t oversize = m_stream.OversizeFrames();
    const bool whole = m_stream.EndFragment(piece.last);
    if (m_stream.OversizeFrames() != oversize)
        damaged();
    if (!whole)
        return taken;

    BackupPicture picture;
    const std::size_t keep = CheckBackupFrame(m_stream.Data(), m_stream.Length(), &picture);
    const bool partAfterDrain = std::exchange(m_bPartAfterDrain, false);
    if (keep == 0) {
        if (partAfterDrain) {
            // The rest of a picture whose beginning was drained (a stopped
            // stream's, cut in its middle): nothing of it is damaged, and
            // nothing of it is this download's. Its first bytes, where the
            // drained part did not hold them all, begin what came now.
            TRACE("RecvFn_TransOnData: the rest of a drained picture left out\n");
            const std::size_t more = std::min(m_drainedHead.size() - m_nDrainedHead, m_stream.Length());
            std::copy_n(m_stream.Data(), more,
                        m_drainedHead.begin() + static_cast<std::ptrdiff_t>(m_nDrainedHead));
            m_nDrainedHead += more;
            m_stream.Reset();
            ++m_nUnwritten;
            BackupPicture rest;
            if (DrainedStamp(rest))
                m_judge.RestSeen(rest);
            if (piece.kind == CTransferTail::Fragment::Judge)
                account->held.TakeRest(m_bDrainedStamped ? &m_drainedPicture : nullptr, write);
            return taken;
        }
        TRACE("RecvFn_TransOnData: frame dropped\n");
        m_stream.Reset();
        damaged();
        return taken;
    }
    if (account->held.NeedsSums()) {
        // The recorded picture's own bytes (its video and audio, after the
        // prefix and frame header a stream may fill in its own way): what
        // two streams bring alike of one picture.
        constexpr std::size_t kHead = BackupFormat::kPrefixSize + BackupFormat::kFrameHeadSize;
        const uLong sum = crc32(0L, m_stream.Data() + kHead, static_cast<uInt>(keep - kHead));
        picture.sum = static_cast<std::uint32_t>(sum) | 1u;
    }
    BackupItem own;
    const CHeldPictures::Way way = account->held.Take(
        picture, m_habits.Now(), [&] { return TakeFrame(*download.queue, keep); }, own, write);
    if (piece.kind == CTransferTail::Fragment::Judge) {
        // Until a picture shows the download's stream begun, an end message
        // may be the rest's.
        m_tail.Judged(!account->held.RestMayCome());
    }
    switch (way) {
    case CHeldPictures::Way::Held:
        // Kept in the hold, or past its room not kept: either way the
        // reassembly starts afresh.
        m_stream.Reset();
        break;
    case CHeldPictures::Way::LeftOut:
        TRACE("RecvFn_TransOnData: a picture not the download's left out\n");
        m_stream.Reset();
        ++m_nUnwritten;
        break;
    case CHeldPictures::Way::Write:
    case CHeldPictures::Way::NewSet:
        // The download's own, in its stream's order (those held back are
        // not: the rest's came between them).
        m_habits.See(picture);
        own.newSet = way == CHeldPictures::Way::NewSet;
        taken.out.push_back({std::move(own), picture, CHeldPictures::Fate::Own});
        break;
    }
    return taken;
}

BackupItem CTransferIntake::TakeFrame(CBackupQueue& queue, std::size_t keep)
{
    BackupItem item;
    if (keep * 2 < m_stream.Room()) {
        // A frame that fills less than half of the reassembly buffer is
        // copied out: handed over, it would hold the whole buffer in the
        // writer's queue, which would then hold that much less of the stream.
        item.bytes.assign(m_stream.Data(), m_stream.Data() + keep);
        m_stream.Reset();
    } else {
        // The reassembly buffer itself goes to the writer, and a buffer the
        // writer is done with takes its place: the frame is not copied.
        item.length = keep;
        std::size_t spareRoom = 0;
        std::unique_ptr<std::uint8_t[]> spare = queue.TakeSpare(spareRoom);
        item.block = m_stream.TakeBuffer(item.room, std::move(spare), spareRoom);
    }
    return item;
}

void CTransferIntake::Queued(const Download& download, const Out& out, bool queued)
{
    if (!queued) {
        ++m_nUnwritten;
        return;
    }
    ++m_nQueued;
    CDownloadAccount& account = *download.account;
    if (account.range.Holds(out.picture, 0))
        ++account.ofRange;
    if (out.fate == CHeldPictures::Fate::Own)
        account.ownStream = true;
}

CHeldPictures::Write CTransferIntake::HeldWrite(std::vector<Out>& out)
{
    return [this, &out](BackupItem&& item, const BackupPicture& picture, CHeldPictures::Fate fate) {
        // Left out: its bytes go with the item.
        if (fate == CHeldPictures::Fate::LeftOut)
            ++m_nUnwritten;
        else
            out.push_back({std::move(item), picture, fate});
    };
}

bool CTransferIntake::OwnEnd(Clock::time_point now)
{
    // Whatever was being joined ends with its stream.
    m_stream.Reset();
    m_bDrainedPart = false;
    m_bPartAfterDrain = false;
    return m_tail.OwnEnd(now);
}

CTransferTail::Answer CTransferIntake::Answered(const Download& download, std::vector<Out>& out)
{
    const CTransferTail::Answer answer = m_tail.Answered();
    if (answer == CTransferTail::Answer::EndsRest && download.account) {
        // The given-up rest came ahead of the running stream and is over:
        // what was held back was that rest.
        download.account->held.RestOver(HeldWrite(out));
    }
    return answer;
}

void CTransferIntake::Release(const Download& download, bool ownEnd)
{
    if (!download.account || !download.queue)
        return;
    std::vector<Out> out;
    download.account->held.Release(ownEnd && !download.account->endInferred.load(), m_habits.Now(),
                                   HeldWrite(out));
    for (Out& o : out) {
        const bool queued = download.queue->PushHeld(std::move(o.item));
        Queued(download, o, queued);
    }
}
