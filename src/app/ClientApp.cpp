#include "app/ClientApp.h"

#include "app/ClientDlg.h"
#include "app/FinishDownloads.h"
#include "app/ShutdownSignals.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kFirstUnsupportedOs = 3;
} // namespace

CClientApp::CClientApp(std::string commandLine) : m_strCommandLine(std::move(commandLine))
{
    m_osVersion = [] { return GetOSVersion(); };
    m_messageBox = [](const QString& text) {
        QMessageBox::warning(nullptr, QCoreApplication::applicationName(), text);
    };
    m_runMainWindow = [](const std::string& commandLine) {
        CClientDlg dlg;
        dlg.SetCommandLine(commandLine);
        RunMainWindow(dlg);
    };
}

void CClientApp::RunMainWindow(CClientDlg& dlg)
{
    // Through the event loop: whichever loop runs (the main window's, or a
    // box's or window's over it) reads the request. Every running loop is
    // then ended, and no new one starts, so each window's run returns to
    // its caller as if cancelled; the shutdown runs once all have.
    CShutdownSignals request([] { QCoreApplication::exit(0); });
    dlg.DoModal();
    if (request.Requested())
        dlg.Shutdown();
    // Downloads still writing what they hold end whole unless the operator
    // (or the system, past its bound) will not wait: the process then ends
    // at once once the window has kept what it keeps, and the last sets stay
    // cut where the writer was (the local reader rebuilds such a set).
    // The main window is gone: its transfer bar and its notices go with it
    // (the box below says what is left), though it still takes the writers'
    // messages while they finish.
    dlg.StopNotices();
    dlg.CloseTransferBar();
    const FinishEnd end = FinishDownloads(
        nullptr, [&request] { return request.Requested(); }, kSignalFinishBound,
        [&request] { return request.RequestedAgain(); });
    dlg.DestroyWindow();
    if (end == FinishEnd::QuitNow) {
        // The exit record too is the disk's to take, within the log's bound.
        dlg.FinishConnectLog();
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

int CClientApp::GetOSVersion()
{
    // Every Linux system the client builds on is a supported one.
    return 0;
}

void CClientApp::SelectQtPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

bool CClientApp::InitInstance()
{
    if (m_osVersion() >= kFirstUnsupportedOs) {
        m_messageBox(QStringLiteral("Unsupported OS version !"));
        return false;
    }
    m_runMainWindow(m_strCommandLine);
    return false;
}
