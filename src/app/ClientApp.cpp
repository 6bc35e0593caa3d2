#include "app/ClientApp.h"

#include "app/ClientDlg.h"
#include "app/FinishDownloads.h"
#include "app/ShutdownSignals.h"
#include "net/ConnectLog.h"
#include "platform/AsideWork.h"
#include "platform/FolderJob.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdlib>
#include <string_view>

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

int CClientApp::FinishWorkAside(std::chrono::milliseconds bound, std::vector<std::string>* told)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    const auto left = [until] {
        return std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
    };
    std::vector<std::string> lines;
    int unfinished = CClientDlg::FinishSavedPictures(bound, &lines);
    // A book or another file of the data folder still being written or read
    // for someone (a read nobody waits for any more is no unfinished work).
    const int folder = static_cast<int>(CAsideWork::Instance().WaitAll(AsideKind::Folder, left(), true));
    // What those that ended meanwhile found (a book write that failed) is
    // heard before the ends below are told.
    TakeEndedFolderJobResults();
    if (folder > 0) {
        lines.push_back(std::to_string(folder) +
                        " data folder job(s) not finished: the data folder did not answer");
        WriteStderrLine(lines.back());
    }
    unfinished += folder;
    // Ends nobody was left to hear: a picture not written after its window
    // went, a book write that failed after its dialog closed. Each is kept
    // as its line, which names the program already.
    for (const std::string& line : CAsideWork::Instance().TakeEnds()) {
        constexpr std::string_view kProgram = "clientk5: ";
        lines.push_back(line.compare(0, kProgram.size(), kProgram) == 0 ? line.substr(kProgram.size())
                                                                        : line);
        WriteStderrLine(lines.back());
    }
    if (told)
        told->insert(told->end(), lines.begin(), lines.end());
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
        dlg.Shutdown(true);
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
    // The downloads the program will not wait for are cut where their
    // writers are: each is told as an end, with its name, its sets and how
    // far they reach, since the next run's local search reads only that
    // far.
    if (end == FinishEnd::QuitNow)
        dlg.NoteDownloadsCut(request.Requested() ? TransferEnd::CutByShutdown : TransferEnd::CutByQuitNow);
    // Every download's end not yet told (one whose disk failed during the
    // wait above, whose notice the stopped notices did not show, one left
    // cut) is told before the program ends: in a box while the operator
    // waits, else where the program's own output goes.
    const int failed = dlg.TellDownloadEnds(!request.Requested() && end != FinishEnd::QuitNow);
    dlg.DestroyWindow();
    // Work the window handed over (still pictures being written, folder
    // jobs) gets a few seconds more, within what the shutdown leaves before
    // the log's time; none once the operator or a second signal will not wait.
    auto asideTime = end == FinishEnd::QuitNow ? std::chrono::milliseconds(0) : CSaveImageDrain::kFinishBound;
    if (request.Requested())
        asideTime = std::min(asideTime, leftBeforeLog());
    std::vector<std::string> untold;
    FinishWorkAside(std::max(asideTime, std::chrono::milliseconds(0)), &untold);
    // Nobody may read those lines (the desktop session ended): the next
    // run's window tells them too.
    dlg.KeepUntoldEnds(untold);
    // The exit record too is the disk's to take, within the log's bound;
    // what it does not take is told.
    dlg.FinishConnectLog();
    // A set left cut says so in the status too, for whoever started the
    // program (a service manager, a script), and so does a picture or a book
    // not written. Everything was told by write(2): no stdio stream is
    // flushed, as one may be held for good.
    if (end == FinishEnd::QuitNow)
        std::_Exit(kExitSetsLeftCut);
    if (failed > 0)
        return kExitSetsLeftCut;
    if (!untold.empty())
        return kExitWorkLeftUnfinished;
    // A download the program's end stopped, or a Backup it dropped, was told
    // as such: the work asked was not done.
    return dlg.DownloadEnds()->EndedByTheProgramsEnd() > 0 ? kExitDownloadStopped : 0;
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
