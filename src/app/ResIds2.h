// Ids of the bitmaps and texts that the notification box, the clocks, the
// transfer bar and the split bar load from the resource bundle. IDB_ names are
// bitmaps, IDS_ names are string-table texts; a _FIRST/_LAST pair declares
// every id in between. The res tests check each one exists.
#pragma once

// Notification box: background, the three line plates, the OK/Cancel strip.
constexpr int IDB_MSGBOX_BACK = 1640;
constexpr int IDB_MSGBOX_LINE_TOP = 1641;
constexpr int IDB_MSGBOX_LINE_MIDDLE = 1642;
constexpr int IDB_MSGBOX_LINE_BOTTOM = 1643;
constexpr int IDB_MSGBOX_BUTTON = 2009;

// Transfer bar.
constexpr int IDB_XFERBAR_BACK = 1634;
constexpr int IDB_XFERBAR_PROGRESS_BACK = 1635;
constexpr int IDB_XFERBAR_PROGRESS_FILL = 1636;
constexpr int IDB_XFERBAR_STOP = 1625;

// Split bar: background, the nine layout buttons (the main window's own split
// buttons) and the Esc button.
constexpr int IDB_SPLITBAR_BACK = 1536;
constexpr int IDB_SPLITBAR_LAYOUT_FIRST = 1510;
constexpr int IDB_SPLITBAR_LAYOUT_LAST = 1518;
constexpr int IDB_SPLITBAR_ESC = 1537;

// Clock digit strips.
constexpr int IDB_CLOCK_MAIN_DATE = 1590;
constexpr int IDB_CLOCK_MAIN_TIME = 1591;
constexpr int IDB_CLOCK_PLAY_DATE = 1592;
constexpr int IDB_CLOCK_PLAY_TIME = 1593;
constexpr int IDB_CLOCK_PLAY_MARK = 1594;

// Notification texts.
constexpr int IDS_NOTIFY_DB_CRC_ERROR = 5050;
constexpr int IDS_NOTIFY_DB_REASON_LOCKED = 5051;
constexpr int IDS_NOTIFY_BACKUP_NO_SPACE_RECORDER = 5052;
constexpr int IDS_NOTIFY_CONNECT_REFUSED = 5053;
constexpr int IDS_NOTIFY_NACK_NOT_READY = 5054;
constexpr int IDS_NOTIFY_NACK_DISK = 5055;
constexpr int IDS_NOTIFY_DB_REASON_INVALID = 5056;
constexpr int IDS_NOTIFY_BYE_USER_LIMIT = 5057;
constexpr int IDS_NOTIFY_FW_REASON_WRITE = 5058;
constexpr int IDS_NOTIFY_FW_REASON_IMAGE = 5059;
constexpr int IDS_NOTIFY_BYE_SHUTDOWN = 5060;
constexpr int IDS_NOTIFY_BACKUP_NO_SPACE_LOCAL = 5061;
constexpr int IDS_NOTIFY_BYE_REBOOT = 5062;
constexpr int IDS_NOTIFY_FW_FAILED = 5063;
constexpr int IDS_NOTIFY_FW_DONE = 5064;
constexpr int IDS_NOTIFY_REC_DISK = 5065;
constexpr int IDS_NOTIFY_BYE_SETUP = 5066;
constexpr int IDS_NOTIFY_FW_FOUND = 5067;
constexpr int IDS_NOTIFY_FW_NONE = 5068;
constexpr int IDS_NOTIFY_NO_DATA = 5069;
// A downloaded set left out by a local scan or playback; its name follows.
constexpr int IDS_NOTIFY_SET_SKIPPED = 5549;
constexpr int IDS_NOTIFY_SET_SKIPPED_ONE = 5587;
// The first of them with its name for "%1", and the files of it that cannot
// be found for "%1".
constexpr int IDS_NOTIFY_SET_SKIPPED_NAMED = 5591;
constexpr int IDS_NOTIFY_SET_FILES_MISSING = 5595;
// Downloaded sets never closed (a power cut, a killed client), kept and
// played as far as they were written; the first one's name follows.
constexpr int IDS_NOTIFY_SET_CUT = 5598;
// The folder told again: the first set cut short since it was told.
constexpr int IDS_NOTIFY_SET_CUT_SINCE = 7683;
// A local Play met the end of a set cut short: where its pictures end,
// followed or not by the time play goes on from.
constexpr int IDS_NOTIFY_PLAY_CUT_HOLDS = 7681;
constexpr int IDS_NOTIFY_PLAY_CUT_FROM = 7682;
constexpr int IDS_NOTIFY_PLAY_CUT_ENDS = 7684;
// The line under the playback buttons: a pause at an end of a download and
// the download play goes on into ("%1") that way, or nothing that way; a set
// play passed that cannot be read ("%1"), and its files that are missing
// ("%2").
constexpr int IDS_LINE_PAUSED_NEXT = 7736;
constexpr int IDS_LINE_PAUSED_BEFORE = 7737;
constexpr int IDS_LINE_PAUSED_END = 7738;
constexpr int IDS_LINE_PAUSED_START = 7739;
constexpr int IDS_LINE_SET_UNREADABLE = 7740;
constexpr int IDS_LINE_SET_MISSING = 7741;
constexpr int IDS_NOTIFY_NACK_OTHER_USER = 5070;
constexpr int IDS_NOTIFY_BYE_LOGIN = 5071;
constexpr int IDS_NOTIFY_FW_REASON_TRANSFER = 5072;
constexpr int IDS_NOTIFY_BYE_TIMEOUT = 5073;
constexpr int IDS_NOTIFY_NACK_UPGRADING = 5074;
// A recorder answer that could not be taken (too large or malformed).
constexpr int IDS_NOTIFY_NACK_ANSWER_DROPPED = 5995;
constexpr int IDS_NOTIFY_NACK_ANSWER_DROPPED_2 = 5997;
constexpr int IDS_NOTIFY_EVENTS_CUT = 5588;
constexpr int IDS_NOTIFY_EVENTS_CUT_2 = 5589;
constexpr int IDS_NOTIFY_EVENTS_CUT_3 = 5590;
constexpr int IDS_NOTIFY_DB_UPDATE_REFUSED = 5075;
constexpr int IDS_NOTIFY_DB_UPDATED = 5076;
constexpr int IDS_NOTIFY_REBOOT_ASK = 5077;
constexpr int IDS_NOTIFY_TRY_AGAIN = 5078;
constexpr int IDS_NOTIFY_DISCONNECTED = 5079;
constexpr int IDS_NOTIFY_SOCKET_FAILED = 5080;
constexpr int IDS_NOTIFY_NACK_NOT_ALLOWED = 5081;
constexpr int IDS_NOTIFY_BYE_ADMIN = 5082;
constexpr int IDS_NOTIFY_REFUSED = 5083;
constexpr int IDS_NOTIFY_BUSY = 5084;
constexpr int IDS_NOTIFY_LISTEN_IN_USE = 5085;
constexpr int IDS_NOTIFY_LISTEN_NO_AUDIO = 5086;
constexpr int IDS_NOTIFY_CONNECT_TIMEOUT = 5087;
constexpr int IDS_NOTIFY_FW_REASON_VERIFY = 5088;
constexpr int IDS_NOTIFY_FW_REASON_VERSION = 5089;
// Its own text: 5090 names the action (the Basic page's button, the log entry).
constexpr int IDS_NOTIFY_DB_INIT_ASK = 5996;
constexpr int IDS_NOTIFY_DB_INIT_WARN = 5091;
constexpr int IDS_NOTIFY_NACK_STREAMS = 5092;
constexpr int IDS_NOTIFY_NO_PERMISSION = 5093;
constexpr int IDS_NOTIFY_VERSION = 5410;
constexpr int IDS_NOTIFY_OK = 5541;
constexpr int IDS_NOTIFY_CANCEL = 5542;
constexpr int IDS_NOTIFY_RESET_ASK = 5821;
constexpr int IDS_NOTIFY_RESET_WARN = 5822;
constexpr int IDS_NOTIFY_RESET_REBOOT = 5823;
constexpr int IDS_NOTIFY_SIZE_NEEDED = 5840;
constexpr int IDS_NOTIFY_SIZE_FREE = 5841;
constexpr int IDS_NOTIFY_DOWNLOAD_STOPPED = 7001;
constexpr int IDS_NOTIFY_PICTURE_NOT_SAVED = 7002;
constexpr int IDS_NOTIFY_CAUSE_DISK_FULL = 7003;
constexpr int IDS_NOTIFY_CAUSE_NOT_CREATABLE = 7004;
constexpr int IDS_NOTIFY_CAUSE_WRITE_ERROR = 7005;
constexpr int IDS_NOTIFY_FILES_KEPT = 7006;
constexpr int IDS_NOTIFY_FRAMES_LEFT_OUT = 7008;
// A settings store found damaged at start.
constexpr int IDS_NOTIFY_SETTINGS_DAMAGED = 7450;
constexpr int IDS_NOTIFY_SETTINGS_RESET = 7451;
constexpr int IDS_NOTIFY_SETTINGS_NONE_RESET = 7452;
constexpr int IDS_NOTIFY_SETTINGS_KEPT_AS = 7453;
constexpr int IDS_NOTIFY_SETTINGS_NOT_KEPT = 7454;
constexpr int IDS_NOTIFY_SETTINGS_REPAIRED = 7475;
constexpr int IDS_NOTIFY_SETTINGS_FOLDER_NOW = 7476;
// A data folder that cannot be written, at OK of the local setup.
constexpr int IDS_NOTIFY_FOLDER_UNWRITABLE = 7455;
// The same for a folder whose try did not end within the folders' bound.
constexpr int IDS_NOTIFY_FOLDER_NO_ANSWER = 7551;
constexpr int IDS_NOTIFY_CAUSE_NO_ANSWER = 7571;
// What the operator waited for, refused for a reason without a text of its own.
constexpr int IDS_NOTIFY_REFUSED_REASON = 7690;
// A log's Print that made nothing, and why.
constexpr int IDS_NOTIFY_PRINT_FAILED = 8240;
constexpr int IDS_NOTIFY_PRINT_NO_PRINTER = 8241;
constexpr int IDS_NOTIFY_PRINT_PAGE_REFUSED = 8242;
// A download the operator's restart of the recorder cut.
constexpr int IDS_NOTIFY_STOPPED_BY_RESTART = 8243;
// The main window's line from the OK of a restart to the session's end.
constexpr int IDS_MAIN_RESTARTING = 8244;
constexpr int IDS_NOTIFY_PICTURES_WAIT = 7572;
constexpr int IDS_NOTIFY_EARLIER_ENDS = 7591;
// A download cut: by its disk, by Quit now or by the system's shutdown.
constexpr int IDS_NOTIFY_CUT_DISK_FULL = 7592;
constexpr int IDS_NOTIFY_CUT_NOT_CREATABLE = 7593;
constexpr int IDS_NOTIFY_CUT_WRITE_ERROR = 7594;
constexpr int IDS_NOTIFY_CUT_BY_QUIT_NOW = 7595;
constexpr int IDS_NOTIFY_CUT_BY_SHUTDOWN = 7596;
constexpr int IDS_NOTIFY_KEPT_UP_TO = 7597;
constexpr int IDS_NOTIFY_NOTHING_OF_WRITTEN = 7598;
constexpr int IDS_NOTIFY_FOLDER_KEEP_ASK = 7456;
constexpr int IDS_NOTIFY_FOLDER_NOT_SAVED = 7477;
// The report of a Save of several pictures.
constexpr int IDS_NOTIFY_PICTURES_NOT_SAVED = 7457;
constexpr int IDS_NOTIFY_PICTURES_SAVED = 7458;
constexpr int IDS_NOTIFY_PICTURES_NONE_SAVED = 7459;
constexpr int IDS_NOTIFY_DOWNLOAD_COMPLETE = 7041;
constexpr int IDS_NOTIFY_STOPPED_BY_STOP = 7042;
constexpr int IDS_NOTIFY_STOPPED_BY_DISCONNECT = 7043;
constexpr int IDS_NOTIFY_STOPPED_CONNECTION_ENDED = 7044;
// The connection ended while a Backup waited for the drive: nothing began.
constexpr int IDS_NOTIFY_CONNECTION_ENDED_BEFORE = 7961;
constexpr int IDS_NOTIFY_STOPPED_NOT_ALLOWED = 7045;
constexpr int IDS_NOTIFY_STOPPED_BY_RECORDER = 7046;
constexpr int IDS_NOTIFY_SETS_KEPT = 7047;
constexpr int IDS_NOTIFY_NOTHING_WRITTEN = 7048;
constexpr int IDS_NOTIFY_QUIT_DOWNLOAD_RUNS = 7049;
constexpr int IDS_NOTIFY_QUIT_STOPS_IT = 7050;
// Quit while a Backup pressed waits for the drive (%1 its name).
constexpr int IDS_NOTIFY_QUIT_BACKUP_WAITS = 7532;
constexpr int IDS_NOTIFY_QUIT_BACKUP_WAITS_UNNAMED = 7533;
constexpr int IDS_NOTIFY_QUIT_DROPS_IT = 7534;
// Quit's question once what it asked about ended while it was open.
constexpr int IDS_NOTIFY_QUIT_NOTHING_RUNS = 7963;
constexpr int IDS_NOTIFY_QUIT_CUTS_NOTHING = 7964;
// Quit while a named download runs (%1 its name).
constexpr int IDS_NOTIFY_QUIT_NAMED_RUNS = 8155;
// What a question's OK that restarts the recorder cuts (%1 the name).
constexpr int IDS_NOTIFY_RESTART_CUTS = 8150;
constexpr int IDS_NOTIFY_RESTART_CUTS_UNNAMED = 8151;
constexpr int IDS_NOTIFY_RESTART_DROPS = 8152;
constexpr int IDS_NOTIFY_RESTART_DROPS_UNNAMED = 8153;
constexpr int IDS_NOTIFY_RESTART_CUTS_NOTHING = 8154;
constexpr int IDS_NOTIFY_SETUP_NOT_SENT = 7051;
// Why the client ended a session (second line under 5079; 5073 for silence).
constexpr int IDS_NOTIFY_END_CONNECTION_LOST = 7071;
constexpr int IDS_NOTIFY_END_RECORDER_CLOSED = 7072;
// A firmware upload cut by the session's end.
constexpr int IDS_NOTIFY_FW_CUT = 7074;
constexpr int IDS_NOTIFY_FW_CUT_SENT = 7075;
constexpr int IDS_NOTIFY_FW_CUT_OLD_RUNS = 7076;
// The transfer bar while the download writer is behind the stream, or
// writes what it holds after the download ended.
constexpr int IDS_XFERBAR_WAITING_FOR_DISK = 7077;
// Quit while download writers still write what they hold.
constexpr int IDS_FINISHING_DOWNLOAD = 7078;
constexpr int IDS_FINISHING_QUIT_NOW = 7079;
// The transfer bar while the running stream waits for the disk: %1 the percent.
constexpr int IDS_XFERBAR_STREAM_WAITS = 7091;
// The last set's close, which waits for the disk to make it durable.
constexpr int IDS_XFERBAR_CLOSING_SET = 7092;
// The bar once more was written than the size the download was started
// with: the percent of that size would say nothing true.
constexpr int IDS_XFERBAR_PAST_SIZE = 7962;
// A transfer bar's line under its download's name.
constexpr int IDS_XFERBAR_NAMED = 7093;
// Quit while more than one download still writes, or only closes its sets.
constexpr int IDS_FINISHING_DOWNLOADS = 7094;
constexpr int IDS_FINISHING_CLOSING_MANY = 7096;
// The transfer bar while the download's request waits for the recorder to
// end the stream of a download stopped before it.
constexpr int IDS_XFERBAR_WAITING_FOR_RECORDER = 7161;
// A Backup pressed and named whose drive is still asked for its free space.
constexpr int IDS_XFERBAR_WAITING_FOR_DRIVE = 7529;
// The end of a download: the pictures its stream brought outside the cameras
// and range asked, left out; and a download whose sets hold no picture of
// its range.
constexpr int IDS_NOTIFY_OUTSIDE_LEFT_OUT = 7181;
constexpr int IDS_NOTIFY_NONE_OF_RANGE = 7183;
// The main window's line while the recorder owes the answer to the setup
// image's fetch, or to a Play.
constexpr int IDS_MAIN_SETUP_WAITS = 7660;
constexpr int IDS_MAIN_PLAY_WAITS = 7661;
// A Play waiting its turn behind an earlier one ("%1": its seconds at most).
constexpr int IDS_MAIN_PLAY_EARLIER_OWED = 7696;
// The main window's line once the session was renewed because the recorder
// did not end a stopped download's stream.
constexpr int IDS_MAIN_SESSION_RENEWED = 7745;
// A download the program's end stopped (Quit, or the system's signal), one
// the recorder took and never served, and a Backup dropped before it asked
// the recorder for anything (%1 its name).
constexpr int IDS_NOTIFY_STOPPED_BY_QUIT = 7651;
constexpr int IDS_NOTIFY_STOPPED_BY_SHUTDOWN = 7652;
constexpr int IDS_NOTIFY_STOPPED_NOT_SERVED = 7655;
constexpr int IDS_NOTIFY_BACKUP_DROPPED = 7653;
constexpr int IDS_NOTIFY_BACKUP_DROPPED_UNNAMED = 7654;
