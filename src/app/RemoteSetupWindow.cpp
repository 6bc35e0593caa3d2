// The remote setup window as the main window runs it: the fetched image is
// copied into the main window's buffer, the recorder's description is taken
// once, and the window edits the buffer in place until OK or Cancel.
#include "app/ClientDlg.h"
#include "app/MainCommandHost.h"
#include "app/NotifyTable.h"
#include "net/NetClient.h"
#include "setup/RemoteSetupDlg.h"
#include "setup/SetupImage.h"

#include <QPointer>

namespace {

class CRemoteSetupWindow : public IMainModalWindow, public ISetupHost
{
public:
    CRemoteSetupWindow(CClientDlg& main, const std::shared_ptr<CNetClient>& net)
        : m_main(main), m_fetched(main.m_SetupDb), m_fetchedHost(HostOrder(main.m_SetupDb)),
          m_dlg(new CRemoteSetupDlg(&main, main.m_SetupDb.data(), main.m_arrOpacity[2],
                                    RecorderCaps::FromConnection(net.get()), RecorderLink(net), this))
    {
    }
    ~CRemoteSetupWindow() override
    {
        // The main window owns it as its parent and may have ended it first.
        // Deleted now, not later: it calls this host until it is gone.
        if (m_dlg && !m_dlg->IsDestroyed())
            m_dlg->DestroyWindow();
        delete m_dlg.data();
    }
    int Run() override { return m_dlg ? m_dlg->DoModal() : -1; }
    WndHandle Handle() const override { return m_dlg ? m_dlg->Handle() : WndHandle(); }
    // The window edits the image in host order and turns it back on OK: an
    // image like the fetched one in either order holds no change.
    bool HasUnsentChanges() const override
    {
        return m_main.m_SetupDb != m_fetched && m_main.m_SetupDb != m_fetchedHost;
    }
    void PostNotifyToMain(WndHandle owner, int code, int sub) override
    {
        const WndHandle main = m_main.Handle();
        PostMessage(main, WM_NOTIFY_EVENT, owner ? owner.Id() : main.Id(), MakeNotifyParam(code, sub));
    }
    int GrabStillForMotionGrid(CMotionGridStatic* grid, int channel) override
    {
        return m_main.GrabStillForMotionGrid(grid, channel);
    }

private:
    CClientDlg& m_main;
    using Image = std::array<std::uint8_t, 8176>;
    static Image HostOrder(Image image)
    {
        ConvertDbToHost(image.data());
        return image;
    }
    const Image m_fetched; // the image as the recorder sent it
    const Image m_fetchedHost;
    QPointer<CRemoteSetupDlg> m_dlg;
};

} // namespace

std::unique_ptr<IMainModalWindow> CClientCommandHost::CreateRemoteSetupWindow()
{
    const std::shared_ptr<CNetClient> net = m_dlg.m_pNetClient;
    if (!net)
        return nullptr;
    // The receive thread is done with the image it posted about; a short image
    // leaves no bytes of an earlier one behind.
    if (net->CopySetupImage(m_dlg.m_SetupDb.data(), m_dlg.m_SetupDb.size()) == 0)
        return nullptr;
    return std::make_unique<CRemoteSetupWindow>(m_dlg, net);
}
