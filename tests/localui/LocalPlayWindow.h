// What the tests of local playback in the real main window share: its parts
// with the built texts and the connection log (and the real decoder where
// pictures are read), a Play from the date and time page as the operator
// gives it, a press of one of its buttons, and the line under the playback
// buttons.
#pragma once

#include "../net/app/MainWindowSim.h"
#include "LocalWindowFixture.h"
#include "SteppedPlayClock.h"

#include "local/LocalDateTimePage.h"
#include "net/ConnectLog.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace localplay {

using mainsim::FakeConnectDialog;

inline ClientDeps DepsWithLogAndTexts(const std::shared_ptr<FakeConnectDialog>& dialog, bool decoding = false)
{
    ClientDeps d = decoding ? mainsim::DecodingDeps(dialog) : mainsim::QuietDeps(dialog);
    d.createConnectLog = [] { return std::make_unique<CConnectLog>(); };
    d.loadResources = []() -> std::unique_ptr<ResourceLibrary> {
        auto lib = std::make_unique<ResourceLibrary>();
        lib->Load(K5_BINARY_DIR "/bin/MiraRes.rcc");
        return lib;
    };
    return d;
}

// The main window's parts for a window whose local playback the test's clock
// paces.
inline ClientDeps ClockedDeps(SteppedPlayClock& clock, bool decoding = false)
{
    ClientDeps deps =
        DepsWithLogAndTexts(std::make_shared<FakeConnectDialog>(), decoding); // no script: Cancel
    deps.localPlayClock = &clock;
    return deps;
}

// Opens `search` as the operator's LSearch does, settled on its first page.
inline void OpenSettled(CLocalSearchDlg& search)
{
    search.Create();
    QApplication::processEvents();
    Settle(search);
}

// Plays the Download folder's sets from `at` (09:59 on 1 July 2008), as the
// operator does: LSearch, the date and time page, Play.
inline void PlayFromDateTimePage(CClientDlg& dlg, const Usertime& at = Usertime{2008, 6, 0, 9, 59, 0})
{
    CLocalSearchDlg search(&dlg, 255);
    OpenSettled(search);
    auto* page = dynamic_cast<CLocalDateTimePage*>(search.Page(LocalSlot::DateTime));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->m_btnPlay.m_bEnabled);
    page->Model().Row(0) = at;
    ClickWidget(&page->m_btnPlay);
    ASSERT_TRUE(mainsim::RunUntil([&] { return search.Ended(); }));
}

inline void Press(CClientDlg& dlg, int id)
{
    CSkinButton* b = dlg.Button(id);
    ASSERT_NE(b, nullptr);
    ClickWidget(b, QPoint(b->width() / 2, b->height() / 2));
}

// The whole line under the playback buttons (the label shortens it in its
// middle where it is wider than its room).
inline std::string LineOf(const CClientDlg& dlg)
{
    return dlg.m_lblLocalSet.GetWindowText().toStdString();
}

// The line's words after the set's name.
inline const std::string kDot = "  \u00B7  ";

// A recorder time of the sets' day as the boxes and the clock show it.
inline std::string WallTime(std::uint32_t t)
{
    const std::time_t at = t;
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

} // namespace localplay
