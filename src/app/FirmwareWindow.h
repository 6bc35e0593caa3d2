// The firmware dialog as the main window's commands run it.
#pragma once

#include "app/MainCommands.h"
#include "net/FirmwareUpgradeDlg.h"

#include <QPointer>
#include <memory>

class CFirmwareWindow : public IMainModalWindow
{
public:
    CFirmwareWindow(QWidget* mainDlg, WndHandle main, std::weak_ptr<CNetClient> connection, BYTE opacity,
                    const std::string& dataLocation);
    // Ends the dialog if the main window has not: a notice may still be open
    // over it, so it is deleted once the event loop is back.
    ~CFirmwareWindow() override;
    int Run() override { return m_dlg ? m_dlg->DoModal() : -1; }
    WndHandle Handle() const override { return m_dlg ? m_dlg->Handle() : WndHandle(); }
    int ScanUpgradeFolder() override { return m_dlg ? m_dlg->ScanUpgradeFolder() : 0; }
    bool UploadCut(FirmwareCut* cut) const override
    {
        return m_dlg && cut && m_dlg->UploadCut(&cut->component, &cut->percent, &cut->kb);
    }
    CFirmwareUpgradeDlg* Dialog() { return m_dlg.data(); }

private:
    // Owned by its parent, the main window.
    QPointer<CFirmwareUpgradeDlg> m_dlg;
};
