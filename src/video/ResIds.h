// Bitmap and string ids the video folder loads from the resource bundle.
#pragma once

// --- Video grid: icon pairs, each a mask (black where the icon shows) and
// an image (the icon on black), 16 x 16.
// Play speed: 1600/1601 pause (code 0), 1602/1603 forward (codes 1 to 6),
// 1604/1605 a spare pair, 1606/1607 backward (codes -1 to -6).
constexpr int IDB_GRID_SPEED_FIRST = 1600;
constexpr int IDB_GRID_SPEED_LAST = 1607;
// Audio: 1610/1611 the channel being heard, 1612/1613 a channel with audio.
constexpr int IDB_GRID_AUDIO_FIRST = 1610;
constexpr int IDB_GRID_AUDIO_LAST = 1613;
// PTZ: 1733/1734 PTZ state 2, 1735/1736 PTZ state 1.
constexpr int IDB_GRID_PTZ_FIRST = 1733;
constexpr int IDB_GRID_PTZ_LAST = 1736;
// Single steps: 2289/2290 back (code 10), 2291/2292 forward (code 11).
constexpr int IDB_GRID_STEP_FIRST = 2289;
constexpr int IDB_GRID_STEP_LAST = 2292;
// Watermark: 2300/2301 checked (states 1 and 2), 2302/2303 not verified (state 0).
constexpr int IDB_GRID_WATERMARK_FIRST = 2300;
constexpr int IDB_GRID_WATERMARK_LAST = 2303;

// The warning shown across a cell whose recording failed its watermark check.
constexpr int IDS_GRID_WATERMARK_WARNING = 6062;
// The Load dialog's preview, when the file under the cursor is not read
// within the bound of folder work.
constexpr int IDS_PREVIEW_NO_ANSWER = 7573;
// Across the grid while a Play waits for the recorder's answer, while the
// setup image does, and while live view waits for a download's drive.
constexpr int IDS_GRID_WAITING = 5810;
// A Play that waits its turn behind an earlier one ("%1": its seconds at most).
constexpr int IDS_GRID_PLAY_EARLIER_OWED = 7696;
constexpr int IDS_GRID_SETUP_WAITING = 7660;
constexpr int IDS_GRID_LIVE_WAITS_FOR_DRIVE = 7720;
// The same with how far behind the recorder's clock live view stands ("%1",
// a lag in the words below: seconds; minutes and seconds; minutes; hours and
// minutes).
constexpr int IDS_GRID_LIVE_BEHIND_FOR_DRIVE = 7721;
constexpr int IDS_LAG_SECONDS = 7722;
constexpr int IDS_LAG_MINUTES_SECONDS = 7723;
constexpr int IDS_LAG_MINUTES = 7724;
constexpr int IDS_LAG_HOURS_MINUTES = 7725;
constexpr int IDS_GRID_RESTARTING = 8244;
