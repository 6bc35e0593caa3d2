/*
 * The firmware upgrade window: it loads the rows from the Upgrade folder scan, lays out five rows
 * of check box, name, progress bar and status, and turns clicks and the recorder's WM_FW_...
 * answers into calls on CFirmwareSession, whose returned Action Apply carries out. A request goes
 * out on the connection; an upload runs on its own thread, which shares only the atomic m_bStop
 * with the window and posts WM_FW_PROGRESS and WM_FW_UPLOAD_END back. Two timers bound the wait
 * for each owed answer and refresh the countdown shown while an earlier row's step is still owed.
 * ScanUpgradeFolder is to come before OnInitDialog, which reads the session's enabled rows.
 */
#include "net/FirmwareUpgradeDlg.h"

#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "net/ResIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "platform/Trace.h"
#include "ui/UiMessages.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Names by row (0..4), used only when the recorder's hello gives no name of its own for that row's
// component type.
constexpr int kRowNames[kFirmwareRows] = {IDS_FW_NAME_BOOT, IDS_FW_NAME_TYPE3, IDS_FW_NAME_TYPE4,
                                          IDS_FW_NAME_TYPE5, IDS_FW_NAME_TYPE6};
// Posted to the main window by OnClose, with kRebootOffer, once at least one row has been written.
constexpr UINT kWmNotifyEvent = WM_USER + 20006;
constexpr LPARAM kRebootOffer = 0x80005; // NOTIFY_FW_UPGRADE, sub-code 5
// Runs while a row waits for the recorder: its end gives that wait up.
constexpr UINT kNoAnswerTimer = 1, kTurnTimer = 2;
// The status line: x 19..361, y 155..177, so 342 by 22 pixels; ShowState and WatchTurn repaint
// only this area.
const QRect kStatusRect(19, 155, 361 - 19, 177 - 155);
// What of a row's name shows before the row's progress bar.
constexpr int kNameRoom = 94 - 38 - 2;

} // namespace

CFirmwareUpgradeDlg::CFirmwareUpgradeDlg(QWidget* pMainDlg, std::weak_ptr<CNetClient> connection,
                                         BYTE nOpacity, std::string upgradeFolder)
    : Dialog(pMainDlg, Qt::Dialog | Qt::FramelessWindowHint), m_btnStart(this), m_btnStop(this),
      m_btnClose(this), m_connection(std::move(connection)), m_nOpacity(nOpacity),
      m_strFolder(std::move(upgradeFolder))
{
    m_btnStart.SetDlgCtrlID(kIdStart);
    m_btnStop.SetDlgCtrlID(kIdStop);
    m_btnClose.SetDlgCtrlID(kIdClose);
    // The template has six rows; the sixth is hidden in OnInitDialog, and every other loop stops
    // at kFirmwareRows.
    for (int i = 0; i < 6; ++i) {
        m_chkRow[i].setParent(this);
        m_chkRow[i].SetDlgCtrlID(kIdCheckFirst + i);
        m_lblName[i].setParent(this);
        m_lblName[i].SetDlgCtrlID(kIdNameFirst + i);
        m_prgRow[i].setParent(this);
        m_prgRow[i].SetDlgCtrlID(kIdProgressFirst + i);
        m_lblStatus[i].setParent(this);
        m_lblStatus[i].SetDlgCtrlID(kIdStatusFirst + i);
    }
    SetSkinKeyRules(true);
    SetDragFromBackground(true);
}

// JoinUpload sets the stop flag before joining, so a running upload ends at its next check instead
// of sending the rest of the image.
CFirmwareUpgradeDlg::~CFirmwareUpgradeDlg()
{
    TellRowUnderWay(false);
    JoinUpload();
}

void CFirmwareUpgradeDlg::TellRowUnderWay(bool underWay)
{
    // With the connection gone there is nobody to tell, and nothing happens.
    if (auto conn = m_connection.lock())
        conn->SetFirmwareRowUnderWay(underWay);
}

int CFirmwareUpgradeDlg::ScanUpgradeFolder()
{
    // The hello stays value-initialised when the connection has gone; the scan then compares
    // against that.
    HelloRecord hello{};
    if (auto conn = m_connection.lock())
        hello = conn->Hello();
    // Returns the number of images accepted; the session copies the first kFirmwareRows records
    // and ticks the rows that got one.
    const int count = ScanFirmwareFolder(m_strFolder, hello, m_arrComponent);
    m_session.Init(m_arrComponent);
    return count;
}

bool CFirmwareUpgradeDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const ResourceLibrary& res = ResourceLibrary::Current();
    m_bmpBack = res.LoadBitmap(IDB_FW_BACK);
    m_bmpStatus = res.LoadBitmap(IDB_FW_STATUS_LINE);
    SetupCaptionButton(m_btnStart, IDB_FW_BUTTON, res.LoadResString(IDS_FW_START), kPromptButtonText);
    SetupCaptionButton(m_btnStop, IDB_FW_BUTTON, res.LoadResString(IDS_FW_STOP), kPromptButtonText);
    SetupCaptionButton(m_btnClose, IDB_FW_BUTTON, res.LoadResString(IDS_FW_CLOSE), kPromptButtonText);
    m_btnStart.setGeometry(220, 187, 86, 27);
    m_btnStop.setGeometry(220, 187, 86, 27);
    m_btnClose.setGeometry(306, 187, 86, 27);
    HelloRecord hello{};
    if (auto conn = m_connection.lock())
        hello = conn->Hello();
    for (int i = 0; i < 6; ++i) {
        // Rows are 23 pixels apart: y is 19, 42, 65, 88, 111 and 134.
        const int y = 19 + 23 * i;
        m_chkRow[i].SetBitmaps(IDB_FW_CHECK_OFF, IDB_FW_CHECK_ON, IDB_FW_CHECK_OFF, IDB_FW_CHECK_OFF,
                               IDB_FW_CHECK_OFF, IDB_FW_CHECK_MASK, 0, 0, 0);
        m_chkRow[i].move(18, y - 1);
        for (CSkinLabel* label : {&m_lblName[i], &m_lblStatus[i]}) {
            label->SetBitmap(0, IDB_FW_LABEL);
            label->SetStyle(0x783C3C, 0x783C3C, 0, 0, true, 9, "Arial Bold");
        }
        m_lblName[i].setGeometry(38, y, 78, 14);
        m_lblStatus[i].setGeometry(243, y, 132, 14);
        m_prgRow[i].SetBackBitmap(IDB_FW_PROGRESS_BACK);
        m_prgRow[i].SetBarBitmap(IDB_FW_PROGRESS_BAR);
        // The bar's height follows its background bitmap, so the skin decides it.
        m_prgRow[i].setGeometry(94, y, 140, m_prgRow[i].m_bmBack.height());
        m_prgRow[i].SetRange(0, 100, true);
        m_prgRow[i].SetPos(0);
        m_prgRow[i].SetTextStyle(false, 0x783C3C);
        if (i < kFirmwareRows) {
            // The recorder's name for the component where it gives one: the
            // name its images carry, so an image lands on the row that says so.
            const char* own = hello.FirmName[GetIdxToType(i)];
            // strnlen caps the read at 32 bytes, so a name with no terminating zero is still
            // bounded.
            const std::string name = FirmwareComponentName(std::string_view(own, strnlen(own, 32)),
                                                           res.LoadResString(kRowNames[i]).toStdString());
            m_strRowName[i] = name;
            // Only kNameRoom (54) pixels are left before the progress bar at x 94; a longer name
            // ends in an ellipsis, while m_strRowName keeps it whole for UploadCut.
            m_lblName[i].SetText(QFontMetrics(m_lblName[i].m_font)
                                     .elidedText(QString::fromLatin1(name), Qt::ElideRight, kNameRoom));
            // Only rows the scan enabled show their percentage text.
            if (m_session.CheckEnabled(i))
                m_prgRow[i].SetTextStyle(true, 0x783C3C);
        } else {
            // The template's sixth row is never used.
            m_chkRow[i].hide();
            m_lblName[i].hide();
            m_prgRow[i].hide();
            m_lblStatus[i].hide();
        }
    }
    setFixedSize(kWidth, kHeight);
    if (QWidget* parent = parentWidget())
        move(parent->window()->frameGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    SetTransparent(this, m_nOpacity, m_bmpBack.isNull() ? QImage() : m_bmpBack);
    ShowState();
    return true;
}

// Each out-parameter may be null and is then skipped. The size is rounded up to whole KB, so 1025
// bytes give 2; if the file cannot be measured, kb is 0.
bool CFirmwareUpgradeDlg::UploadCut(std::string* component, int* percent, std::int64_t* kb) const
{
    const int row = m_session.CutRow();
    // -1 from CutRow means OnClosedUnder found no row in progress.
    if (row < 0 || row >= kFirmwareRows)
        return false;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(m_session.Record(row).path, error);
    if (component)
        *component = m_strRowName[row];
    if (percent)
        *percent = m_session.Progress(row);
    if (kb)
        *kb = error ? 0 : static_cast<std::int64_t>((bytes + 1023) / 1024);
    return true;
}

// Copies the session's state onto the widgets; the session itself never touches a widget.
void CFirmwareUpgradeDlg::ShowState()
{
    const ResourceLibrary& res = ResourceLibrary::Current();
    for (int i = 0; i < kFirmwareRows; ++i) {
        m_chkRow[i].SetCheck(m_session.Ticked(i) ? 1 : 0);
        m_chkRow[i].setEnabled(m_session.CheckEnabled(i));
        const int text = m_session.StatusText(i);
        QString status = text != 0 ? res.LoadResString(text) : QString();
        // Only this text has a "%1", filled with the refusal's reason the session kept for the
        // row.
        if (text == IDS_FW_STATUS_NACK_OTHER)
            status = status.arg(m_session.StatusReason(i));
        m_lblStatus[i].SetText(status);
        m_prgRow[i].SetPos(m_session.Progress(i));
    }
    m_btnStart.Show(m_session.StartShown());
    m_btnStart.Enable(m_session.StartEnabled());
    m_btnStop.Show(m_session.StopShown());
    m_btnStop.Enable(m_session.StopEnabled());
    m_btnClose.Enable(m_session.CloseEnabled());
    update(kStatusRect);
}

void CFirmwareUpgradeDlg::SendRequest()
{
    const FirmwareComponentRecord& rec = m_session.Record(m_session.Current());
    TRACE("Send... FW_UPDATE_REQ...\n");
    bool sent = false;
    if (auto conn = m_connection.lock())
        sent = conn->Send(FW_UPDATE_REQ, rec.request.data(), rec.request.size());
    // A failed send is only traced; the session's state is not changed here.
    if (!sent)
        TRACE("FW_UPDATE_REQ not sent\n");
    // A row waits its turn while an earlier row's step is owed: the status
    // line counts down.
    WatchTurn();
}

QString CFirmwareUpgradeDlg::TurnLine() const
{
    const std::optional<int> seconds = TurnSeconds();
    return seconds ? ResourceLibrary::Current().LoadResString(IDS_RECORDER_EARLIER_OWED).arg(*seconds)
                   : QString();
}

// Empty when the connection has gone or no row awaits the recorder; otherwise whatever count the
// connection gives for the FwReply step, which may itself be empty.
std::optional<int> CFirmwareUpgradeDlg::TurnSeconds() const
{
    const auto conn = m_connection.lock();
    return conn && m_session.AwaitsRecorder() ? conn->SecondsWaiting(COwedAnswers::FwReply) : std::nullopt;
}

void CFirmwareUpgradeDlg::WatchTurn()
{
    // The one-second timer keeps firing while a count exists, and each tick repaints the status
    // line with the new number.
    if (TurnSeconds())
        SetTimer(kTurnTimer, 1000);
    else
        KillTimer(kTurnTimer);
    update(kStatusRect);
}

void CFirmwareUpgradeDlg::StartUpload()
{
    // Any earlier thread must be joined before m_upload is assigned again, since assigning over a
    // joinable std::thread terminates the program.
    JoinUpload();
    const int row = m_session.Current();
    const std::string path = m_session.Record(row).path;
    const WndHandle self = Handle();
    // The receipt the image is owed is placed against the row's request.
    const COwedAnswers::Asked receipt = StepOf(row);
    // Reset only after JoinUpload, which sets the flag; the other order would stop the new upload
    // before its first chunk.
    m_bStop = false;
    // The thread holds only a weak handle on the connection and posts what it
    // has to say: it never touches a widget and never waits for this window.
    m_upload = std::thread([this, row, path, self, receipt, weak = m_connection] {
        FwUploadIo io;
        io.send = [weak, receipt](const std::uint8_t* bytes, std::size_t n, bool last) {
            auto conn = weak.lock();
            if (!conn)
                return false;
            const std::shared_ptr<TcpSocket> socket = conn->Socket();
            if (!socket)
                return false;
            // The length fits 16 bits because chunks are at most kFirmwareChunk (8000) bytes.
            const WireHeader h =
                WireHeader::Make(FW_DATA, static_cast<std::uint16_t>(n), 0, last ? kFlagLastFragment : 0);
            const auto write = [&] { return SendPacket(*socket, h, bytes, n); };
            // With the image's last bytes the recorder owes its receipt:
            // owed on the line and written as one step.
            if (last) {
                COwedAnswers& owed = conn->OwedAnswers();
                const COwedAnswers::Asking asking =
                    owed.Ask(COwedAnswers::FwReceipt, receipt, conn->AnswerNow(), write);
                // The image's end never waits: the row's own question is on
                // its line, unless the session has begun anew since.
                if (asking.waits)
                    owed.Abandon(COwedAnswers::FwReceipt);
                return asking.wait != 0 && !asking.waits;
            }
            return write();
        };
        io.progress = [self, row](int percent) {
            PostMessage(self, WM_FW_PROGRESS, static_cast<WPARAM>(row), static_cast<LPARAM>(percent));
        };
        // UploadFirmwareFile polls m_bStop between chunks; Apply's StopUpload and JoinUpload set
        // it.
        const FwUploadResult result = UploadFirmwareFile(path, io, m_bStop);
        // Always posted, whatever the result, so the window joins the thread and the session
        // learns how the upload ended.
        PostMessage(self, WM_FW_UPLOAD_END, static_cast<WPARAM>(result), 0);
    });
}

COwedAnswers::Asked CFirmwareUpgradeDlg::StepOf(int row) const
{
    const FirmwareComponentRecord& rec = m_session.Record(row);
    // The question is identified by the exact request bytes and tagged with this window's id, so
    // an answer is matched to this row's request and no other's.
    COwedAnswers::Asked asked = COwedAnswers::AskedBy(FW_UPDATE_REQ, rec.request.data(), rec.request.size());
    asked.tag = Handle().Id();
    return asked;
}

void CFirmwareUpgradeDlg::JoinUpload()
{
    m_bStop = true;
    // Blocks the GUI thread until the upload thread returns.
    if (m_upload.joinable())
        m_upload.join();
}

void CFirmwareUpgradeDlg::Apply(CFirmwareSession::Action action)
{
    switch (action) {
    case CFirmwareSession::Action::SendRequest:
        SendRequest();
        break;
    case CFirmwareSession::Action::StartUpload:
        StartUpload();
        break;
    case CFirmwareSession::Action::StopUpload:
        // The end comes as WM_FW_UPLOAD_END; the window does not wait for it.
        m_bStop = true;
        break;
    case CFirmwareSession::Action::None:
        break;
    }
    // Runs after every action, None included, so widgets, the connection's under-way flag and the
    // no-answer timer always follow the session.
    ShowState();
    // The session waits past its own silence limit only for a write this
    // window still waits for.
    TellRowUnderWay(m_session.RowUnderWay());
    // Each step the recorder owes an answer for has its own bound, counted
    // from the step's start; its write to the flash may take minutes.
    if (m_session.AwaitsRecorder()) {
        // Mode 3 is the flash write (the status line shows the writing text for it), which gets
        // the longer bound.
        const bool writing = m_session.StatusMode() == 3;
        const auto conn = m_connection.lock();
        const std::chrono::milliseconds bound = conn ? conn->AnswerBound(writing) : NetTimings().answerLimit;
        SetTimer(kNoAnswerTimer,
                 static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(bound.count(), 1, INT32_MAX)));
    } else {
        KillTimer(kNoAnswerTimer);
    }
}

void CFirmwareUpgradeDlg::OnTimer(UINT id)
{
    if (id == kTurnTimer) {
        WatchTurn();
        return;
    }
    if (id != kNoAnswerTimer) {
        Dialog::OnTimer(id);
        return;
    }
    // The timer is one-shot: it is killed at once and set again only when the step is not yet due.
    KillTimer(kNoAnswerTimer);
    if (auto conn = m_connection.lock(); conn && m_session.AwaitsRecorder()) {
        COwedAnswers::Clock::duration left = conn->AnswerBound();
        switch (conn->OwedAnswers().GiveUp(m_session.AwaitedStep(), conn->AnswerNow(), &left)) {
        case COwedAnswers::WaitEnd::NotDue: {
            // Rounded up so the timer never fires early: 1.2 ms left gives 2 ms.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            SetTimer(kNoAnswerTimer,
                     static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(ms, 1, INT32_MAX)));
            return;
        }
        case COwedAnswers::WaitEnd::NotAwaited:
            // The session has placed the step's answer just now: it is on its way here.
            return;
        case COwedAnswers::WaitEnd::GivenUp:
            break;
        }
    }
    // Also reached when the connection has gone or the session no longer awaits anything;
    // OnNoAnswer is applied in those cases too.
    Apply(m_session.OnNoAnswer());
}

void CFirmwareUpgradeDlg::OnClose()
{
    if (m_session.OnClose() && m_hMain)
        PostMessage(m_hMain, kWmNotifyEvent, Handle().Id(), kRebootOffer);
    // Closes through WM_CLOSE rather than directly, so its handler marks a row cut before the
    // window goes.
    PostMessage(Handle(), WM_CLOSE, 0, 0);
}

LRESULT CFirmwareUpgradeDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (CommandCode(wParam) == BN_CLICKED) {
            const int id = CommandId(wParam);
            if (id == kIdStart) {
                Apply(m_session.OnStart());
                return 0;
            }
            if (id == kIdStop) {
                // Read before OnStop, which changes both.
                const bool uploading = m_session.UploadRunning();
                const int row = m_session.Current();
                Apply(m_session.OnStop());
                // The recorder holds part of the row's image: what it says
                // of it is the row's, and the rows go on by it.
                if (auto conn = m_connection.lock(); conn && uploading)
                    conn->OwedAnswers().Ask(COwedAnswers::FwReceipt, StepOf(row), conn->AnswerNow(), {});
                return 0;
            }
            if (id == kIdClose) {
                OnClose();
                return 0;
            }
            if (id >= kIdCheckFirst && id < kIdCheckFirst + kFirmwareRows) {
                // The row is the control id's offset from kIdCheckFirst.
                m_session.SetTicked(id - kIdCheckFirst, m_chkRow[id - kIdCheckFirst].GetCheck() != 0);
                ShowState();
                return 0;
            }
        }
        break;
    case WM_FW_UPDATE_ACK:
    case WM_FW_UPDATE_NACK:
    case WM_FW_DATA_RX_DONE:
    case WM_FW_DATA_RX_FAIL:
    case WM_FW_UPDATE_DONE:
    case WM_FW_UPDATE_FAIL:
        // A late answer carries its row as an offset: lParam kFirmwareAnswerLateRow + 2 is row 2.
        // Otherwise wParam holds the reason as a signed 32-bit value.
        if (lParam >= kFirmwareAnswerLateRow)
            Apply(m_session.OnLateAnswer(msg, static_cast<int>(lParam - kFirmwareAnswerLateRow)));
        else
            Apply(m_session.OnAnswer(msg, static_cast<int>(static_cast<std::int32_t>(wParam))));
        break;
    case WM_FW_PROGRESS:
        // wParam is unsigned, so this single check keeps the index within the five rows.
        if (wParam < kFirmwareRows) {
            m_session.SetProgress(static_cast<int>(wParam), static_cast<int>(lParam));
            m_prgRow[wParam].SetPos(static_cast<int>(lParam));
        }
        return 0;
    case WM_CLOSE:
        // Shown before the window goes: the row whose upload was cut.
        Apply(m_session.OnClosedUnder());
        // Painted now, before Dialog::WindowProc closes the window, so the cut row's status is
        // seen.
        repaint();
        break;
    case WM_FW_UPLOAD_END:
        if (m_upload.joinable())
            m_upload.join(); // it has posted its last word
        Apply(m_session.OnUploadEnded(static_cast<FwUploadResult>(wParam)));
        return 0;
    default:
        break;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

bool CFirmwareUpgradeDlg::DestroyWindow()
{
    // What its rows still awaited (a row stopped included) is nobody's once
    // the window goes: late.
    if (auto conn = m_connection.lock()) {
        // Each of the three steps is abandoned, so answers still owed to this window arrive as
        // late and start nothing.
        for (COwedAnswers::Kind step :
             {COwedAnswers::FwReply, COwedAnswers::FwReceipt, COwedAnswers::FwWriteEnd})
            conn->OwedAnswers().Abandon(step);
    }
    TellRowUnderWay(false);
    JoinUpload();
    return Dialog::DestroyWindow();
}

void CFirmwareUpgradeDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_bmpBack.isNull())
        p.drawImage(QRect(0, 0, kWidth, kHeight), m_bmpBack);
    if (!m_bmpStatus.isNull())
        p.drawImage(kStatusRect, m_bmpStatus);
    const int mode = m_session.StatusMode();
    // The countdown takes the status line before the uploading or writing text; modes other than 1
    // and 3 draw only the bitmap.
    if (const QString turn = TurnLine(); !turn.isEmpty()) {
        p.setFont(BuildBoldLogFont(8));
        p.setPen(fromColorRef(0xFFFFFF));
        p.drawText(kStatusRect, Qt::AlignCenter | Qt::TextSingleLine, turn);
    } else if (mode == 1 || mode == 3) {
        const ResourceLibrary& res = ResourceLibrary::Current();
        p.setFont(BuildBoldLogFont(9));
        p.setPen(fromColorRef(mode == 1 ? 0xFFFFFF : 0x00FFFF));
        p.drawText(kStatusRect, Qt::AlignCenter | Qt::TextSingleLine,
                   res.LoadResString(mode == 1 ? IDS_FW_UPLOADING : IDS_FW_WRITING));
    }
}
