// Ids of the bitmaps and texts the protocol client's windows load from the
// resource bundle. IDB_ names are bitmaps, IDS_ names string-table texts; a
// _FIRST/_LAST pair declares every id in between.
#pragma once

// --- Connect dialog -----------------------------------------------------------
constexpr int IDB_CONNECT_BACK = 2000;
// Label plates of the five fields (address, port, ID, password, description).
constexpr int IDB_CONNECT_LABEL_FIRST = 2001;
constexpr int IDB_CONNECT_LABEL_LAST = 2005;
// The OK / Cancel face shared by the skinned dialogs.
constexpr int IDB_DIALOG_BUTTON = 2009;
// The face of the two port buttons.
constexpr int IDB_CONNECT_PORT_BUTTON = 2010;
// Opens the address book.
constexpr int IDB_CONNECT_BOOK_BUTTON = 2014;

constexpr int IDS_CONNECT_ADDRESS = 5497;
constexpr int IDS_CONNECT_PORT = 5540;
constexpr int IDS_CONNECT_ID = 5486;
constexpr int IDS_CONNECT_PASSWORD = 5487;
constexpr int IDS_CONNECT_DESCRIPTION = 5881;
constexpr int IDS_CONNECT_DEFAULT_PORT = 5495;
constexpr int IDS_CONNECT_CHOOSE_PORT = 5543;
constexpr int IDS_DIALOG_OK = 5541;
constexpr int IDS_DIALOG_CANCEL = 5542;

// --- Address book -------------------------------------------------------------
constexpr int IDB_BOOK_BACK = 2015;

constexpr int IDS_BOOK_SAVE = 6118;
constexpr int IDS_BOOK_EDIT = 5241;
constexpr int IDS_BOOK_DELETE = 5242;
constexpr int IDS_BOOK_IMPORT = 6110;
constexpr int IDS_BOOK_EXPORT = 6111;
// Asked at the first imported server the book already holds.
constexpr int IDS_BOOK_OVERWRITE_ALL = 6112;
// Asked per duplicate, under its address and port.
constexpr int IDS_BOOK_OVERWRITE_ONE = 6113;
// An import that met the 2000-server limit: each line follows a number
// (how many were left out; the limit).
constexpr int IDS_BOOK_LEFT_OUT = 6114;
constexpr int IDS_BOOK_LIMIT = 6115;
// A book file that was cut off or had a damaged header.
constexpr int IDS_BOOK_DAMAGED = 6116;
constexpr int IDS_BOOK_DAMAGED_KEPT = 6117;
// The book's line while its file is written at the close, and when the data
// folder does not answer within its bound; the box of a write that failed.
constexpr int IDS_BOOK_SAVING = 7525;
constexpr int IDS_BOOK_NO_ANSWER = 7526;
constexpr int IDS_BOOK_NOT_SAVED = 7527;
// The book's line while its file is read as it opens, while a file to import
// is read and while the book is exported; the box of an export that failed.
constexpr int IDS_BOOK_READING = 7540;
constexpr int IDS_BOOK_READ_NO_ANSWER = 7541;
constexpr int IDS_BOOK_IMPORTING = 7542;
constexpr int IDS_BOOK_IMPORT_NO_ANSWER = 7543;
constexpr int IDS_BOOK_EXPORTING = 7544;
constexpr int IDS_BOOK_EXPORT_NO_ANSWER = 7545;
constexpr int IDS_BOOK_NOT_EXPORTED = 7546;
// The connect dialog's line after OK while the server is recorded in the
// book (and past the folder's bound), and while a host name is looked up.
constexpr int IDS_CONNECT_RECORDING = 7547;
constexpr int IDS_CONNECT_RECORD_NO_ANSWER = 7548;
constexpr int IDS_CONNECT_LOOKING_UP = 7549;
// OK on an empty address.
constexpr int IDS_CONNECT_NO_ADDRESS = 7611;

// --- Firmware upgrade dialog ----------------------------------------------------
constexpr int IDB_FW_PROGRESS_BACK = 1644;
constexpr int IDB_FW_PROGRESS_BAR = 1645;
constexpr int IDB_FW_BACK = 1646;
constexpr int IDB_FW_CHECK_ON = 1692;
constexpr int IDB_FW_CHECK_OFF = 1693;
constexpr int IDB_FW_CHECK_MASK = 1694;
constexpr int IDB_FW_LABEL = 1700;
constexpr int IDB_FW_STATUS_LINE = 2011;
constexpr int IDB_FW_BUTTON = 2012;
// Row names: boot loader and the components of types 3, 4, 5, 6.
constexpr int IDS_FW_NAME_BOOT = 5180;
constexpr int IDS_FW_NAME_TYPE3 = 5181;
constexpr int IDS_FW_NAME_TYPE4 = 5182;
constexpr int IDS_FW_NAME_TYPE5 = 5184;
constexpr int IDS_FW_NAME_TYPE6 = 5185;
constexpr int IDS_FW_UPLOADING = 5186;
constexpr int IDS_FW_WRITING = 5187;
constexpr int IDS_FW_CLOSE = 5188;
constexpr int IDS_FW_STOPPED = 5190;
constexpr int IDS_FW_REFUSED_17 = 5191;
constexpr int IDS_FW_REFUSED_18 = 5192;
constexpr int IDS_FW_FAILED = 5193;
constexpr int IDS_FW_DONE = 5194;
constexpr int IDS_FW_START = 5420;
constexpr int IDS_FW_STOP = 5189;
constexpr int IDS_FW_REFUSED = 5083;
// A row refused for a reason without a text of its own ("%1": the reason).
constexpr int IDS_FW_REFUSED_OTHER = 7691;
// A request the recorder took and never answered within the session's
// silence limit: the search window's line, and the main window's notice for
// the requests whose window has gone (a Play) or never opened (the setup image).
constexpr int IDS_RECORDER_NO_ANSWER = 7633;
// The search window's line for a late answer shown.
constexpr int IDS_RECORDER_ANSWERED_LATE = 7693;
// A question that waits its turn while the recorder owes the answer to an
// earlier request of its kind ("%1": the whole seconds it waits at most): the
// search window's line and the firmware window's; a Play's, under the main
// window's Setup button and across the grid.
constexpr int IDS_RECORDER_EARLIER_OWED = 7695;
constexpr int IDS_PLAY_EARLIER_OWED = 7696;
