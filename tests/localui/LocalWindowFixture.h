// What every test of the local search window needs: the built resource
// bundle, a main window fake with a data folder, and waiting for posted
// messages without sleeping on a clock.
#pragma once

#include "../BuiltBundle.h"
#include "../WidgetInput.h"
#include "../ZoneScope.h"
#include "LocalTestData.h"
#include "LocalTestDir.h"
#include "local/LocalHost.h"
#include "local/LocalSearchDlg.h"
#include "platform/ResourceLibrary.h"

#include <QApplication>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

class FakeLocalMain : public ILocalHost
{
public:
    WndHandle HostHandle() const override { return WndHandle(); }
    std::string DataLocation() const override { return location; }
    void PostNotifyEvent(int code, int subCode) override { notes.emplace_back(code, subCode); }
    void WriteConnectLog(int, int, int, int, const char*, const char*) override {}
    void SetVideoViewMode(int) override {}
    void SetLastChannelMask(int) override {}
    bool ReadOnlyMedia() const override { return readOnly; }
    LastLocalSearch* LastSearch() override { return &last; }
    int LocalDateFormat() const override { return dateFormat; }
    const Playlist* RunningPlaylist() const override { return running ? &playlist : nullptr; }
    std::time_t LocalNow() const override { return now; }
    void CloseLocalPlayer() override
    {
        ++closes;
        running = false;
        playlist.clear();
    }
    bool StartLocalPlayer(Playlist& list, Playlist::iterator current) override
    {
        startTimes.push_back(current->nPlayStart);
        playlist.splice(playlist.end(), list);
        running = true;
        return true;
    }
    void ReportSkippedSet(const std::string& name) override { skipped.push_back(name); }
    void ReportSkippedSets(int count, const std::string& first, const std::string& missing) override
    {
        skippedCounts.push_back(count);
        skippedMissing.push_back(missing);
        ReportSkippedSet(first);
    }
    void ReportCutSets(int count, const std::string& first, bool again) override
    {
        cut.emplace_back(count, first);
        cutAgain.push_back(again);
    }
    void ReportPlayCut(const LocalPlayCut& cut) override { playCuts.push_back(cut); }
    RemotePlaybackState RemotePlayback() const override { return remote; }
    int LostConnectLogRecords() const override { return lostLogRecords; }
    int EarlierLostConnectLogRecords() const override { return earlierLostLogRecords; }
    void EarlierLostConnectLogRecordsTold() override { ++earlierLostTold; }
    // A connection that plays back (`runs`) or only awaits a live answer (`busy`).
    void SetRemote(bool runs, bool busy)
    {
        remote = RemotePlaybackState();
        remote.connected = runs || busy;
        remote.login = remote.play = runs;
        remote.liveReqPending = busy && !runs;
    }

    std::string location;
    bool readOnly = false;
    int dateFormat = 0;
    // 2008-03-20 at noon on the PC, whatever its zone: the day the pages open on.
    std::time_t now = MachineNoon(2008, 3, 20);
    LastLocalSearch last;
    Playlist playlist;
    bool running = false;
    int closes = 0;
    std::vector<int> startTimes;
    std::vector<std::pair<int, int>> notes;
    std::vector<std::string> skipped;
    std::vector<int> skippedCounts;
    std::vector<std::string> skippedMissing;      // what ReportSkippedSets said is missing
    std::vector<std::pair<int, std::string>> cut; // the folder's notices: count, first
    std::vector<bool> cutAgain;                   // each told again, naming the first cut since
    std::vector<LocalPlayCut> playCuts;           // what the Plays told
    RemotePlaybackState remote;
    int lostLogRecords = 0;
    int earlierLostLogRecords = 0;
    int earlierLostTold = 0;
};

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return PumpUntil(done, limit);
}

// The three ways an operator closes the window: 0 its Close, 1 its Cancel,
// 2 a close posted to it (the window manager's).
inline void CloseLocalWindow(CLocalSearchDlg& dlg, int way)
{
    if (way == 0)
        ClickWidget(&dlg.m_btnClose);
    else if (way == 1)
        ClickWidget(&dlg.m_btnCancel);
    else
        PostMessage(dlg.Handle(), WM_CLOSE, 0, 0);
}

// Until the window's folder reads are done (their results delivered).
inline void Settle(CLocalSearchDlg& dlg)
{
    EXPECT_TRUE(WaitFor([&] { return !dlg.Reading(); })) << "a folder read never ended";
}

// Folder listings wait until the test lets them go (a share that stopped
// answering), or give up after a bound so that a read the window waits for
// fails the test instead of hanging it. With `holdVid` the listings go at
// once and the opens of .vid files wait instead: a folder's read is shown,
// and the look at the sets' ends that follows it is held.
class GatedFiles : public CountingFiles
{
public:
    explicit GatedFiles(bool holdVid = false) : m_holdVid(holdVid) {}
    std::vector<std::string> Names(const std::string& folder) override
    {
        if (!m_holdVid)
            Wait();
        return CountingFiles::Names(folder);
    }
    std::unique_ptr<ILocalReadable> Open(const std::string& path) override
    {
        if (m_holdVid && path.size() > 4 && path.compare(path.size() - 4, 4, ".vid") == 0)
            Wait();
        return CountingFiles::Open(path);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_open.notify_all();
    }
    int Waiting()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_waiting;
    }
    int TimedOut()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_timedOut;
    }

private:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting;
        if (!m_open.wait_for(lock, std::chrono::seconds(5), [this] { return m_released; }))
            ++m_timedOut;
    }

    const bool m_holdVid;
    std::mutex m_lock;
    std::condition_variable m_open;
    bool m_released = false;
    int m_waiting = 0, m_timedOut = 0;
};

// Until the test lets the held read go, no worker may outlive the source.
inline void ReleaseAndDrain(GatedFiles& files)
{
    files.Release();
    EXPECT_TRUE(WaitFor([] { return LocalFolderReadsRunning() == 0; }));
    SetLocalFileSourceForTesting(nullptr);
}

class LocalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseBuiltBundle();
        main.location = LocalScratch();
    }
    // The window, initialised and shown as DoModal would, without its loop.
    std::unique_ptr<CLocalSearchDlg> Open()
    {
        auto dlg = std::make_unique<CLocalSearchDlg>(&main, 255);
        dlg->Create();
        QApplication::processEvents();
        Settle(*dlg);
        return dlg;
    }

    FakeLocalMain main;
};
