// The application object: checks that the platform is one the client runs
// on, then runs the main window modally; when the modal loop ends the process
// ends.
#pragma once

#include "app/ShutdownSignals.h"

#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class CClientDlg;

class CClientApp
{
public:
    explicit CClientApp(std::string commandLine);

    // The OS class of the running system: 0 for a supported one. Classes 3
    // and above are refused.
    static int GetOSVersion();

    // Picks the X11 platform plugin when none is chosen and an X display
    // exists: the client places frameless windows at absolute positions.
    // Call before the QApplication is made.
    static void SelectQtPlatform();

    // Runs the client; always false (the process ends afterwards).
    bool InitInstance();
    // The program's exit status once InitInstance has run: 0, or
    // kExitSetsLeftCut when a download's last set was left cut.
    int ExitCode() const { return m_nExitCode; }

    // Runs the main window modally until Quit ends it, or until the system
    // asks the client to end (SIGTERM, SIGHUP, SIGINT, the session manager):
    // then every box and window still running is ended and Quit's shutdown
    // runs without its question (the download's sets closed whole, the
    // connection ended). Then the window's clean-up. A shutdown asked by the
    // system ends within `bounds` of the request, whatever step still runs.
    // Every download's end is told before the program ends; the status for
    // the program's exit is returned (kExitSetsLeftCut when a set was left
    // cut by a failure; Quit now and a signal's bound end the process with
    // it at once; else kExitWorkLeftUnfinished when a still picture or a
    // folder job was not finished or failed unheard; else
    // kExitDownloadStopped when the end stopped a download or dropped a
    // Backup waiting for the drive).
    static int RunMainWindow(CClientDlg& dlg,
                             const CShutdownSignals::Bounds& bounds = CShutdownSignals::Bounds());
    // The program's last wait for work aside (still pictures, folder jobs),
    // at most `bound`; what is not finished, and every end kept untold, is
    // told on the standard error, each line also added to `told`. Returns
    // how many did not finish.
    static int FinishWorkAside(std::chrono::milliseconds bound, std::vector<std::string>* told = nullptr);

    const std::string& CommandLine() const { return m_strCommandLine; }

    // Replaceable for tests: the OS check, the plain message box and the
    // modal run of the main window.
    std::function<int()> m_osVersion;
    std::function<void(const QString&)> m_messageBox;
    std::function<void(const std::string& commandLine)> m_runMainWindow;

private:
    std::string m_strCommandLine;
    int m_nExitCode = 0;
};
