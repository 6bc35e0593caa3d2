/*
 * Puts each download writer handed here into the shared CAsideWork service as a task of the
 * Download kind, and answers every count, wait and summary by asking that service about its
 * Download tasks. FinishingTask adapts a writer to the service's task interface: it has ended once
 * the writer reports Finished, releasing it stops the writer, and it reports the writer's queued
 * bytes.
 */
#include "net/DownloadDrain.h"

#include "platform/AsideWork.h"

namespace {

// A finishing writer as the service holds it: joined once it has ended.
class FinishingTask : public IAsideTask
{
public:
    explicit FinishingTask(std::unique_ptr<IFinishingWriter> writer) : m_writer(std::move(writer)) {}
    bool Ended() const override { return m_writer->Finished(); }
    void Release() override { m_writer->Stop(); }
    std::uint64_t BytesLeft() const override { return m_writer->BytesLeft(); }
    const IFinishingWriter& Writer() const { return *m_writer; }

private:
    const std::unique_ptr<IFinishingWriter> m_writer;
};

} // namespace

CDownloadDrain& CDownloadDrain::Instance()
{
    // Allocated once and never deleted, and the destructor is deleted, so the drain is never
    // destroyed, not even by static destruction at exit.
    static CDownloadDrain* drain = new CDownloadDrain;
    return *drain;
}

void CDownloadDrain::Adopt(std::unique_ptr<IFinishingWriter> writer)
{
    // A null writer adds no task but still joins the writers that have ended.
    if (!writer) {
        CAsideWork::Instance().Reap();
        return;
    }
    CAsideWork::Instance().Adopt(AsideKind::Download, std::string(),
                                 std::make_shared<FinishingTask>(std::move(writer)));
}

void CDownloadDrain::NoteEnded()
{
    CAsideWork::Instance().NoteEnded();
}

void CDownloadDrain::Reap()
{
    CAsideWork::Instance().Reap();
}

std::size_t CDownloadDrain::Running()
{
    return CAsideWork::Instance().Running(AsideKind::Download);
}

std::uint64_t CDownloadDrain::BytesLeft()
{
    return CAsideWork::Instance().BytesLeft(AsideKind::Download);
}

bool CDownloadDrain::WaitAll(std::chrono::milliseconds limit)
{
    return CAsideWork::Instance().WaitAll(AsideKind::Download, limit) == 0;
}

std::vector<DownloadSummary> CDownloadDrain::Unfinished()
{
    std::vector<DownloadSummary> left;
    CAsideWork::Instance().Visit(AsideKind::Download, [&left](const IAsideTask& task) {
        DownloadSummary summary;
        // Download tasks that are not a FinishingTask are skipped.
        const auto* finishing = dynamic_cast<const FinishingTask*>(&task);
        if (finishing && finishing->Writer().Unfinished(summary))
            left.push_back(std::move(summary));
    });
    return left;
}
