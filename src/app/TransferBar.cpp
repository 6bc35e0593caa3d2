#include "app/TransferBar.h"

#include "app/ResIds2.h"
#include "app/SkinMessageDlg.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/PromptDlg.h"
#include "ui/UiMessages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <climits>

namespace {

int ClampKB(unsigned kb)
{
    return kb > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(kb);
}

} // namespace

CTransferBarDlg::CTransferBarDlg(ITransferBarHost* pMainDlg, QWidget* pParent)
    // It never takes the keyboard: the window it floats over keeps it. A
    // window of its own that belongs to the window it stands over, told to
    // the window manager as a dialog: a tool window belongs to the program
    // as a whole, and a manager keeps one above the window it belongs to
    // only while that window is the program's first.
    : CSnappingBarDlg(pParent, Qt::Dialog | Qt::WindowDoesNotAcceptFocus), m_pMainDlg(pMainDlg)
{
    if (m_pMainDlg)
        m_wanted = m_pMainDlg->TransferBarPlace();
    m_btnStop.setParent(this);
    m_btnStop.SetDlgCtrlID(kIdStop);
    m_progress.setParent(this);
    m_progress.SetDlgCtrlID(kIdProgress);
    // Enter and Esc do nothing, Alt+F4 is swallowed: the skin's key rules.
    SetSkinKeyRules(true);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // What changes where it stands or what it stands over: the program's
    // windows and what they show (their pages, lists and controls) shown,
    // hidden, moved (qApp's events); what any program's windows do on the X
    // server changes only what it stands over and whether the client is on
    // the screen, never where it stands.
    qApp->installEventFilter(this);
    m_stackingWatch = std::make_unique<deskstack::CStackingWatch>(
        [this] { FollowSoon(/*place=*/false, /*restack=*/true); });
}

CTransferBarDlg::~CTransferBarDlg() = default;

bool CTransferBarDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBack = res.LoadBitmap(IDB_XFERBAR_BACK);
    m_progress.SetBackBitmap(IDB_XFERBAR_PROGRESS_BACK);
    m_progress.SetBarBitmap(IDB_XFERBAR_PROGRESS_FILL);
    m_progress.SetTextStyle(true, 0xFEFE);
    m_progress.setGeometry(20, 11, 280, m_progress.m_bmBack.height());
    m_btnStop.SetBitmap(IDB_XFERBAR_STOP);
    m_btnStop.setGeometry(320, 6, 28, 28);

    setFixedSize(kWidth, kHeight);
    // In the middle of the grid's area, or as near as it keeps clear there.
    Place();
    // Said before it is first shown, when a window manager reads it.
    winId();
    deskstack::TakesNoKeyboard(windowHandle());
    SetTransparent(this, kAlpha, m_bmpBack.isNull() ? QImage() : m_bmpBack.scaled(kWidth, kHeight));
    return true;
}

void CTransferBarDlg::Start(unsigned totalKB, std::shared_ptr<CBackupQueue> queue)
{
    Create();
    show();
    // Made while a window runs over the main window (the Backup pressed on
    // the search window): over that one at once.
    FollowSoon();
    // A transfer of 0 KByte has the range 0 ... 0; the bar shows 0 % and
    // closes normally.
    m_nTotalKB = totalKB;
    m_progress.SetRange(0, ClampKB(totalKB), true);
    SetProgress(0);
    m_queue = std::move(queue);
    if (m_queue) {
        // A look at two counters under the queue's own short lock: the
        // writer never holds it while it writes.
        constexpr int kWatchMs = 250;
        m_watch.start(kWatchMs, this);
        ShowWriterState();
    }
}

void CTransferBarDlg::Wait(const QString& name, std::function<void()> stop)
{
    Start(0);
    m_bWaitsForDrive = true;
    m_stopWaiting = std::move(stop);
    m_strName = name;
    m_strState = ResourceLibrary::Current().LoadResString(IDS_XFERBAR_WAITING_FOR_DRIVE);
    ShowLine();
}

void CTransferBarDlg::SetProgress(unsigned writtenKB)
{
    m_progress.SetPos(FillPos(m_nTotalKB, writtenKB));
    m_progress.m_strText = ProgressText(m_nTotalKB, writtenKB);
    m_progress.update();
    if (!m_strName.isEmpty() || m_bStreamWaits)
        ShowLine();
}

namespace {

// An amount as the bar says it: KB below a megabyte, else MB with a decimal.
QString Amount(unsigned kb)
{
    if (kb < 1024)
        return QStringLiteral("%1 KB").arg(kb);
    return QStringLiteral("%1 MB").arg(QString::number(static_cast<double>(kb) / 1024.0, 'f', 1));
}

} // namespace

QString CTransferBarDlg::ProgressText(unsigned totalKB, unsigned writtenKB)
{
    // Past the size the download was started with no percent of it is
    // true: the bar says how much came, and that it is more than that size.
    if (writtenKB > totalKB)
        return ResourceLibrary::Current()
            .LoadResString(IDS_XFERBAR_PAST_SIZE)
            .arg(Amount(writtenKB), Amount(totalKB));
    // A size of nothing measures nothing.
    if (totalKB == 0)
        return QStringLiteral("0.0 %");
    // Tenths of a percent, rounded, but 99.96 % is not the end.
    const std::uint64_t tenths =
        std::min<std::uint64_t>((std::uint64_t{writtenKB} * 2000 / totalKB + 1) / 2, 999);
    return QStringLiteral("%1.%2 %").arg(tenths / 10).arg(tenths % 10);
}

int CTransferBarDlg::FillPos(unsigned totalKB, unsigned writtenKB)
{
    const int upper = ClampKB(totalKB);
    const int pos = ClampKB(writtenKB);
    // One short of the end whatever came: a full bar reads as done.
    return pos < upper ? pos : std::max(upper - std::max(upper / 1000, 1), 0);
}

void CTransferBarDlg::ShowLine()
{
    // While the stream runs the percent stays: what is queued is no measure
    // of what the recorder still has to send.
    // The disk behind comes first: it holds the stream back whatever else
    // waits.
    QString what = m_strState;
    if (what.isEmpty() && m_bStreamWaits)
        what = ResourceLibrary::Current().LoadResString(IDS_XFERBAR_STREAM_WAITS).arg(m_progress.m_strText);
    if (m_strName.isEmpty()) {
        m_progress.SetStateText(what);
        return;
    }
    if (what.isEmpty())
        what = m_progress.m_strText;
    const QString format = ResourceLibrary::Current().LoadResString(IDS_XFERBAR_NAMED);
    // A long name gives way in its middle: what the bar says of the writer
    // stays whole. Some of the name stays too; should the line still not
    // fit the track, the track draws it smaller.
    const QFontMetrics metrics(m_progress.font());
    const int room = m_progress.TextRoom() - metrics.horizontalAdvance(format.arg(QString(), what));
    const int least = metrics.horizontalAdvance(QStringLiteral("MMMM%1").arg(QChar(0x2026)));
    const QString name = metrics.elidedText(m_strName, Qt::ElideMiddle, std::max(room, least));
    m_progress.SetStateText(format.arg(name, what));
}

QString CTransferBarDlg::WaitingText(std::uint64_t bytes)
{
    const double mb = static_cast<double>(bytes) / 1048576.0;
    return ResourceLibrary::Current()
        .LoadResString(IDS_XFERBAR_WAITING_FOR_DISK)
        .arg(QString::number(mb, 'f', 1));
}

void CTransferBarDlg::ShowWriterState()
{
    if (!m_queue)
        return;
    const bool closed = m_queue->Closed();
    const std::uint64_t left = m_queue->FrameBytes();
    // Behind while the stream runs: the percent with the state. What is left
    // in MB only once the stream has ended, when the queue holds the true
    // rest.
    m_bStreamWaits = !closed && m_queue->ProducerWaiting();
    // Ended with nothing queued: the writer closes the last set, which
    // waits for the disk to hold all of it (seconds on a memory stick).
    if (closed && left > 0)
        m_strState = WaitingText(left);
    else if (closed)
        m_strState = ResourceLibrary::Current().LoadResString(IDS_XFERBAR_CLOSING_SET);
    else if (m_queue->StreamHeld())
        m_strState = ResourceLibrary::Current().LoadResString(IDS_XFERBAR_WAITING_FOR_RECORDER);
    else
        m_strState.clear();
    // The name as asked until the writer has made the set (a used name then
    // gets its "-N", an empty one the time).
    m_strName = QString::fromStdString(m_queue->SetName());
    ShowLine();
    if (closed)
        m_btnStop.Enable(false);
}

void CTransferBarDlg::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_watch.timerId()) {
        ShowWriterState();
        return;
    }
    CSnappingBarDlg::timerEvent(e);
}

void CTransferBarDlg::OnStop()
{
    if (m_stopWaiting) {
        // Taken first: the drop closes this bar.
        const std::function<void()> stop = std::move(m_stopWaiting);
        m_stopWaiting = nullptr;
        m_btnStop.Enable(false);
        stop();
        return;
    }
    if (m_pMainDlg)
        m_pMainDlg->TransferStop();
    // The writer takes no more frames; what it still holds, the bar shows.
    if (m_queue && m_queue->Closed())
        m_btnStop.Enable(false);
    ShowWriterState();
}

LRESULT CTransferBarDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND && CommandId(wParam) == kIdStop && CommandCode(wParam) == BN_CLICKED) {
        OnStop();
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CTransferBarDlg::paintEvent(QPaintEvent*)
{
    if (m_bmpBack.isNull())
        return;
    QPainter p(this);
    p.drawImage(m_rcWindow, m_bmpBack); // stretched over the bar
}
