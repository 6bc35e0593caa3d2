#include "video/SaveImageThread.h"

#include "platform/AsideWork.h"
#include "platform/Paths.h"
#include "video/PictureBuffer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace {

// The caption: the picture's time in light cyan at the bottom.
constexpr COLORREF kCaptionColour = 0xFFFF00;
constexpr int kStillWidth = 800;
constexpr int kStillHeight = 600;

std::mutex g_hookLock;
std::function<void(int)> g_hook;

// Made once, by the GUI thread that makes every worker. Never destroyed: a
// font must not outlive the application object, which ends first.
const CStillCaptionFont& CaptionFont()
{
    static const CStillCaptionFont* font = new CStillCaptionFont(16, 400, "Tahoma");
    return *font;
}

} // namespace

void SetSaveWorkerHookForTesting(std::function<void(int channel)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = std::move(hook);
}

std::string StillFileName(const std::string& typed, int channel, int saveFormat, const std::tm& local)
{
    const std::string ext = StillExtension(saveFormat);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d", channel + 1);
    const std::string name = Paths::CleanFileName(typed);
    // Room is left for the "-N" a taken name gets (up to five digits), so
    // that the channel number always stays in the name.
    if (!name.empty())
        return CutUtf8(name, kStillMaxFileName - kStillSuffixRoom - ext.size() - std::string(suffix).size()) +
               suffix + ext;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d_00%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, channel + 1);
    return stamp + ext;
}

CSaveImageThread::CSaveImageThread(Job job)
    : m_job(std::move(job)), m_caption(CaptionFont().Render(m_job.timeText))
{
    m_thread = std::thread([this] { SaveLoop(); });
}

CSaveImageThread::~CSaveImageThread()
{
    DestroyWindow();
}

void CSaveImageThread::DestroyWindow()
{
    std::lock_guard<std::mutex> hold(m_joinLock);
    if (m_thread.joinable())
        m_thread.join();
}

void CSaveImageThread::SaveLoop()
{
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        hook = g_hook;
    }
    if (hook)
        hook(m_job.channel);
    std::tm local{};
    localtime_r(&m_job.now, &local);
    const std::string file = StillFileName(m_job.name, m_job.channel, m_job.saveFormat, local);
    const std::string stem =
        file.substr(0, file.size() - std::string(StillExtension(m_job.saveFormat)).size());
    m_strPath = m_job.folder + file;

    StillError result = kStillOk;
    if (!Paths::CreateFolders(m_job.folder)) {
        result = kStillNotCreatable;
    } else {
        CImageWriter::RemoveStaleTemporaries(m_job.folder, std::time(nullptr));
        // The kind follows the picture itself, not the grid's drawing path.
        const int kind =
            m_job.pictureFormat == PictureBuffer::kFormatYuv420 ? kStillKindYuv420 : kStillKindRgb24;
        CImageWriter writer;
        if (!writer.SaveImage(m_job.picture.data(), m_job.picture.size(), m_job.width, m_job.height, kind,
                              m_job.saveFormat, m_job.folder, kStillWidth, kStillHeight, m_caption, stem,
                              kCaptionColour))
            result = writer.Error() == kStillOk ? kStillWriteError : writer.Error();
        if (!writer.LastPath().empty())
            m_strPath = writer.LastPath();
    }
    m_job.picture.clear();
    m_job.picture.shrink_to_fit();
    m_nResult.store(result, std::memory_order_release);
    m_bDone.store(true, std::memory_order_release);
    CSaveImageDrain::Instance().NoteEnded();
}

namespace {

// A save worker as the service holds it.
class StillTask : public IAsideTask
{
public:
    explicit StillTask(std::shared_ptr<CSaveImageThread> worker) : m_worker(std::move(worker)) {}
    bool Ended() const override { return m_worker->IsDone(); }
    void Release() override
    {
        m_worker->DestroyWindow();
        // Nobody is left to tell it but the program's end.
        if (m_worker->HandedOver() && m_worker->Result() != kStillOk)
            CAsideWork::Instance().KeepEnd("still:" + m_worker->Path(),
                                           "clientk5: a still picture was not saved: " + m_worker->Path());
    }

private:
    const std::shared_ptr<CSaveImageThread> m_worker;
};

} // namespace

CSaveImageDrain& CSaveImageDrain::Instance()
{
    static CSaveImageDrain* drain = new CSaveImageDrain;
    return *drain;
}

std::shared_ptr<CSaveImageThread> CSaveImageDrain::Start(CSaveImageThread::Job job)
{
    auto worker = std::make_shared<CSaveImageThread>(std::move(job));
    CAsideWork::Instance().Adopt(AsideKind::Still, std::string(), std::make_shared<StillTask>(worker),
                                 worker->Began());
    return worker;
}

void CSaveImageDrain::Adopt(const std::shared_ptr<CSaveImageThread>& worker)
{
    if (!worker)
        return;
    worker->HandOver();
    // Done before the window read it (and perhaps given back already): its
    // end is kept now. One end per picture, however it is kept.
    if (worker->IsDone() && worker->Result() != kStillOk)
        CAsideWork::Instance().KeepEnd("still:" + worker->Path(),
                                       "clientk5: a still picture was not saved: " + worker->Path());
}

void CSaveImageDrain::NoteEnded()
{
    CAsideWork::Instance().NoteEnded();
}

std::size_t CSaveImageDrain::Running()
{
    return CAsideWork::Instance().Running(AsideKind::Still);
}

std::size_t CSaveImageDrain::Late()
{
    return CAsideWork::Instance().Late(AsideKind::Still);
}

std::size_t CSaveImageDrain::WaitAll(std::chrono::milliseconds limit)
{
    return CAsideWork::Instance().WaitAll(AsideKind::Still, limit);
}
