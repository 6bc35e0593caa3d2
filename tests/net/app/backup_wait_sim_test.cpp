// A Backup pressed and named, as the operator meets it on the real main
// window against the recorder simulator, with the download drive answering
// its free-space question at once, past the folders' bound, or never: the
// search window opened with the main window's Search button, the transfer
// bar showing the wait from the press, and every way out of it a row of one
// table. Each row ends in a set of the range asked, read back picture by
// picture, or in a word that names the Backup and says truly what was
// written; where the way out ends the program, its exit status and the next
// start agree with that word.
#include "BackupWaitSim.h"

namespace backupwait {

void BackupWaitSim::RunRow(Way way, Drive mode, const std::string& name)
{
    const QString qname = QString::fromStdString(name);
    const QString waitingLine = qname + QStringLiteral(": waiting for the drive");
    const bool atOnce = mode == Drive::AtOnce;
    const bool never = mode == Drive::Never;
    const bool quits = way == Way::QuitOk || way == Way::QuitCancel;
    const bool signalled = way == Way::TermWaiting || way == Way::TermRunning;
    // The range: a minute of the 2nd, 12:10:00 to 12:11:00, every camera.
    const std::uint32_t from = k5sim::RecorderTime(2008, 3, 2, 12, 10, 0);
    const std::uint32_t to = k5sim::RecorderTime(2008, 3, 2, 12, 11, 0);
    ASSERT_NO_FATAL_FAILURE(StartRow(name));
    const std::size_t dataAsked = sim.Count(sid::TRANS_DATA_REQ);
    const std::size_t stopsSent = sim.Count(sid::TRANS_OFF_REQ);
    const std::size_t playsAsked = sim.Count(sid::PLAY_ON_REQ);
    const std::size_t mark = boxes.size();
    questions.clear();
    const auto started = [&] { return sim.Count(sid::TRANS_DATA_REQ) > dataAsked; };
    const auto running = [this] { return DownloadRuns(); };
    const auto openSearch = [this] { OpenSearch(); };

    // Search, the Backup tab, the minute sized, then Backup pressed and
    // named on the drive as the row has it.
    Steps steps;
    QString barAtPress;
    QPointer<CRemoteSearchDlg> window;
    CSearchDateTimePage* page = nullptr;
    PressBackup(steps, window, page, !atOnce, [&] { barAtPress = BarLine(); });
    if (atOnce) {
        steps.Then("its download runs", running, [] {});
    } else {
        steps.Then(
            "the question asked of the drive", [&] { return drive->Waiting() > 0; }, [] {});
        // Past the folders' bound: one story, the bar's and the window's
        // line; the page keeps its size.
        steps.Then("past the bound", Passed(kBound * 3), [] {});
        steps.Then("the wait said", [&] {
            EXPECT_EQ(BarLine(), waitingLine);
            if (window && !window->Ended()) {
                EXPECT_TRUE(page->m_lblSize.GetWindowText().endsWith(QStringLiteral("Byte")))
                    << page->m_lblSize.GetWindowText().toStdString();
                EXPECT_EQ(window->BackupWaitsLine(QFontMetrics(MakeSkinFont("Arial Bold", 11, 700))),
                          qname + QStringLiteral(" waits for the drive"));
                EXPECT_FALSE(page->m_btnPlay.m_bEnabled);
            }
        });
    }
    const auto closeWindow = [&] {
        steps.Then("the window closed", [&] {
            if (window && !window->Ended()) {
                ASSERT_TRUE(PressControl(window->m_btnClose));
            }
        });
        steps.Then(
            "gone", [&] { return NoSearchWindow(); }, [] {});
    };
    // The drive answers past the bound, when the row has it answer.
    const auto driveAnswers = [&](Steps& to) {
        if (mode == Drive::PastTheBound)
            to.Then("the drive answers", [&] { drive->Release(); });
    };
    // Its download starts once the drive answers; a drive that never does
    // leaves the Backup waiting whatever the operator did (the bar still
    // says so), until the bar's Stop drops it.
    const auto startsOrStopped = [&](Steps& to) {
        if (!never) {
            to.Then("its download runs", running, [] {});
            return;
        }
        to.Then("still waiting", [&] {
            EXPECT_FALSE(started());
            EXPECT_EQ(BarLine(), waitingLine);
            ASSERT_TRUE(dlg->m_pTransferBarDlg);
            ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
        });
    };
    // A drive that answers at once lets the window close itself after its
    // short pause, on a loaded machine before the download's first pictures
    // are written: the operator opens it again to press in it.
    const auto reopenIfClosed = [&] {
        if (!atOnce)
            return;
        steps.Then(
            "gone", [&] { return NoSearchWindow(); }, [] {});
        steps.Then("opened again", openSearch);
        steps.Then(
            "the search window again",
            [&] { return SearchWindow() != nullptr && !SearchWindow()->RequestPending(); },
            [&] { window = SearchWindow(); });
    };
    switch (way) {
    case Way::Stay:
        driveAnswers(steps);
        startsOrStopped(steps);
        closeWindow();
        break;
    case Way::OtherTab:
        reopenIfClosed();
        steps.Then("the Search tab", [&] { ASSERT_TRUE(PressControl(window->m_btnTab[0])); });
        driveAnswers(steps);
        startsOrStopped(steps);
        closeWindow();
        break;
    case Way::Close:
        closeWindow();
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::Cancel:
        steps.Then("the window cancelled", [&] {
            if (window && !window->Ended()) {
                ASSERT_TRUE(PressControl(window->m_btnCancel));
            }
        });
        steps.Then(
            "gone", [&] { return NoSearchWindow(); }, [] {});
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::StopOpen:
        if (atOnce) {
            // The page's Backup closed the window: the Stop is pressed over
            // the window opened again.
            steps.Then(
                "gone", [&] { return NoSearchWindow(); }, [] {});
            steps.Then("opened again", openSearch);
        }
        steps.Then(
            "the bar's Stop", [&] { return dlg->m_pTransferBarDlg && SearchWindow(); },
            [&] {
                window = SearchWindow();
                ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
            });
        driveAnswers(steps);
        closeWindow();
        break;
    case Way::StopClosed:
        closeWindow();
        steps.Then("the bar's Stop", [&] { ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop)); });
        driveAnswers(steps);
        break;
    case Way::Disconnect:
        closeWindow();
        steps.Then("Disconnect", [&] { ASSERT_TRUE(PressOnScreen(dlg->m_btnConnect)); });
        driveAnswers(steps);
        break;
    case Way::RecorderCloses:
        steps.Then("the recorder closes", [&] { sim.CloseClient(); });
        steps.Then(
            "the session ends", [&] { return !dlg->IsConnected() && !SearchWindow(); }, [] {});
        driveAnswers(steps);
        break;
    case Way::Reopened:
        closeWindow();
        steps.Then("opened again", openSearch);
        steps.Then(
            "the search window again",
            [&] { return SearchWindow() != nullptr && !SearchWindow()->RequestPending(); },
            [&] { window = SearchWindow(); });
        // The operator sees the tab it opens on before he picks another.
        steps.Then("its first tab on screen", Passed(std::chrono::milliseconds(50)), [&] {
            EXPECT_FALSE(LinePainted(OnScreen(*window), CRemoteSearchDlg::WaitingLineRect()));
        });
        steps.Then("its Backup tab", [&] {
            // A download that runs leaves the Backup tab off.
            EXPECT_EQ(window->m_btnTab[1].m_bEnabled, !atOnce);
            if (!atOnce) {
                ASSERT_TRUE(PressControl(window->m_btnTab[1]));
            }
        });
        steps.Then(
            "what it shows", [&] { return atOnce || window->Page(SearchSlot::BackupDateTime) != nullptr; },
            [&] {
                // Painted, not merely due: what the screen holds once the
                // window has painted what it was asked to.
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents();
                if (!atOnce) {
                    auto* again = static_cast<CSearchDateTimePage*>(window->Page(SearchSlot::BackupDateTime));
                    EXPECT_FALSE(again->m_btnPlay.m_bEnabled)
                        << "no second Backup while one is about to start";
                }
                EXPECT_EQ(LinePainted(OnScreen(*window), CRemoteSearchDlg::WaitingLineRect()), !atOnce)
                    << "the window says why its Backup is off";
            });
        closeWindow();
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::PlayMeanwhile:
        reopenIfClosed();
        steps.Then("the Search tab", [&] { ASSERT_TRUE(PressControl(window->m_btnTab[0])); });
        steps.Then(
            "Play", [&] { return window->Page(SearchSlot::SearchDateTime) != nullptr; },
            [&] {
                auto* play = static_cast<CSearchDateTimePage*>(window->Page(SearchSlot::SearchDateTime));
                play->Model().Row(0) = Usertime{2008, 2, 1, 8, 30, 0};
                ASSERT_TRUE(PressControl(play->m_btnPlay));
            });
        steps.Then(
            "the playback asked", [&] { return sim.Count(sid::PLAY_ON_REQ) > playsAsked && !SearchWindow(); },
            [] {});
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::QuitOk:
    case Way::QuitCancel:
    case Way::TermWaiting:
        closeWindow();
        break;
    case Way::TermRunning:
        closeWindow();
        driveAnswers(steps);
        if (mode == Drive::PastTheBound)
            steps.Then("its download runs", running, [] {});
        break;
    }
    openSearch();
    ASSERT_TRUE(RunUntil([&] { return steps.Done(); })) << "stuck at: " << steps.Waiting();
    EXPECT_EQ(barAtPress, waitingLine) << "the bar shows the Backup from the press";

    // The ways that end the program run its end as the program's main does.
    int status = -1;
    std::string printed;
    bool runningAtQuestion = false;
    std::vector<QString> asked;
    std::vector<QString> answered;
    const std::vector<QString> downloadRuns{qname + QStringLiteral(" is downloading."),
                                            QStringLiteral("Quit stops it; the files stay.")};
    if (quits) {
        // Quit's question stays open while the drive answers: it is true
        // whenever it is on the screen.
        Steps quit;
        quit.Then("Quit", [&] { ASSERT_TRUE(PressOnScreen(dlg->m_btnQuit)); });
        quit.Then(
            "its question", [&] { return !questions.empty(); },
            [&] {
                runningAtQuestion = started();
                asked = boxes.back();
            });
        if (mode == Drive::PastTheBound) {
            quit.Then("the drive answers under it", [&] { drive->Release(); });
            // Its download's own bar is up: the question says so within
            // the loop's next turns, not at its answer.
            quit.Then(
                "the download starts under it",
                [&] { return dlg->m_pTransferBarDlg && !dlg->m_pTransferBarDlg->WaitsForDrive(); },
                [&] {
                    for (int turn = 0; turn < 3 && questions[0] && LinesOf(*questions[0]) != downloadRuns;
                         ++turn)
                        QCoreApplication::processEvents();
                    ASSERT_TRUE(questions[0]);
                    EXPECT_EQ(LinesOf(*questions[0]), downloadRuns) << "the question as the download starts";
                });
            quit.Then("the download runs under it", running, [] {});
        }
        quit.Then("answered", [&] {
            answered = LinesOf(*questions[0]);
            ASSERT_TRUE(
                PressOnScreen(way == Way::QuitOk ? questions[0]->m_btnOk : questions[0]->m_btnCancel));
        });
        if (way == Way::QuitCancel)
            startsOrStopped(quit);
        if (way == Way::QuitOk) {
            status = CClientApp::RunMainWindow(*dlg);
            EXPECT_TRUE(quit.Done()) << "stuck at: " << quit.Waiting();
        } else {
            ASSERT_TRUE(RunUntil([&] { return quit.Done(); })) << "stuck at: " << quit.Waiting();
        }
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0],
                  runningAtQuestion ? downloadRuns[0] : qname + QStringLiteral(" waits for the drive."));
        EXPECT_EQ(runningAtQuestion, atOnce);
        // Answered as it then stood, and asked once: the text followed.
        const std::vector<QString> waits{qname + QStringLiteral(" waits for the drive."),
                                         QStringLiteral("Quit drops it; nothing was written.")};
        EXPECT_EQ(answered, atOnce || mode == Drive::PastTheBound ? downloadRuns : waits);
        EXPECT_EQ(std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                                [&](const std::vector<QString>& b) {
                                    return !b.empty() && (b[0] == downloadRuns[0] || b[0] == waits[0]);
                                }),
                  1)
            << "Quit asked once";
    } else if (signalled) {
        Steps term;
        term.Then("SIGTERM", [] { ::kill(::getpid(), SIGTERM); });
        testing::internal::CaptureStderr();
        status = CClientApp::RunMainWindow(*dlg);
        printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(term.Done());
        // The signal ended every loop of the application: a loop run anew
        // forgets that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    // How it ends.
    Outcome outcome = never ? Outcome::Dropped : Outcome::Complete;
    QString cause = QStringLiteral("Download stopped (Stop).");
    switch (way) {
    case Way::Stay:
    case Way::OtherTab:
    case Way::Close:
    case Way::Cancel:
    case Way::Reopened:
    case Way::PlayMeanwhile:
    case Way::QuitCancel:
        break;
    case Way::StopOpen:
    case Way::StopClosed:
        outcome = atOnce ? Outcome::Kept : Outcome::Dropped;
        break;
    case Way::Disconnect:
        outcome = atOnce ? Outcome::Kept : Outcome::Dropped;
        cause = QStringLiteral("Download stopped (Disconnect).");
        break;
    case Way::RecorderCloses:
        outcome = atOnce ? Outcome::Kept : Outcome::Dropped;
        // No download had begun that the connection's end could cut. One
        // box says both, the session's end and the download.
        cause = (atOnce ? QStringLiteral("Connection ended: download cut.")
                        : QStringLiteral("Connection ended before it began.")) +
                QStringLiteral("\nThe recorder closed the connection.");
        break;
    case Way::QuitOk:
        outcome = never ? Outcome::Dropped : Outcome::Kept;
        cause = QStringLiteral("Download stopped (Quit).");
        break;
    case Way::TermWaiting:
    case Way::TermRunning:
        outcome = atOnce || (way == Way::TermRunning && mode == Drive::PastTheBound) ? Outcome::Kept
                                                                                     : Outcome::Dropped;
        cause = QStringLiteral("Download stopped: the system ended the client.");
        break;
    }
    const QString dropped = qname + QStringLiteral(" was dropped: nothing was written.");
    // The recorder holds its stream after its first pictures, all of 12:10:00.
    // Every cut says how far its sets reach.
    const QString keptUpTo = KeptUpTo(qname, from);
    if (outcome == Outcome::Complete) {
        ASSERT_TRUE(RunUntil(started)) << "it never started";
        const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
        EXPECT_EQ(k5sim::GetBE32(data, 16), from);
        EXPECT_EQ(k5sim::GetBE32(data, 20), to);
        ASSERT_TRUE(RunUntil(running)) << BarLine().toStdString();
        transfer.Release();
        ASSERT_TRUE(transfer.WaitStreamEnd());
        ASSERT_TRUE(RunUntil([&] { return !NoticeFrom(mark).empty() && !dlg->m_pMessageDlg; }));
        EXPECT_EQ(NoticeFrom(mark), std::vector<QString>{QStringLiteral("Download complete: ") + qname});
        EXPECT_EQ(ReadBack(name, k5sim::GetBE32(data, 0), from, to), transfer.GoodFrames().size());
        if (way == Way::PlayMeanwhile) {
            EXPECT_EQ(sim.Count(sid::PLAY_ON_REQ), playsAsked + 1) << "the playback went on beside it";
            EXPECT_TRUE(dlg->IsRemotePlaybackOn());
        }
    } else {
        std::vector<QString> notice;
        if (signalled) {
            // Nobody reads a box at the system's end: one line on the
            // standard error, and again at the next start.
            const std::string head = "clientk5: " + cause.toStdString() + " ";
            const std::size_t at = printed.find(head);
            ASSERT_NE(at, std::string::npos) << printed;
            const std::size_t end = printed.find('\n', at);
            const std::string line = printed.substr(at + head.size(), end - at - head.size());
            notice = {cause, QString::fromStdString(line)};
            EXPECT_NE(ToldAtNextStart().find(cause.toStdString() + " " + line), std::string::npos);
        } else {
            ASSERT_TRUE(RunUntil([&] { return !NoticeFrom(mark).empty() && !dlg->m_pMessageDlg; }));
            notice = NoticeFrom(mark);
            EXPECT_EQ(std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                                    [&](const std::vector<QString>& b) { return b == notice; }),
                      1)
                << "told once";
            // Told in its box, not again at the next start.
            EXPECT_TRUE(UntoldStore::Read().ends.empty());
        }
        ASSERT_EQ(notice.size(), 2u);
        EXPECT_EQ(notice[0], cause);
        if (outcome == Outcome::Dropped) {
            EXPECT_EQ(notice[1], dropped);
            // The drive's late answer starts nothing, and no set is made.
            drive->Release();
            ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), dataAsked) << "nothing asked of the recorder";
            EXPECT_EQ(sim.Count(sid::TRANS_OFF_REQ), stopsSent) << "nothing to stop at the recorder";
            EXPECT_TRUE(SetFiles(name).empty());
        } else {
            EXPECT_EQ(notice[1], keptUpTo);
            const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
            EXPECT_EQ(ReadBack(name, k5sim::GetBE32(data, 0), from, to), kHeldAfter);
            transfer.Release();
        }
    }
    if (way == Way::QuitOk || signalled) {
        // The status says that the end stopped or dropped it.
        EXPECT_EQ(status, kExitDownloadStopped);
        dlg.reset();
    }
    EXPECT_TRUE(transfer.WaitStreamEnd());
}

// Counts the mouse buttons let go over the windows it watches.
struct ReleaseCount : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::MouseButtonRelease;
        return false;
    }
};

// One row of the bar's Stop over the search window on a real X server: the
// window opened before the Backup was pressed (it stays open: the drive
// holds the Backup, or the operator looks at another tab when its download
// starts) or opened again after it; a download that runs, or a Backup that
// waits for the drive. The Stop is clicked where the screen shows it,
// through the X server, and ends what it stands for.
void BackupWaitSim::StopOnScreen(bool openedBefore, bool running, const std::string& name)
{
    const QString qname = QString::fromStdString(name);
    ASSERT_NO_FATAL_FAILURE(StartRow(name));
    const std::size_t mark = boxes.size();
    const std::size_t stopsSent = sim.Count(sid::TRANS_OFF_REQ);
    const bool held = !running || openedBefore;
    const auto itRuns = [this] { return DownloadRuns(); };
    const auto openSearch = [this] { OpenSearch(); };

    Steps steps;
    QPointer<CRemoteSearchDlg> window;
    CSearchDateTimePage* page = nullptr;
    PressBackup(steps, window, page, held);
    if (held)
        steps.Then(
            "the question asked of the drive", [&] { return drive->Waiting() > 0 && dlg->m_pTransferBarDlg; },
            [] {});
    if (openedBefore && running) {
        // Another tab: the window stays open as the download starts.
        steps.Then("the Search tab", [&] { ASSERT_TRUE(PressControl(window->m_btnTab[0])); });
        steps.Then("the drive answers", [&] { drive->Release(); });
        steps.Then("its download runs", itRuns, [] {});
    }
    if (!openedBefore) {
        if (running) {
            steps.Then(
                "its download runs, the window gone", [&] { return itRuns() && NoSearchWindow(); }, [] {});
        } else {
            steps.Then("the window closed", [&] { ASSERT_TRUE(PressControl(window->m_btnClose)); });
            steps.Then(
                "gone", [&] { return NoSearchWindow(); }, [] {});
        }
        steps.Then("opened again", openSearch);
        steps.Then(
            "the search window again",
            [&] { return SearchWindow() != nullptr && !SearchWindow()->RequestPending(); },
            [&] { window = SearchWindow(); });
    }
    // The search window on the screen (its tabs painted), and the Stop over
    // it; also once the operator has clicked the window (its Search tab: a
    // window manager raises what is clicked).
    const auto stopSeen = [&] {
        CTransferBarDlg* bar = dlg->m_pTransferBarDlg.get();
        return window && bar && privatex::StacksAbove(bar->windowHandle(), window->windowHandle()) &&
               privatex::SeenOnScreen(*window, QRect(30, 10, 200, 50)) &&
               privatex::SeenOnScreen(*bar, bar->m_btnStop.geometry());
    };
    ReleaseCount released;
    steps.Then("the search window clicked", stopSeen, [&] {
        window->windowHandle()->installEventFilter(&released);
        QWidget& tab = window->m_btnTab[0];
        ASSERT_TRUE(privatex::ClickOnScreen(tab.mapToGlobal(tab.rect().center())));
    });
    steps.Then(
        "the click taken", [&] { return released.count > 0; }, [] {});
    steps.Then("the Stop seen over the search window", stopSeen, [&] {
        ASSERT_TRUE(SearchWindow() == window) << "the search window is open";
        CTransferBarDlg& bar = *dlg->m_pTransferBarDlg;
        const QRect stop(bar.m_btnStop.mapToGlobal(QPoint(0, 0)), bar.m_btnStop.size());
        // Beside the window's controls, wherever it stands: the server shows
        // the bar where its Stop is.
        ASSERT_EQ(privatex::TopLevelAt(stop.center()),
                  privatex::TopLevelOf(static_cast<xcb_window_t>(bar.winId())))
            << "another window stands where the Stop is";
        ASSERT_TRUE(privatex::ClickOnScreen(stop.center()));
    });
    // What the Stop stands for ends, told by its name, and the window it
    // stood over stays.
    std::vector<QString> told{QStringLiteral("Download stopped (Stop).")};
    if (running)
        told.push_back(KeptUpTo(qname, k5sim::RecorderTime(2008, 3, 2, 12, 10, 0)));
    else
        told.push_back(qname + QStringLiteral(" was dropped: nothing was written."));
    steps.Then(
        "its end told", [&] { return !NoticeFrom(mark).empty() && !dlg->m_pMessageDlg; },
        [&] {
            EXPECT_EQ(NoticeFrom(mark), told);
            EXPECT_EQ(sim.Count(sid::TRANS_OFF_REQ), stopsSent + (running ? 1 : 0));
            ASSERT_TRUE(SearchWindow() == window) << "the window the Stop stood over stays";
            ASSERT_TRUE(PressControl(window->m_btnClose));
        });
    steps.Then(
        "the window gone", [&] { return NoSearchWindow(); }, [] {});
    // The steps run inside the search window's run: a step that never comes
    // closes it, so that the row ends and says where it stuck.
    QObject guard;
    QTimer::singleShot(60s * kDeadlineStretch, &guard, [&] {
        ADD_FAILURE() << "stuck at: " << steps.Waiting();
        if (CRemoteSearchDlg* open = SearchWindow())
            PostMessage(open->Handle(), WM_CLOSE, 0, 0);
    });
    openSearch();
    ASSERT_TRUE(RunUntil([&] { return steps.Done(); })) << "stuck at: " << steps.Waiting();
    transfer.Release();
    dlg->Shutdown();
    dlg.reset();
    EXPECT_TRUE(transfer.WaitStreamEnd());
}

// Every way out of a Backup pressed and named, with the drive answering at
// once, past the folders' bound, or never.
TEST_F(BackupWaitSim, EveryWayOutOfABackupEndsInItsSetOrAWordThatNamesIt)
{
    const std::pair<Way, const char*> ways[] = {
        {Way::Stay, "stay"},
        {Way::OtherTab, "away"},
        {Way::Close, "closed"},
        {Way::Cancel, "cancelled"},
        {Way::StopOpen, "stopopen"},
        {Way::StopClosed, "stopclosed"},
        {Way::Disconnect, "disc"},
        {Way::RecorderCloses, "gone"},
        {Way::Reopened, "reopened"},
        {Way::PlayMeanwhile, "play"},
        {Way::QuitOk, "quitok"},
        {Way::QuitCancel, "quitcancel"},
        {Way::TermWaiting, "termwait"},
        {Way::TermRunning, "termrun"},
    };
    const std::pair<Drive, const char*> drives[] = {
        {Drive::AtOnce, "0"},
        {Drive::PastTheBound, "8"},
        {Drive::Never, "never"},
    };
    for (const auto& [way, wayName] : ways) {
        for (const auto& [mode, driveName] : drives) {
            const std::string name = std::string(wayName) + driveName;
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(RunRow(way, mode, name));
            if (dlg) {
                dlg->Shutdown();
                dlg.reset();
            }
            drive->Release();
            ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
        }
    }
}

// The operator stops a Backup of 07:00-08:00 with the bar's Stop, and asks
// at once for 07:10:00-07:19:59 again, from the search window, on a recorder
// slow to stop: it streams on, pausing in the stopped stream's rest, and
// answers the stop only after that stream's end, within the answer bound.
// The new Backup's request waits for the stopped stream to be over, its bar
// saying so (a pause proves nothing); its set then holds its own stream
// alone, read back picture by picture, and its end says nothing of the last
// download.
TEST_F(BackupWaitSim, ABackupAskedAgainInsideTheStoppedOneHoldsItsOwnStream)
{
    NetTimings timings;
    timings.answerLimit = 30s;
    transfer.Config().fps = 1;
    transfer.Config().streamsOnAfterStop = true;
    ASSERT_NO_FATAL_FAILURE(NewWindow(timings));
    const std::size_t mark = boxes.size();
    // The first, paused by the recorder after its first pictures; stopped.
    transfer.Config().holdAfter = 20;
    ASSERT_NO_FATAL_FAILURE(
        PressBackup("hour", Usertime{2008, 2, 1, 7, 0, 0}, Usertime{2008, 2, 1, 8, 0, 0},
                    [&] { return transfer.FramesSent() >= 20 && dlg->m_pTransferBarDlg; }));
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->TransFramesQueued() >= 20; }));
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_OFF_REQ, 1));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() == 1; })); // counted before it is handled
    // Asked again from inside it, while its rest is paused.
    transfer.Config().holdAfter = 0;
    ASSERT_NO_FATAL_FAILURE(PressBackup("again", Usertime{2008, 2, 1, 7, 10, 0},
                                        Usertime{2008, 2, 1, 7, 19, 59},
                                        [&] { return dlg->m_pTransferBarDlg != nullptr; }));
    bool passed = false;
    QTimer::singleShot(900ms, [&passed] { passed = true; });
    ASSERT_TRUE(RunUntil([&] { return passed; }));
    EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), 1u) << "asked before the stopped stream is over";
    EXPECT_EQ(dlg->m_pTransferBarDlg->m_progress.ShownText(),
              QStringLiteral("again: waiting for the last download to end"));
    // The rest comes, then its end and the stop's answer: the new one goes.
    transfer.Release();
    ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::TRANS_DATA_REQ) == 2; }));
    ASSERT_TRUE(transfer.WaitStreamEnd());
    ASSERT_TRUE(RunUntil([&] {
        return std::any_of(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                           [](const std::vector<QString>& b) {
                               return !b.empty() && b[0].startsWith(QStringLiteral("Download complete"));
                           }) &&
               !dlg->m_pMessageDlg;
    }));
    std::vector<QString> notices;
    for (std::size_t i = mark; i < boxes.size(); ++i)
        notices.push_back(boxes[i].empty() ? QString() : boxes[i][0]);
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("Download stopped (Stop)."),
                                             QStringLiteral("Download complete: again")}));
    EXPECT_EQ(boxes.back(), std::vector<QString>{QStringLiteral("Download complete: again")})
        << "nothing of the last download in it";
    const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
    EXPECT_EQ(ReadBack("again", k5sim::GetBE32(data, 0), k5sim::RecorderTime(2008, 3, 2, 7, 10, 0),
                       k5sim::RecorderTime(2008, 3, 2, 7, 19, 59)),
              transfer.GoodFrames().size());
    EXPECT_EQ(dlg->m_pNetClient->TransFramesDamaged(), 0u);
}

namespace {

constexpr const char* kOnScreenMarker = "K5_BAR_ON_SCREEN_CHILD";

} // namespace

// The bar's Stop in reach on a real desktop: the search window opened
// before the Backup and after it, over a download that runs and over a
// Backup that waits for the drive; the Stop is found on the screen's own
// pixels and clicked through the X server, where a window standing over it
// would take the click. Each test runs its rows as a child on a private X
// server: without a window manager (the server stacks by the client's word
// alone) and with one (which stacks by its own rules).
void BackupWaitSim::StopOnScreenRows(const char* test, bool windowManager)
{
    if (!privatex::InChild(kOnScreenMarker)) {
        const privatex::XRunResult run = privatex::RunTestOnPrivateX(test, kOnScreenMarker, windowManager);
        if (run.result == privatex::XRun::NoServer)
            GTEST_SKIP() << run.output << " (tools/deps.sh installs it)";
        EXPECT_EQ(run.result, privatex::XRun::Passed) << run.output;
        return;
    }
    const struct
    {
        bool openedBefore;
        bool running;
        const char* name;
    } rows[] = {
        {false, true, "after_running"},
        {false, false, "after_waiting"},
        {true, false, "before_waiting"},
        {true, true, "before_running"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(StopOnScreen(r.openedBefore, r.running, r.name));
        drive->Release();
        ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
    }
}

TEST_F(BackupWaitSim, TheBarsStopIsReachedOverTheSearchWindowWithoutAWindowManager)
{
    StopOnScreenRows("BackupWaitSim.TheBarsStopIsReachedOverTheSearchWindowWithoutAWindowManager", false);
}

TEST_F(BackupWaitSim, TheBarsStopIsReachedOverTheSearchWindowWithAWindowManager)
{
    StopOnScreenRows("BackupWaitSim.TheBarsStopIsReachedOverTheSearchWindowWithAWindowManager", true);
}

} // namespace backupwait
