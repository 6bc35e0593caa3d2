// Ids of the bitmaps and texts the local windows load from the resource bundle.
#pragma once

// Caption of the local search window's Cancel button.
constexpr int IDS_LOCAL_SEARCH_CANCEL = 5542;

// The event list's line when it holds only the newest of the folder's
// events ("%1" kept, "%2" found).
constexpr int IDS_LOCAL_EVENTS_CUT = 5586;

// Kinds of the connection log's connection events (type 2: login accepted,
// disconnected, connecting failed, the session ended as the restart the
// operator confirmed, a download that restart cut).
constexpr int IDS_LOCAL_LOG_LOGIN = 7343;
constexpr int IDS_LOCAL_LOG_DISCONNECTED = 7344;
constexpr int IDS_LOCAL_LOG_CONNECT_FAILED = 7345;
constexpr int IDS_LOCAL_LOG_REBOOT = 7346;
constexpr int IDS_LOCAL_LOG_DOWNLOAD_CUT = 7347;

// The local search window's line while the download folder is read, without
// and with the count of sets read so far ("%1").
constexpr int IDS_LOCAL_READING = 5596;
constexpr int IDS_LOCAL_READING_COUNT = 5597;
// Beside a set in the file list that was never closed (a power cut, a killed
// client): it holds what was written up to then.
constexpr int IDS_LOCAL_SET_CUT = 5599;
// Beside a set whose index was damaged but whose every picture is there: it
// is read from its records, and nothing is missing.
constexpr int IDS_LOCAL_SET_INDEX_DAMAGED = 7735;
// Beside a set in the file list that a download of this client is still
// writing, and beside one whose .vih or .vid is missing.
constexpr int IDS_LOCAL_SET_WRITING = 5593;
constexpr int IDS_LOCAL_SET_FILES_MISSING = 5594;

// The Log page's lines: while the connection log is read, when its folder
// does not answer within the bound, and the records of this run and of an
// earlier one the log lost ("%1").
constexpr int IDS_LOCAL_LOG_READING = 7520;
constexpr int IDS_LOCAL_LOG_NO_ANSWER = 7521;
constexpr int IDS_LOCAL_LOG_LOST = 7522;
constexpr int IDS_LOCAL_LOG_LOST_EARLIER = 7528;
