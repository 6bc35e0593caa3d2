#include "app/ClientApp.h"

#include "app/ClientDlg.h"
#include "app/FinishDownloads.h"
#include "app/ShutdownSignals.h"
#include "net/ConnectLog.h"
#include "platform/AsideWork.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>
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
    m_runMainWindow = [this](const std::string& commandLine) {
        CClientDlg dlg;
        dlg.SetCommandLine(commandLine);
        m_nExitCode = RunMainWindow(dlg);
    };
}

int CClientApp::FinishWorkAside(std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    const auto left = [until] {
        return std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
    };
    int unfinished = CClientDlg::FinishSavedPictures(bound);
    // A book or another file of the data folder still being written or read.
    const int folder = static_cast<int>(CAsideWork::Instance().WaitAll(AsideKind::Folder, left()));
    if (folder > 0)
        std::fprintf(stderr, "clientk5: %d data folder job(s) not finished: the data folder did not answer\n",
                     folder);
    unfinished += folder;
    // Ends nobody was left to hear: a picture not written after its window
    // went, a book write that failed after its dialog closed.
    for (const std::string& line : CAsideWork::Instance().TakeEnds())
        std::fprintf(stderr, "%s\n", line.c_str());
    return unfinished;
}

int CClientApp::RunMainWindow(CClientDlg& dlg, const CShutdownSignals::Bounds& bounds)
{
    // Through the event loop: whichever loop runs (the main window's, or a
    // box's or window's over it) reads the request. Every running loop is
    // then ended, and no new one starts, so each window's run returns to
    // its caller as if cancelled; the shutdown runs once all have. The
    // request's own thread ends the process at the bound if a step is still
    // running then, and makes every step give up at a second signal.
    CShutdownSignals request([] { QCoreApplication::exit(0); }, bounds);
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
    // The disk's wait leaves the connection log its time within the bound.
    const auto logTime = CConnectLog::kFinishBound;
    // What a signal's deadline still leaves before the log's time.
    const auto leftBeforeLog = [&request, logTime] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(request.Deadline() - logTime -
                                                                     CShutdownSignals::Clock::now());
    };
    const auto diskTime = request.Requested() ? leftBeforeLog() : bounds.whole - logTime;
    const FinishEnd end = FinishDownloads(
        nullptr, [&request] { return request.Requested(); }, std::max(diskTime, std::chrono::milliseconds(0)),
        [&request] { return request.RequestedAgain(); });
    // Every download's end not yet told (one whose disk failed during the
    // wait above, whose notice the stopped notices did not show) is told
    // before the program ends: in a box while the operator waits, else
    // where the program's own output goes.
    const int failed = dlg.TellDownloadEnds(!request.Requested() && end != FinishEnd::QuitNow);
    dlg.DestroyWindow();
    // Work the window handed over (still pictures being written, folder
    // jobs) gets a few seconds more, within what the shutdown leaves before
    // the log's time; none once the operator or a second signal will not wait.
    auto asideTime = end == FinishEnd::QuitNow ? std::chrono::milliseconds(0) : CSaveImageDrain::kFinishBound;
    if (request.Requested())
        asideTime = std::min(asideTime, leftBeforeLog());
    FinishWorkAside(std::max(asideTime, std::chrono::milliseconds(0)));
    // The exit record too is the disk's to take, within the log's bound;
    // what it does not take is told.
    dlg.FinishConnectLog();
    // A set left cut says so in the status too, for whoever started the
    // program (a service manager, a script).
    if (end == FinishEnd::QuitNow) {
        std::fflush(nullptr);
        std::_Exit(kExitSetsLeftCut);
    }
    return failed > 0 ? kExitSetsLeftCut : 0;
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
