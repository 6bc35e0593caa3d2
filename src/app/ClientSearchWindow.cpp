#include "app/ClientSearchWindow.h"

#include "app/ClientDlg.h"
#include "app/MainServices.h"
#include "app/NotifyTable.h"
#include "app/PasswordDlg.h"
#include "platform/ModalRun.h"
#include "search/RemoteSearchDlg.h"
#include "video/VideoGridDlg.h"

#include <QPointer>

QWidget* CClientSearchMain::MainWidget()
{
    return &m_dlg;
}

WndHandle CClientSearchMain::MainHandle() const
{
    return m_dlg.Handle();
}

std::shared_ptr<CNetClient> CClientSearchMain::NetClient() const
{
    return m_dlg.m_pNetClient;
}

int CClientSearchMain::DateFormat() const
{
    return m_dlg.m_nDateFormat;
}

std::uint8_t CClientSearchMain::Opacity(int index) const
{
    return index >= 0 && index < static_cast<int>(m_dlg.m_arrOpacity.size())
               ? m_dlg.m_arrOpacity[static_cast<std::size_t>(index)]
               : 255;
}

std::string CClientSearchMain::LoadResString(int id) const
{
    return CClientDlg::LoadResString(id).toLatin1().toStdString();
}

std::int64_t CClientSearchMain::DiskSpace() const
{
    int free = 0, total = 0;
    return GetDiskSpaceUnits(DownloadFolder(), &free, &total, m_dlg.DiskProber()) ? free : 0;
}

std::function<std::int64_t()> CClientSearchMain::DiskSpaceProbe() const
{
    // The drive the sets go to, which may be another than the data
    // folder's (a drive mounted on the Download folder), asked aside: a
    // share that stops answering holds its thread, not the window. The
    // folder may not exist yet: its nearest existing parent is asked.
    return [folder = DownloadFolder(), probe = m_dlg.DiskProber()] {
        int free = 0, total = 0;
        return GetDiskSpaceUnits(folder, &free, &total, probe) ? std::int64_t(free) : std::int64_t(0);
    };
}

std::string CClientSearchMain::DownloadFolder() const
{
    return m_dlg.DataLocation() + "/Download";
}

bool CClientSearchMain::LocalPlayerRunning() const
{
    return m_dlg.m_pLocalPlayer != nullptr;
}

int CClientSearchMain::ViewMode() const
{
    return m_dlg.m_pVideoWnd ? m_dlg.m_pVideoWnd->m_nViewMode.load() : 0;
}

void CClientSearchMain::Notify(int code, int sub, WndHandle owner)
{
    PostMessage(m_dlg.Handle(), WM_NOTIFY_EVENT, (owner ? owner : m_dlg.Handle()).Id(),
                MakeNotifyParam(code, sub));
}

std::function<void(int, int)> CClientSearchMain::LastingNotify() const
{
    // By handle: a post to a main window that has gone is dropped.
    return [main = m_dlg.Handle()](int code, int sub) {
        PostMessage(main, WM_NOTIFY_EVENT, main.Id(), MakeNotifyParam(code, sub));
    };
}

BackupWaitShow CClientSearchMain::BackupWait() const
{
    // The main window may go before the drive answers (Quit): by pointer
    // checked on the GUI thread, and the told end through the store its
    // writers report into, which outlives it.
    BackupWaitShow show;
    QPointer<CClientDlg> dlg(&m_dlg);
    show.wait = [dlg](const std::string& name, std::function<void()> stop) {
        if (dlg)
            dlg->ShowBackupWaiting(name, std::move(stop));
    };
    show.over = [dlg] {
        if (dlg)
            dlg->EndBackupWaiting();
    };
    show.dropped = [ends = m_dlg.DownloadEnds()](const DownloadSummary& end) {
        if (ends)
            ends->DownloadClosed(end);
    };
    return show;
}

void CClientSearchMain::InvalidatePlaybackStrip()
{
    m_dlg.update(QRect(QPoint(250, 630), QPoint(676, 643)));
}

bool CClientSearchMain::PromptArchivePassword(std::string& typed,
                                              const std::function<void(WndHandle)>& opened)
{
    // On the heap and known by handle while it runs: a rights change or the
    // disconnect closes it by that handle, never through a pointer.
    auto* prompt = new CPasswordDlg(&m_dlg, m_dlg.m_arrOpacity[0]);
    if (opened)
        opened(prompt->Handle());
    std::string text;
    const int result = RunModal<CPasswordDlg>(
        prompt, [&text](CPasswordDlg& p, int) { text = p.m_strPassword.toLatin1().toStdString(); });
    if (opened)
        opened(WndHandle());
    if (result != CPromptDlg::kIdOk)
        return false;
    typed = text;
    return true;
}

int CClientSearchMain::GrabStillForMotionGrid(CMotionGridStatic* grid, int channel)
{
    return m_dlg.GrabStillForMotionGrid(grid, channel);
}

namespace {

class CRemoteSearchModal : public IMainModalWindow
{
public:
    explicit CRemoteSearchModal(CClientDlg& dlg) : m_main(dlg), m_dlg(CreateRemoteSearchDlg(m_main).release())
    {
    }
    ~CRemoteSearchModal() override
    {
        // The main window owns it as its parent and may have ended it first.
        // Deleted now, not later: it reads m_main until it is gone.
        if (m_dlg && !m_dlg->IsDestroyed())
            m_dlg->DestroyWindow();
        delete m_dlg.data();
    }
    int Run() override
    {
        const int result = m_dlg ? m_dlg->DoModal() : -1;
        if (m_dlg)
            m_dlg->DestroyWindow();
        return result;
    }
    WndHandle Handle() const override { return m_dlg ? m_dlg->Handle() : WndHandle(); }
    std::shared_ptr<SearchFrameLink> SearchLink() override { return m_dlg ? m_dlg->Link() : nullptr; }

private:
    CClientSearchMain m_main;
    QPointer<CRemoteSearchDlg> m_dlg;
};

} // namespace

std::unique_ptr<IMainModalWindow> MakeRemoteSearchWindow(CClientDlg& dlg)
{
    return std::make_unique<CRemoteSearchModal>(dlg);
}
