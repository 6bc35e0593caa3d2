#include "app/FinishDownloads.h"

#include "app/ResIds2.h"
#include "app/SkinMessageDlg.h"
#include "net/DownloadDrain.h"
#include "platform/ModalRun.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kLookMs = 250;

// How many downloads still write and what they hold in all; with nothing
// left queued, their last sets' close, which waits for the disk to make
// them durable.
QString LeftText(std::size_t downloads, std::uint64_t bytes)
{
    const ResourceLibrary& res = ResourceLibrary::Current();
    const QString mb = QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
    const QString count = QString::number(downloads);
    if (downloads > 1)
        return bytes > 0 ? res.LoadResString(IDS_FINISHING_DOWNLOADS).arg(count, mb)
                         : res.LoadResString(IDS_FINISHING_CLOSING_MANY).arg(count);
    return bytes > 0 ? res.LoadResString(IDS_FINISHING_DOWNLOAD).arg(mb)
                     : res.LoadResString(IDS_XFERBAR_CLOSING_SET);
}

QString LeftText(CDownloadDrain& drain)
{
    const std::size_t running = drain.Running();
    return LeftText(running, drain.BytesLeft());
}

// The box: one line that counts down, and one button, "Quit now".
class CFinishingBox : public CSkinMessageDlg
{
public:
    CFinishingBox(QWidget* parent, BYTE opacity) : CSkinMessageDlg(parent, opacity) {}

    bool OnInitDialog() override
    {
        CSkinMessageDlg::OnInitDialog();
        m_btnCancel.SetText(0, ResourceLibrary::Current().LoadResString(IDS_FINISHING_QUIT_NOW), true);
        auto* look = new QTimer(this);
        QObject::connect(look, &QTimer::timeout, this, [this] { Look(); });
        look->start(kLookMs);
        return true;
    }

private:
    void Look()
    {
        CDownloadDrain& drain = CDownloadDrain::Instance();
        if (drain.Running() == 0) {
            if (IsModalRunning())
                EndDialog(kNotifyBoxOk);
            return;
        }
        m_lblLine[0].SetText(LeftText(drain));
    }
};

// A signal's shutdown: no box, the events still read (a second signal).
FinishEnd WaitBounded(std::chrono::milliseconds bound, const std::function<bool()>& again)
{
    CDownloadDrain& drain = CDownloadDrain::Instance();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (drain.WaitAll(std::chrono::milliseconds(kLookMs)))
            return FinishEnd::Written;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kLookMs);
        if (again && again())
            return FinishEnd::QuitNow;
    }
    return drain.Running() == 0 ? FinishEnd::Written : FinishEnd::QuitNow;
}

} // namespace

FinishEnd FinishDownloads(QWidget* parent, const std::function<bool()>& signalled, std::chrono::milliseconds bound,
                          const std::function<bool()>& again)
{
    CDownloadDrain& drain = CDownloadDrain::Instance();
    if (drain.Running() == 0)
        return FinishEnd::Written;
    if (!signalled()) {
        MessageBoxContent content;
        content.lineCount = 1;
        content.text[0] = LeftText(drain);
        // Measured as every box's line is, so that it stands centred; room
        // for the widest line the count can turn into.
        static const QFont font = MakeSkinFont("Arial Bold", 9, 700);
        const QFontMetrics metrics(font);
        int widest = metrics.horizontalAdvance(content.text[0]);
        for (const QString& later : {LeftText(1, 0), LeftText(drain.Running(), 0)})
            widest = std::max(widest, metrics.horizontalAdvance(later));
        content.width[0] = NotifyLineWidth(widest, 1.0);
        content.buttonMode = NOTIFY_BUTTONS_CANCEL;
        auto* box = new CFinishingBox(parent, 255);
        box->SetContent(content);
        if (RunModal(box) == kNotifyBoxOk || drain.Running() == 0)
            return FinishEnd::Written;
        // The box also ends when a signal ends every loop: that is no choice
        // of the operator's, and the signal's own wait follows.
        if (!signalled())
            return FinishEnd::QuitNow;
    }
    return WaitBounded(bound, again);
}
