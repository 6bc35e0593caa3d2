#include "net/TransferIntake.h"

#include "platform/Trace.h"

#include <algorithm>
#include <utility>

CTransferIntake::Piece CTransferIntake::Fragment(Clock::time_point now, bool last, std::size_t length,
                                                 const Download& download)
{
    Piece piece;
    piece.kind = m_tail.Data(now);
    piece.last = last;
    // What came before on the wire was drained in the middle of a picture:
    // a reassembly begun now may be only the rest of that picture.
    const bool afterDrainedPart = std::exchange(m_bDrainedPart, false);
    const bool own = piece.kind == CTransferTail::Fragment::Stream && download.queue && download.account;
    if (!own) {
        // The tail of a stopped download: drained, never written into the
        // next one's set (whose request waits for the tail's end). So is
        // what comes while no stream is asked, also once the next download's
        // writer is made (its request has not gone out), and what comes with
        // no writer.
        piece.drained = true;
        m_bDrainedPart = !last;
        return piece;
    }
    if (m_bRestart.exchange(false)) {
        m_stream.Reset();
        m_guard = CRangeGuard(download.account->range);
    }
    if (m_stream.Length() == 0)
        m_bPartAfterDrain = afterDrainedPart;
    // The reassembly is bounded: a frame that outgrows it is drained whole.
    if (std::uint8_t* room = m_stream.Reserve(length)) {
        piece.into = room;
        piece.read = length;
    }
    return piece;
}

bool CTransferIntake::Take(const Piece& piece, const Download& download, BackupItem& item,
                           BackupPicture& picture)
{
    if (piece.drained) {
        if (piece.last)
            ++m_nUnwritten;
        m_stream.Reset();
        return false;
    }
    const std::shared_ptr<CDownloadAccount>& account = download.account;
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
        return false;

    const std::size_t keep = CheckBackupFrame(m_stream.Data(), m_stream.Length(), &picture);
    const bool partAfterDrain = std::exchange(m_bPartAfterDrain, false);
    if (keep == 0) {
        if (partAfterDrain) {
            // The rest of a picture whose beginning was drained (a stopped
            // stream's, cut in its middle): nothing of it is damaged, and
            // nothing of it is this download's.
            TRACE("RecvFn_TransOnData: the rest of a drained picture left out\n");
            ++m_nUnwritten;
        } else {
            TRACE("RecvFn_TransOnData: frame dropped\n");
            damaged();
        }
        m_stream.Reset();
        return false;
    }
    if (!m_guard.Passes(picture)) {
        TRACE("RecvFn_TransOnData: a picture outside the range asked left out\n");
        ++account->outside;
        ++m_nUnwritten;
        m_stream.Reset();
        return false;
    }
    item = TakeFrame(*download.queue, keep);
    return true;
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

void CTransferIntake::Queued(const Download& download, const BackupPicture& picture, bool queued)
{
    if (!queued) {
        ++m_nUnwritten;
        return;
    }
    ++m_nQueued;
    if (download.account->range.Holds(picture, 0))
        ++download.account->ofRange;
}

bool CTransferIntake::OwnEnd(Clock::time_point now)
{
    // Whatever was being joined ends with its stream.
    m_stream.Reset();
    m_bDrainedPart = false;
    m_bPartAfterDrain = false;
    return m_tail.OwnEnd(now);
}
