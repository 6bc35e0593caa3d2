// The real main window, started against the recorder simulator: every
// outside service of the machine replaced by a quiet fake, the settings store
// and the data folder in a scratch folder, and the connect dialog's window
// replaced by a script that types into the dialog's form and confirms it the
// way the dialog's OK does. The window then hands the values over itself.
#pragma once

#include "RecorderSim.h"
#include "SimLive.h"
#include "app/ClientDlg.h"
#include "app/ConnectLog.h"
#include "app/DownloadEnds.h"
#include "app/LocalSettings.h"
#include "app/SkinMessageDlg.h"
#include "net/AddressBook.h"
#include "net/ConnectForm.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "platform/RegKey.h"
#include "platform/ResourceLibrary.h"
#include "platform/ThreadSanitizer.h"
#include "video/VideoGridDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mainsim {

// Clicks a button in its middle.
inline void Click(QWidget& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
}

// The lines a notice box shows.
inline std::vector<QString> LinesOf(const CSkinMessageDlg& box)
{
    std::vector<QString> lines;
    for (int i = 0; i < box.m_nLineCount && i < 3; ++i)
        lines.push_back(box.m_szLine[i]);
    return lines;
}

// Frame bytes that stand for H.264 (nobody decodes them), a key frame every 25.
inline k5sim::SimStream PlainStream(int frames)
{
    k5sim::SimStream s;
    for (int i = 0; i < frames; ++i) {
        k5sim::SimFrame f;
        f.key = i % 25 == 0;
        f.data.assign(300, static_cast<std::uint8_t>(i));
        s.frames.push_back(std::move(f));
    }
    return s;
}

using namespace std::chrono_literals;

inline QString ScratchRoot()
{
    const QByteArray root = qgetenv("K5_TEST_TMP");
    const QString base = root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root);
    QDir().mkpath(base);
    return base;
}

// Sanitized builds run these tests several times slower (ThreadSanitizer
// most), and their runs share the machine: every deadline stretches with it.
#if defined(K5_THREAD_SANITIZER)
constexpr int kDeadlineStretch = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kDeadlineStretch = 2;
#else
constexpr int kDeadlineStretch = 1;
#endif

// How long a test gives a window it drives before it closes it as stuck: the
// steps inside may each wait up to RunUntil's minute.
constexpr std::chrono::milliseconds kStuckWindowLimit = 180s * kDeadlineStretch;

// Runs the GUI thread's events until the condition holds.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s)
{
    const auto end = std::chrono::steady_clock::now() + timeout * kDeadlineStretch;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A settings store holding every key a first run makes (made once per run:
// making them one by one is slow).
inline QString KeysTemplate()
{
    static const QString file = [] {
        static QTemporaryDir holder(ScratchRoot() + QStringLiteral("/mainsim-keys-XXXXXX"));
        const QString path = holder.path() + QStringLiteral("/keys.conf");
        RegKey::SetStoreFileForTesting(path.toStdString());
        CLocalSettings s;
        s.LoadClientFile(std::string(), 1033, 0);
        s.LoadLocalSetup();
        RegKey::SetStoreFileForTesting(std::string());
        return path;
    }();
    return file;
}

// A scratch folder with its own settings store, whose Location (the data
// folder) lies inside it.
class Scratch
{
public:
    Scratch() : m_dir(ScratchRoot() + QStringLiteral("/mainsim-XXXXXX"))
    {
        const QString store = m_dir.path() + QStringLiteral("/settings.conf");
        QFile::copy(KeysTemplate(), store);
        RegKey::SetStoreFileForTesting(store.toStdString());
        RegKey key;
        key.Create(std::string(CLocalSettings::kRegistryRoot) + "Location");
        key.SetString("Location", Location());
    }
    ~Scratch() { RegKey::SetStoreFileForTesting(std::string()); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Location() const { return m_dir.path().toStdString() + "/data"; }

private:
    QTemporaryDir m_dir;
};

// What the operator types into the connect dialog; false is Cancel.
using DialogScript = std::function<bool(CConnectForm& form, IConnectDlgHost& host)>;

// The connect dialog without its window: the form as the dialog sets it up,
// the operator's typing, then what OK does before the hand-over (the port in
// force, the texts cut, the registry entry, the book, the host look-up).
struct FakeConnectDialog
{
    DialogScript script;
    HostResolver resolve = [](const std::string&, std::string&) { return false; };
    int runs = 0;
    int alpha = -1;
    RecordResult lastRecord = RecordResult::CannotOpen;

    bool Run(IConnectDlgHost& host, IConnectTarget& target, BYTE nAlpha)
    {
        ++runs;
        alpha = nAlpha;
        CConnectForm form;
        form.LoadServerIP();
        form.m_bReady = 1;
        if (!script || !script(form, host))
            return false;
        if (!form.TakePort())
            return false;
        form.LimitTexts();
        form.SaveServerIP();
        lastRecord = RecordServer(AddressBookPath(host.DataLocation()), form.BookRecord(), host.Now());
        form.ResolveAddress(resolve);
        return form.HandOver(target);
    }
};

// Types a server with a port of the operator's choice.
inline DialogScript TypeServer(const std::string& address, int port, const std::string& id,
                               const std::string& password, const std::string& description)
{
    return [=](CConnectForm& form, IConnectDlgHost&) {
        form.m_strAddress = address;
        form.OnAddressOrPortChanged();
        form.ChoosePort();
        form.m_strPort = std::to_string(port);
        form.m_strID = id;
        form.m_strPassword = password;
        form.m_strDescription = description;
        return true;
    };
}

inline ClientDeps QuietDeps(const std::shared_ptr<FakeConnectDialog>& dialog)
{
    ClientDeps d;
    d.inhibitScreenSaver = [] { return std::shared_ptr<void>(); };
    d.hasSoundDevice = [] { return false; };
    d.loadDecoder = []() -> std::unique_ptr<DecoderLibrary> { return nullptr; };
    d.loadResources = []() -> std::unique_ptr<ResourceLibrary> { return nullptr; };
    d.createMixer = [] { return CreateInProcessMixer(40000, false); };
    d.enumMonitors = [] {
        std::array<MonitorInfo, 4> m{};
        m[0].monitor = m[0].workArea = QRect(0, 0, 1920, 1080);
        m[0].valid = m[0].primary = true;
        return m;
    };
    d.isReadOnlyMedia = [] { return false; };
    d.createConnectLog = [] { return std::unique_ptr<CConnectLog>(); };
    d.now = [] { return std::time_t(1215000000); };
    d.findSettingsFile = [] { return std::string(); };
    d.userLanguageId = [] { return WORD(1033); };
    d.runConnectDialog = [dialog](QWidget*, IConnectDlgHost& host, IConnectTarget& target, BYTE alpha) {
        return dialog->Run(host, target, alpha);
    };
    return d;
}

// QuietDeps with the real decoder library built beside the tests.
inline ClientDeps DecodingDeps(const std::shared_ptr<FakeConnectDialog>& dialog)
{
    ClientDeps d = QuietDeps(dialog);
    d.loadDecoder = []() -> std::unique_ptr<DecoderLibrary> {
        auto lib = std::make_unique<DecoderLibrary>();
        if (!lib->Load(std::string(K5_BINARY_DIR) + "/bin/libH264_D1.so"))
            return nullptr;
        return lib;
    };
    return d;
}

// The main window with its notifications noted instead of shown (a box would
// wait for a click).
class MainWindow : public CClientDlg
{
public:
    explicit MainWindow(const std::shared_ptr<FakeConnectDialog>& dialog)
        : CClientDlg(nullptr, QuietDeps(dialog))
    {
    }
    explicit MainWindow(const ClientDeps& deps) : CClientDlg(nullptr, deps) {}
    ~MainWindow() override
    {
        if (!m_bDestroyedHere) {
            Shutdown();
            DestroyWindow();
        }
    }
    void Close()
    {
        m_bDestroyedHere = true;
        Shutdown();
        DestroyWindow();
    }

    std::vector<LPARAM> notifications;
    std::vector<UINT> messages;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(msg);
        if (msg == WM_NOTIFY_EVENT) {
            notifications.push_back(lParam);
            return 0;
        }
        return CClientDlg::WindowProc(msg, wParam, lParam);
    }
    bool Notified(LPARAM lParam) const
    {
        return std::find(notifications.begin(), notifications.end(), lParam) != notifications.end();
    }
    std::size_t Count(UINT msg) const
    {
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), msg));
    }

private:
    bool m_bDestroyedHere = false;
};

// The main window with its notices shown as the operator sees them.
class OperatorWindow : public CClientDlg
{
public:
    explicit OperatorWindow(const ClientDeps& deps) : CClientDlg(nullptr, deps) {}
    ~OperatorWindow() override
    {
        Shutdown();
        DestroyWindow();
    }
    // How many messages `msg` have reached the window so far (handled or
    // being handled).
    std::size_t Arrived(UINT msg) const
    {
        const auto it = m_arrived.find(msg);
        return it == m_arrived.end() ? 0 : it->second;
    }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        ++m_arrived[msg];
        return CClientDlg::WindowProc(msg, wParam, lParam);
    }

private:
    std::map<UINT, std::size_t> m_arrived;
};

// What the grid says across its middle now, as the built bundle words it:
// the lines it draws while what the operator asked for waits (a Play, the
// setup image, live view behind a download's drive), none when it draws
// none. The grid is painted, and the lines that paint drew are read with
// its middle, probed for the waiting colour (COLORREF 0xD7D700) in the
// strokes of the text: lines named and not seen fail the test, and so do
// strokes seen where no line was drawn.
inline QStringList GridSays(CClientDlg& dlg)
{
    ResourceLibrary texts;
    EXPECT_TRUE(texts.Load(K5_BINARY_DIR "/bin/MiraRes.rcc"));
    CVideoGridDlg& grid = *dlg.m_pVideoWnd;
    ResourceLibrary::SetCurrent(&texts);
    QCoreApplication::processEvents();
    const QImage image = grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QStringList lines = grid.WaitLinesDrawn();
    ResourceLibrary::SetCurrent(dlg.m_hResDll.get());
    // The text's own colour, exactly (a caption's cyan is brighter).
    const QRgb waiting = qRgb(0x00, 0xD7, 0xD7);
    int strokes = 0;
    const int middle = image.height() / 2;
    for (int y = std::max(0, middle - image.height() / 10); y <= middle + image.height() / 10; ++y)
        for (int x = 0; x < image.width(); ++x)
            strokes += image.pixel(x, y) == waiting ? 1 : 0;
    EXPECT_EQ(strokes >= 20, !lines.isEmpty())
        << strokes << " strokes; the grid drew: " << lines.join(QStringLiteral(" / ")).toStdString();
    return lines;
}

// How many seconds behind the recorder's clock a line of the grid says live
// view stands ("Live view is 2 min 15 s behind: ..."); -1 when it says no
// figure.
inline int BehindSecondsSaid(const QString& line)
{
    static const QRegularExpression said(
        QStringLiteral("^Live view is (?:(\\d+) h )?(?:(\\d+) min)? ?(?:(\\d+) s)? behind: "
                       "the download's drive holds it back$"));
    const QRegularExpressionMatch m = said.match(line);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

// The grid says, and says only, that live view waits for the download's
// drive: with how far behind it is, or without a figure where no live
// picture told the recorder's clock.
inline bool SaysLiveWaitsForTheDrive(const QStringList& lines)
{
    return lines.size() == 1 && (lines[0] == QStringLiteral("Live view waits for the download's drive...") ||
                                 BehindSecondsSaid(lines[0]) >= 0);
}

// The box tells a session's end that may still be joined by the download
// that end cut: its writer still closes its sets (its bar is up), or their
// end is kept and its notice not yet handled. An operator reads such a box
// for longer than that takes; a test that answers boxes at once waits for it.
inline bool SessionEndMayStillTellADownload(const CClientDlg& dlg, const CSkinMessageDlg& box)
{
    return box.m_nLineCount > 0 && box.m_szLine[0] == QStringLiteral("Disconnected from the recorder.") &&
           (dlg.m_pTransferBarDlg || !dlg.m_drainingBars.empty() || dlg.DownloadEnds()->Untold() > 0);
}

// The notice of a closed download: the first of the boxes shown from `mark`
// on whose first line tells a download, once the window's box has gone.
inline std::vector<QString> DownloadNoticeOf(const std::vector<std::vector<QString>>& boxes, std::size_t mark,
                                             const CClientDlg& dlg)
{
    std::vector<QString> found;
    RunUntil([&] {
        for (std::size_t i = mark; i < boxes.size(); ++i) {
            const QString first = boxes[i].empty() ? QString() : boxes[i][0];
            if (first.startsWith(QStringLiteral("Download")) ||
                first.startsWith(QStringLiteral("Connection ended"))) {
                found = boxes[i];
                return !dlg.m_pMessageDlg;
            }
        }
        return false;
    });
    return found;
}

// What a cut download's notice says its sets keep: its name, the time of
// its last whole picture (recorder seconds, told as the recorder's clock
// reads) and how many sets.
inline QString KeptUpTo(const QString& name, std::uint32_t reach, int sets = 1)
{
    const std::uint32_t day = reach % 86400;
    return QStringLiteral("Kept as %1, up to %2:%3:%4, sets: %5")
        .arg(name)
        .arg(day / 3600, 2, 10, QLatin1Char('0'))
        .arg(day / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(day % 60, 2, 10, QLatin1Char('0'))
        .arg(sets);
}

// Grants `user` every right except those cleared in `rights` (stop rec,
// setup, search, backup, PTZ, hidden, admission, reboot).
inline k5sim::Bytes RightsFor(const std::string& user,
                              std::array<std::uint8_t, 8> rights = {1, 1, 1, 1, 1, 1, 1, 1})
{
    k5sim::UserRow row;
    row.name = user;
    row.password = "pw";
    row.rights = rights;
    return k5sim::BuildRightChange({row});
}

// A loopback port nobody listens on: a connect there is refused.
inline int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// What a next start's main window tells of the download ends kept for it,
// as its box would once shown ("" when it tells none).
inline std::string ToldByANewMainWindow()
{
    std::string told;
    MainWindow next(std::make_shared<FakeConnectDialog>());
    EXPECT_TRUE(next.Create());
    QCoreApplication::processEvents();
    if (next.Notified(MakeNotifyParam(NOTIFY_EARLIER_DOWNLOAD_ENDS, 0))) {
        told = next.NotifySnapshot().earlierDownloadEnds;
        next.EarlierDownloadEndsShown();
    }
    next.Close();
    return told;
}

} // namespace mainsim
