/*
 * Creates the firmware upgrade dialog over the main window, with its Upgrade folder under the data
 * location, and passes it to EndWindow when this object is destroyed.
 */
#include "app/FirmwareWindow.h"

#include "platform/ModalRun.h"
#include "platform/Paths.h"

CFirmwareWindow::CFirmwareWindow(QWidget* mainDlg, WndHandle main, std::weak_ptr<CNetClient> connection,
                                 BYTE opacity, const std::string& dataLocation)
    : m_dlg(new CFirmwareUpgradeDlg(mainDlg, std::move(connection), opacity,
                                    Paths::Join(dataLocation, "\\Upgrade\\")))
{
    m_dlg->SetMainWindow(main);
}

CFirmwareWindow::~CFirmwareWindow()
{
    EndWindow(m_dlg.data());
}
