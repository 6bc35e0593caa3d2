#include "app/NotifyTable.h"

#include "app/ResIdsLocalSetup.h"

#include "app/ClockText.h"
#include "app/ResIds2.h"
#include "net/NetMessages.h"
#include "net/PasswordMatch.h"
#include "net/ResIds.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "ui/LogPrint.h"

#include <QFontMetrics>
#include <algorithm>
#include <initializer_list>

static_assert(CLogPrint::kNotifyPrintFailed == NOTIFY_PRINT_FAILED);

namespace {

NotifyLine Text(int id)
{
    NotifyLine line;
    line.kind = NotifyLineKind::Text;
    line.id = id;
    return line;
}

NotifyLine Literal(const char* text)
{
    NotifyLine line;
    line.kind = NotifyLineKind::Literal;
    line.literal = text;
    line.fixedFactor = true;
    return line;
}

NotifyLine GByte(int id, std::uint32_t megabytes)
{
    NotifyLine line;
    line.kind = NotifyLineKind::GByte;
    line.id = id;
    line.value[0] = megabytes;
    return line;
}

// A name held (GUI thread only) in its slot until the next box that uses
// the slot: the box is shown after the state it was built from is gone.
const char* Held(const std::string& name, std::size_t slot)
{
    static std::array<std::string, 3> held;
    held[slot] = name;
    return held[slot].c_str();
}

// A text with a name (a path, a list) for its "%1", fitted to the box.
NotifyLine WithName(int id, const std::string& name, std::size_t slot)
{
    NotifyLine line;
    line.kind = NotifyLineKind::WithName;
    line.id = id;
    line.literal = Held(name, slot);
    line.fit = true;
    return line;
}

// A line shown whole, on as many rows as it needs.
NotifyLine Whole(NotifyLine line)
{
    line.fit = false;
    line.wrap = true;
    return line;
}

NotifyLine WithCounts(int id, std::int64_t first, std::int64_t second)
{
    NotifyLine line;
    line.kind = NotifyLineKind::WithCounts;
    line.id = id;
    line.value[0] = first;
    line.value[1] = second;
    return line;
}


NotifyBox Box(std::initializer_list<NotifyLine> lines, int buttons, NotifyAfter after = NotifyAfter::None)
{
    NotifyBox box;
    // A box has room for three lines: none is written past them.
    for (const NotifyLine& line : lines)
        if (box.lineCount < static_cast<int>(box.lines.size()))
            box.lines[static_cast<std::size_t>(box.lineCount++)] = line;
    box.buttons = buttons;
    box.after = after;
    return box;
}

NotifyBox Nothing(NotifyAfter after = NotifyAfter::None)
{
    NotifyBox box;
    box.after = after;
    return box;
}

// One text id per sub-code from 0, or nothing past the end of the list.
int Pick(std::initializer_list<int> ids, int sub)
{
    if (sub < 0 || sub >= static_cast<int>(ids.size()))
        return 0;
    return *(ids.begin() + sub);
}

NotifyBox OneLine(int id, int buttons = NOTIFY_BUTTONS_OK)
{
    return id != 0 ? Box({Text(id)}, buttons) : Nothing();
}

// Sizes the recorder or a backup page stored for the size notice: needed and
// free, in MByte, both shown in GByte with one decimal.
NotifyBox SizeBox(int firstId, const NotifyState& s)
{
    NotifyBox box = Box({Text(firstId), GByte(IDS_NOTIFY_SIZE_NEEDED, s.transNackNeededMB),
                         GByte(IDS_NOTIFY_SIZE_FREE, s.transNackFreeMB)},
                        NOTIFY_BUTTONS_OK);
    box.clearTransNack = true;
    return box;
}

// The first line of a download a file error cut: what cut it (0 disk full,
// 1 not creatable, 2 write error; anything else a write error).
int CutCause(int failure)
{
    return Pick({IDS_NOTIFY_CUT_DISK_FULL, IDS_NOTIFY_CUT_NOT_CREATABLE, IDS_NOTIFY_CUT_WRITE_ERROR},
                failure >= 0 && failure <= 2 ? failure : 2);
}

// What a download's sets keep: its name, how many sets and, with `reach`,
// how far its frames reach (what the operator has to go on when the rest of
// it is not on the disk); or that nothing of it was written, by its name.
NotifyLine KeptLine(const NotifyState& s, bool reach)
{
    static std::string held;
    held = s.downloadName;
    NotifyLine kept;
    if (!held.empty() && s.downloadSets > 0 && reach && s.downloadReach != 0) {
        kept = Text(IDS_NOTIFY_KEPT_UP_TO);
        kept.kind = NotifyLineKind::NamedReach;
        kept.literal = held.c_str();
        kept.value[0] = static_cast<std::int64_t>(s.downloadSets);
        kept.value[1] = s.downloadReach;
    } else if (!held.empty() && s.downloadSets > 0 && s.downloadFrames > 0) {
        kept = Text(IDS_NOTIFY_SETS_KEPT);
        kept.kind = NotifyLineKind::NamedCount;
        kept.literal = held.c_str();
        kept.value[0] = static_cast<std::int64_t>(s.downloadSets);
    } else if (s.downloadBackupDropped) {
        // A Backup that never asked the recorder for anything.
        kept = Text(held.empty() ? IDS_NOTIFY_BACKUP_DROPPED_UNNAMED : IDS_NOTIFY_BACKUP_DROPPED);
        kept.kind = held.empty() ? NotifyLineKind::Text : NotifyLineKind::WithName;
        kept.literal = held.c_str();
    } else if (!held.empty()) {
        kept = Text(IDS_NOTIFY_NOTHING_OF_WRITTEN);
        kept.kind = NotifyLineKind::WithName;
        kept.literal = held.c_str();
    } else {
        kept = Text(IDS_NOTIFY_NOTHING_WRITTEN);
    }
    return kept;
}

// A download left cut: what cut it, then what its sets hold and how far
// they reach.
NotifyBox CutBox(const NotifyLine& cause, const NotifyState& s)
{
    return Box({cause, KeptLine(s, true)}, NOTIFY_BUTTONS_OK);
}

// How a download ended and what it kept. The name is held as the skipped
// set's is: the box outlives the snapshot (GUI thread only).
NotifyBox DownloadClosedBox(const NotifyState& s)
{
    static std::string held;
    held = s.downloadName;
    NotifyLine dropped = Text(IDS_NOTIFY_FRAMES_LEFT_OUT);
    dropped.kind = NotifyLineKind::Count;
    dropped.value[0] = static_cast<std::int64_t>(s.downloadDropped);
    // What its stream brought outside what it asked, left out.
    NotifyLine outside = Text(IDS_NOTIFY_OUTSIDE_LEFT_OUT);
    outside.kind = NotifyLineKind::Count;
    outside.value[0] = static_cast<std::int64_t>(s.downloadOutside);
    // The box's lines after those given, as many as it has room for.
    auto withRest = [&](std::initializer_list<NotifyLine> lines) {
        NotifyBox box = Box(lines, NOTIFY_BUTTONS_OK);
        auto add = [&box](const NotifyLine& line) {
            if (box.lineCount < static_cast<int>(box.lines.size()))
                box.lines[static_cast<std::size_t>(box.lineCount++)] = line;
        };
        if (s.downloadDropped > 0)
            add(dropped);
        if (s.downloadOutside > 0)
            add(outside);
        return box;
    };
    NotifyLine first;
    switch (s.downloadEnd) {
    case TransferEnd::Completed:
        // Sets with no picture in them keep nothing of the download.
        if (s.downloadFrames == 0)
            return Box({KeptLine(s, false)}, NOTIFY_BUTTONS_OK);
        // Nor is one complete whose sets hold no picture of what it asked.
        first = Text(s.downloadNoneOfRange ? IDS_NOTIFY_NONE_OF_RANGE : IDS_NOTIFY_DOWNLOAD_COMPLETE);
        first.kind = NotifyLineKind::WithName;
        first.literal = held.c_str();
        return withRest({first});
    case TransferEnd::Stopped:
        first = Text(IDS_NOTIFY_STOPPED_BY_STOP);
        break;
    case TransferEnd::Disconnected:
        first = Text(IDS_NOTIFY_STOPPED_BY_DISCONNECT);
        break;
    case TransferEnd::ConnectionLost:
        // A Backup still waiting for the drive had no download to cut.
        first = Text(s.downloadBackupDropped ? IDS_NOTIFY_CONNECTION_ENDED_BEFORE
                                             : IDS_NOTIFY_STOPPED_CONNECTION_ENDED);
        break;
    case TransferEnd::RightWithdrawn:
        first = Text(IDS_NOTIFY_STOPPED_NOT_ALLOWED);
        break;
    case TransferEnd::Refused:
        first = Text(IDS_NOTIFY_STOPPED_BY_RECORDER);
        break;
    case TransferEnd::NotServed:
        first = Text(IDS_NOTIFY_STOPPED_NOT_SERVED);
        break;
    case TransferEnd::Quit:
        first = Text(IDS_NOTIFY_STOPPED_BY_QUIT);
        break;
    case TransferEnd::Shutdown:
        first = Text(IDS_NOTIFY_STOPPED_BY_SHUTDOWN);
        break;
    case TransferEnd::Restarted:
        first = Text(IDS_NOTIFY_STOPPED_BY_RESTART);
        break;
    case TransferEnd::Failed:
        // The cause first, with the whole folder: the operator must find the
        // disk that is full, and its mount point is where a path is cut.
        return CutBox(Whole(WithName(CutCause(s.downloadFailure), s.downloadFolder, 0)), s);
    case TransferEnd::CutByQuitNow:
        return CutBox(Whole(Text(IDS_NOTIFY_CUT_BY_QUIT_NOW)), s);
    case TransferEnd::CutByShutdown:
        return CutBox(Whole(Text(IDS_NOTIFY_CUT_BY_SHUTDOWN)), s);
    }
    // Ended before the recorder's end, whoever cut it: how far its sets
    // reach is what the operator finds of it later.
    return withRest({first, KeptLine(s, true)});
}

// Why the session ended, when the client found it: the operator's own
// Disconnect needs no reason; an end the client found says what it found,
// so a dead recorder is told apart.
int EndReason(const NotifyState& s)
{
    return s.sessionEnd == SessionEnd::NotAnswering     ? IDS_NOTIFY_BYE_TIMEOUT
           : s.sessionEnd == SessionEnd::ConnectionLost ? IDS_NOTIFY_END_CONNECTION_LOST
           : s.sessionEnd == SessionEnd::RecorderClosed ? IDS_NOTIFY_END_RECORDER_CLOSED
           : s.sessionEnd == SessionEnd::RestartAsked   ? IDS_NOTIFY_BYE_REBOOT
                                                        : 0;
}

// The reason the recorder gave with its goodbye (0 for none known).
int ByeReason(int sub)
{
    return Pick({IDS_NOTIFY_BUSY, IDS_NOTIFY_BYE_ADMIN, IDS_NOTIFY_BYE_SETUP, IDS_NOTIFY_BYE_LOGIN,
                 IDS_NOTIFY_BYE_USER_LIMIT, IDS_NOTIFY_BYE_SHUTDOWN, IDS_NOTIFY_BYE_REBOOT,
                 IDS_NOTIFY_BYE_TIMEOUT},
                sub);
}

bool HasSizes(const NotifyState& s)
{
    return s.connected && s.transNackNeededMB > 0 && s.transNackFreeMB > 0;
}

} // namespace

namespace {

NotifyBox BoxFor(int code, int sub, const NotifyState& s)
{
    switch (code) {
    case NOTIFY_CONNECTED:
        return OneLine(sub == 0 ? IDS_NOTIFY_SOCKET_FAILED : 0);
    case NOTIFY_CONNECT_FAILED:
        switch (sub) {
        case 0:
            return OneLine(IDS_NOTIFY_CONNECT_TIMEOUT);
        case 1:
            return OneLine(IDS_NOTIFY_CONNECT_REFUSED);
        case 2:
            return Box({Literal("Cannot assign requested address!")}, NOTIFY_BUTTONS_OK);
        case 3:
            return Box({Literal("No route to host!")}, NOTIFY_BUTTONS_OK);
        case 4:
            return Box({Literal("No response to hello!")}, NOTIFY_BUTTONS_OK);
        default: {
            NotifyLine line = Literal("Connect Error Code = %d");
            line.kind = NotifyLineKind::ConnectError;
            line.value[0] = sub;
            return Box({line}, NOTIFY_BUTTONS_OK);
        }
        }
    case NOTIFY_DISCONNECTED: {
        // The end of a session the operator restarted the recorder under,
        // with a download that restart cut: the download's notice tells it.
        if (sub != 0 || (s.restartAsked && s.restartCutDownload))
            return Nothing();
        const int reason = EndReason(s);
        if (reason == 0)
            return OneLine(IDS_NOTIFY_DISCONNECTED);
        return Box({Text(IDS_NOTIFY_DISCONNECTED), Text(reason)}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_BYE: {
        const int reason = ByeReason(sub);
        if (reason == 0 || (s.restartAsked && s.restartCutDownload))
            return Nothing();
        return Box({Text(IDS_NOTIFY_DISCONNECTED), Text(reason)}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_NO_DATA:
        if (sub != 0)
            return Nothing();
        if (s.connected && s.playHandOverActive)
            return Box({Text(IDS_NOTIFY_NO_DATA), Text(IDS_NOTIFY_TRY_AGAIN)}, NOTIFY_BUTTONS_OK_CANCEL,
                       NotifyAfter::NoDataChoice);
        return OneLine(IDS_NOTIFY_NO_DATA);
    case NOTIFY_LIVE_REC_NACK:
        return OneLine(Pick({IDS_NOTIFY_REFUSED, IDS_NOTIFY_NACK_OTHER_USER, IDS_NOTIFY_REC_DISK}, sub));
    case NOTIFY_NACK:
        if (sub == 5)
            return HasSizes(s) ? SizeBox(IDS_NOTIFY_BACKUP_NO_SPACE_RECORDER, s)
                               : OneLine(IDS_NOTIFY_BACKUP_NO_SPACE_RECORDER);
        // Texts of about 30 characters a line, so that each fits the box.
        if (sub == 8)
            return Box({Text(IDS_NOTIFY_NACK_ANSWER_DROPPED), Text(IDS_NOTIFY_NACK_ANSWER_DROPPED_2)},
                       NOTIFY_BUTTONS_OK);
        if (sub == NetNotify::NACK_NO_ANSWER)
            return OneLine(IDS_RECORDER_NO_ANSWER);
        if (sub == 9)
            return Box(
                {Text(IDS_NOTIFY_EVENTS_CUT), Text(IDS_NOTIFY_EVENTS_CUT_2), Text(IDS_NOTIFY_EVENTS_CUT_3)},
                NOTIFY_BUTTONS_OK);
        return OneLine(Pick({IDS_NOTIFY_REFUSED, IDS_NOTIFY_NACK_NOT_ALLOWED, IDS_NOTIFY_NACK_OTHER_USER,
                             IDS_NOTIFY_NACK_NOT_READY, IDS_NOTIFY_NACK_DISK, 0, IDS_NOTIFY_NACK_STREAMS,
                             IDS_NOTIFY_NACK_UPGRADING, IDS_NOTIFY_NACK_ANSWER_DROPPED},
                            sub));
    case NOTIFY_DB_UPDATE_NACK: {
        const int reason = Pick({IDS_NOTIFY_BUSY, IDS_NOTIFY_DB_REASON_LOCKED, IDS_NOTIFY_DB_REASON_INVALID,
                                 IDS_NOTIFY_NACK_UPGRADING},
                                sub);
        if (reason == 0)
            return Nothing();
        return Box({Text(IDS_NOTIFY_DB_UPDATE_REFUSED), Text(reason), Text(IDS_NOTIFY_TRY_AGAIN)},
                   NOTIFY_BUTTONS_OK_CANCEL, NotifyAfter::ResendDbUpdate);
    }
    case NOTIFY_FW_UPGRADE: {
        if (sub == 5)
            return Box({Text(IDS_NOTIFY_FW_DONE), Text(IDS_NOTIFY_REBOOT_ASK)}, NOTIFY_BUTTONS_OK_CANCEL,
                       NotifyAfter::OfferReboot);
        const int reason =
            Pick({IDS_NOTIFY_BUSY, IDS_NOTIFY_FW_REASON_VERSION, IDS_NOTIFY_FW_REASON_TRANSFER,
                  IDS_NOTIFY_FW_REASON_IMAGE, IDS_NOTIFY_FW_REASON_WRITE, 0, IDS_NOTIFY_FW_REASON_VERIFY},
                 sub);
        if (reason == 0)
            return Nothing();
        return Box({Text(IDS_NOTIFY_FW_FAILED), Text(reason)}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_REFUSED_UNLISTED: {
        NotifyLine line = Text(IDS_NOTIFY_REFUSED_REASON);
        line.kind = NotifyLineKind::Count;
        line.value[0] = sub;
        return Box({line}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_PRINT_FAILED: {
        const int reason = Pick({IDS_NOTIFY_PRINT_NO_PRINTER, IDS_NOTIFY_PRINT_PAGE_REFUSED}, sub);
        if (reason == 0)
            return Nothing();
        return Box({Text(IDS_NOTIFY_PRINT_FAILED), Text(reason)}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_DB_CRC_ERROR:
        return OneLine(sub == 0 ? IDS_NOTIFY_DB_CRC_ERROR : 0);
    case NOTIFY_DB_UPDATED:
        return OneLine(sub == 0 ? IDS_NOTIFY_DB_UPDATED : 0);
    case NOTIFY_FW_IMAGES:
        // Whatever shows, the dialog that was scanned is dealt with afterwards.
        if (sub == 0)
            return Box({Text(IDS_NOTIFY_FW_FOUND)}, NOTIFY_BUTTONS_OK_CANCEL, NotifyAfter::FirmwareDialog);
        if (sub == 1)
            return Box({Text(IDS_NOTIFY_FW_NONE)}, NOTIFY_BUTTONS_CANCEL, NotifyAfter::FirmwareDialog);
        return Nothing(NotifyAfter::FirmwareDialog);
    case NOTIFY_ALISTEN_NACK:
        return OneLine(Pick({IDS_NOTIFY_LISTEN_IN_USE, IDS_NOTIFY_LISTEN_NO_AUDIO}, sub));
    case NOTIFY_BACKUP_SIZE: {
        if (sub != 0)
            return Nothing();
        // A backup page stores both sizes just before it posts this code, so
        // with a connection they are the refusal's own; available is 0 on a
        // drive already below the spare space, and the operator still sees
        // how much was asked against how little there is.
        if (s.connected)
            return SizeBox(IDS_NOTIFY_BACKUP_NO_SPACE_LOCAL, s);
        return OneLine(IDS_NOTIFY_BACKUP_NO_SPACE_LOCAL);
    }
    case NOTIFY_DB_INIT:
        if (sub != 0)
            return Nothing();
        return Box({Text(IDS_NOTIFY_DB_INIT_ASK), Text(IDS_NOTIFY_DB_INIT_WARN)}, NOTIFY_BUTTONS_OK_CANCEL,
                   NotifyAfter::SendDbInit);
    case NOTIFY_NO_PERMISSION:
        return OneLine(sub == 0 ? IDS_NOTIFY_NO_PERMISSION : 0, NOTIFY_BUTTONS_CANCEL);
    case NOTIFY_FACTORY_RESET:
        if (sub != 0)
            return Nothing();
        return Box({Text(IDS_NOTIFY_RESET_ASK), Text(IDS_NOTIFY_RESET_WARN), Text(IDS_NOTIFY_RESET_REBOOT)},
                   NOTIFY_BUTTONS_OK_CANCEL, NotifyAfter::SendDbInit);
    case NOTIFY_NO_LOCAL_DATA: {
        if (sub == 1 || sub == 2) {
            // The box is shown after the state it was built from is gone; the
            // name is kept here (GUI thread only) until the next such box.
            static std::string held[2];
            const bool cut = sub == 2;
            held[cut] = cut ? s.cutSet : s.skippedSet;
            NotifyLine count;
            count.kind = NotifyLineKind::Count;
            count.id = cut ? IDS_NOTIFY_SET_CUT : IDS_NOTIFY_SET_SKIPPED;
            count.value[0] = std::max(cut ? s.cutCount : s.skippedCount, 1);
            NotifyLine name;
            name.kind = NotifyLineKind::FileName;
            name.literal = held[cut].c_str();
            // The folder told again: the count is still the folder's, the
            // name the first set cut short since.
            if (cut && s.cutAgain)
                return Box({count, Text(IDS_NOTIFY_SET_CUT_SINCE), name}, NOTIFY_BUTTONS_OK);
            // A set left out for a file that is missing says which one: the
            // name joins its line, the files take the last.
            static std::string missing;
            missing = cut ? std::string() : s.skippedMissing;
            if (missing.empty())
                return Box({count, Text(IDS_NOTIFY_SET_SKIPPED_ONE), name}, NOTIFY_BUTTONS_OK);
            NotifyLine first = Text(IDS_NOTIFY_SET_SKIPPED_NAMED);
            first.kind = NotifyLineKind::WithName;
            first.literal = held[0].c_str();
            first.fit = true;
            NotifyLine files = Text(IDS_NOTIFY_SET_FILES_MISSING);
            files.kind = NotifyLineKind::WithName;
            files.literal = missing.c_str();
            files.fit = true;
            return Box({count, first, files}, NOTIFY_BUTTONS_OK);
        }
        return OneLine(sub == 0 ? IDS_NOTIFY_NO_DATA : 0);
    }
    case NOTIFY_PLAY_CUT: {
        if (sub != 0 || s.playCutSet.empty())
            return Nothing();
        // Where the set's pictures end, then what the Play does from there.
        // The name is the operator's to find in the lists: the line is shown
        // whole, on more rows when the name is long.
        NotifyLine end;
        end.kind = NotifyLineKind::NamedTime;
        end.id = s.playCutThen == 0 ? IDS_NOTIFY_PLAY_CUT_ENDS : IDS_NOTIFY_PLAY_CUT_HOLDS;
        end.literal = Held(s.playCutSet, 0);
        end.value[0] = s.playCutReach;
        end = Whole(end);
        if (s.playCutThen == 0)
            return Box({end}, NOTIFY_BUTTONS_OK);
        if (s.playCutThen == 2)
            return Box({end, Text(IDS_NOTIFY_NO_DATA)}, NOTIFY_BUTTONS_OK);
        NotifyLine from = Text(IDS_NOTIFY_PLAY_CUT_FROM);
        from.kind = NotifyLineKind::AtTime;
        from.value[0] = s.playCutFrom;
        return Box({end, from}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_VERSION: {
        NotifyLine title = Text(IDS_NOTIFY_VERSION);
        title.fixedFactor = true;
        NotifyLine number;
        number.kind = NotifyLineKind::Version;
        number.fixedFactor = true;
        for (std::size_t i = 0; i < 4; ++i)
            number.value[i] = s.version[i];
        return Box({title, number}, NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_REBOOT:
        if (!s.loggedIn)
            return Nothing();
        return Nothing(s.rebootRight ? NotifyAfter::RebootPrompt : NotifyAfter::PostNoPermission);
    case NOTIFY_DOWNLOAD_CLOSED:
        return DownloadClosedBox(s);
    case NOTIFY_SETUP_IMAGE:
        return OneLine(Pick({IDS_MAIN_SETUP_WAITS, IDS_RECORDER_ANSWERED_LATE}, sub));
    case NOTIFY_SETUP_NOT_SENT:
        return OneLine(sub == 0 ? IDS_NOTIFY_SETUP_NOT_SENT : 0);
    case NOTIFY_FIRMWARE_CUT:
        if (sub != 0 || s.firmwareCutName.empty())
            return Nothing();
        return Box({WithName(IDS_NOTIFY_FW_CUT, s.firmwareCutName, 0),
                    WithCounts(IDS_NOTIFY_FW_CUT_SENT, s.firmwareCutPercent, s.firmwareCutKB),
                    Text(IDS_NOTIFY_FW_CUT_OLD_RUNS)},
                   NOTIFY_BUTTONS_OK);
    case NOTIFY_WRITE_FAILED: {
        if (sub == WRITE_FAILED_SETTINGS)
            return Box({Text(IDS_NOTIFY_SETTINGS_NOT_SAVED), Text(IDS_NOTIFY_SETTINGS_THIS_RUN)},
                       NOTIFY_BUTTONS_OK);
        if (sub == WRITE_FAILED_PICTURES_WAIT) {
            // Written meanwhile: nothing waits any more.
            if (!s.stills.waiting)
                return Nothing();
            NotifyLine folder;
            folder.kind = NotifyLineKind::FileName;
            folder.literal = Held(s.stills.folder, 0);
            return Box(
                {Whole(Text(IDS_NOTIFY_FOLDER_NO_ANSWER)), Whole(folder), Text(IDS_NOTIFY_PICTURES_WAIT)},
                NOTIFY_BUTTONS_OK);
        }
        const bool noAnswer = sub == WRITE_FAILED_PICTURE_NO_ANSWER;
        if (!noAnswer && (sub < WRITE_FAILED_DOWNLOAD_DISK_FULL || sub > WRITE_FAILED_PICTURE_WRITE_ERROR))
            return Nothing();
        const int cause = noAnswer ? IDS_NOTIFY_CAUSE_NO_ANSWER
                                   : Pick({IDS_NOTIFY_CAUSE_DISK_FULL, IDS_NOTIFY_CAUSE_NOT_CREATABLE,
                                           IDS_NOTIFY_CAUSE_WRITE_ERROR},
                                          sub % 3);
        if (!noAnswer && sub < WRITE_FAILED_PICTURE_DISK_FULL)
            return Box({Whole(WithName(CutCause(sub), s.downloadFolder, 0)), Text(IDS_NOTIFY_FILES_KEPT)},
                       NOTIFY_BUTTONS_OK);
        const StillSaveReport& r = s.stills;
        const NotifyLine where = WithName(cause, r.folder, 0);
        if (r.asked <= 1)
            return Box({Text(IDS_NOTIFY_PICTURE_NOT_SAVED), where}, NOTIFY_BUTTONS_OK);
        // Several pictures: how many of them failed, and which cameras' were written.
        return Box({WithCounts(IDS_NOTIFY_PICTURES_NOT_SAVED, r.failed, r.asked), where,
                    r.saved.empty() ? Text(IDS_NOTIFY_PICTURES_NONE_SAVED)
                                    : WithName(IDS_NOTIFY_PICTURES_SAVED, r.saved, 1)},
                   NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_SETTINGS_DAMAGED: {
        if (sub != 0)
            return Nothing();
        // Every setting that went back to its default, the data folder now
        // used when it was one of them, and where the damaged file is: all
        // whole, for the operator to set again what was lost.
        NotifyLine reset =
            Whole(s.settingsReset.empty() ? Text(IDS_NOTIFY_SETTINGS_NONE_RESET)
                                          : WithName(IDS_NOTIFY_SETTINGS_RESET, s.settingsReset, 0));
        if (!s.settingsFolder.empty()) {
            reset.thenId = IDS_NOTIFY_SETTINGS_FOLDER_NOW;
            reset.thenLiteral = Held(s.settingsFolder, 2);
        }
        return Box(
            {Whole(Text(s.settingsRepaired ? IDS_NOTIFY_SETTINGS_REPAIRED : IDS_NOTIFY_SETTINGS_DAMAGED)),
             reset,
             Whole(s.settingsKeptAs.empty() ? Text(IDS_NOTIFY_SETTINGS_NOT_KEPT)
                                            : WithName(IDS_NOTIFY_SETTINGS_KEPT_AS, s.settingsKeptAs, 1))},
            NOTIFY_BUTTONS_OK);
    }
    case NOTIFY_EARLIER_DOWNLOAD_ENDS: {
        if (sub != 0 || s.earlierDownloadEnds.empty())
            return Nothing();
        // Every kept end whole, one to a paragraph: each names its set.
        NotifyLine ends;
        ends.kind = NotifyLineKind::FileName;
        ends.literal = Held(s.earlierDownloadEnds, 0);
        return Box({Whole(Text(IDS_NOTIFY_EARLIER_ENDS)), Whole(ends)}, NOTIFY_BUTTONS_OK);
    }
    default:
        return Nothing();
    }
}

} // namespace

NotifyBox BuildNotifyBox(int code, int sub, const NotifyState& s)
{
    NotifyBox box = BoxFor(code, sub, s);
    // Every question of the table acts on the session when answered with
    // OK (restart, reset, send again, upgrade, search again): with the
    // session gone it would act on nothing, so the session's end closes it.
    box.asksSession =
        box.lineCount > 0 && box.buttons == NOTIFY_BUTTONS_OK_CANCEL && box.after != NotifyAfter::None;
    box.stillsWait = box.lineCount > 0 && code == NOTIFY_WRITE_FAILED && sub == WRITE_FAILED_PICTURES_WAIT;
    return box;
}

bool IsToldLater(int code)
{
    return code == NOTIFY_DISCONNECTED || code == NOTIFY_DOWNLOAD_CLOSED || code == NOTIFY_SETUP_NOT_SENT ||
           code == NOTIFY_FIRMWARE_CUT || code == NOTIFY_EARLIER_DOWNLOAD_ENDS || code == NOTIFY_PLAY_CUT;
}

NotifyBox BuildRebootConfirmBox()
{
    NotifyLine line = Text(IDS_NOTIFY_REBOOT_ASK);
    line.fixedFactor = true;
    NotifyBox box;
    box.lineCount = 1;
    box.lines[0] = line;
    box.buttons = NOTIFY_BUTTONS_OK_CANCEL;
    box.asksSession = true;
    return box;
}

NotifyBox BuildUnwritableFolderBox(const std::string& folder, bool noAnswer)
{
    NotifyLine path;
    path.kind = NotifyLineKind::FileName;
    static std::string held;
    held = folder;
    path.literal = held.c_str();
    // Why it matters, then the choice.
    NotifyLine lost = Whole(Text(IDS_NOTIFY_FOLDER_NOT_SAVED));
    lost.thenId = IDS_NOTIFY_FOLDER_KEEP_ASK;
    const int first = noAnswer ? IDS_NOTIFY_FOLDER_NO_ANSWER : IDS_NOTIFY_FOLDER_UNWRITABLE;
    return Box({Whole(Text(first)), Whole(path), lost}, NOTIFY_BUTTONS_OK_CANCEL);
}

std::string ChannelRanges(const std::vector<int>& channels)
{
    std::string text;
    for (std::size_t i = 0; i < channels.size();) {
        std::size_t j = i;
        while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(channels[i]);
        if (j > i)
            text += (j == i + 1 ? ", " : "-") + std::to_string(channels[j]);
        i = j + 1;
    }
    return text;
}

namespace {

// A text that names a download or Backup, shown whole (no part of a long
// name is taken for the words around it); or the unnamed text.
NotifyLine Naming(int namedId, int unnamedId, const std::string& name)
{
    return Whole(name.empty() ? Text(unnamedId) : WithName(namedId, name, 0));
}

} // namespace

NotifyBox BuildQuitQuestion(const DownloadAtStake& stake)
{
    switch (stake.kind) {
    case DownloadAtStake::Running:
        return Box({Naming(IDS_NOTIFY_QUIT_NAMED_RUNS, IDS_NOTIFY_QUIT_DOWNLOAD_RUNS, stake.name),
                    Text(IDS_NOTIFY_QUIT_STOPS_IT)},
                   NOTIFY_BUTTONS_OK_CANCEL);
    case DownloadAtStake::Waiting:
        // A Backup that still waits for the drive has written nothing to keep.
        return Box({Naming(IDS_NOTIFY_QUIT_BACKUP_WAITS, IDS_NOTIFY_QUIT_BACKUP_WAITS_UNNAMED, stake.name),
                    Text(IDS_NOTIFY_QUIT_DROPS_IT)},
                   NOTIFY_BUTTONS_OK_CANCEL);
    case DownloadAtStake::Nothing:
        break;
    }
    return Box({Text(IDS_NOTIFY_QUIT_NOTHING_RUNS), Text(IDS_NOTIFY_QUIT_CUTS_NOTHING)},
               NOTIFY_BUTTONS_OK_CANCEL);
}

NotifyBox WithWhatTheRestartCuts(NotifyBox box, const DownloadAtStake& stake, bool named)
{
    NotifyLine cuts;
    switch (stake.kind) {
    case DownloadAtStake::Running:
        cuts = Naming(IDS_NOTIFY_RESTART_CUTS, IDS_NOTIFY_RESTART_CUTS_UNNAMED, stake.name);
        break;
    case DownloadAtStake::Waiting:
        cuts = Naming(IDS_NOTIFY_RESTART_DROPS, IDS_NOTIFY_RESTART_DROPS_UNNAMED, stake.name);
        break;
    case DownloadAtStake::Nothing:
        if (!named)
            return box;
        cuts = Whole(Text(IDS_NOTIFY_RESTART_CUTS_NOTHING));
        break;
    }
    if (box.lineCount <= 0)
        return box;
    const std::size_t last = box.lines.size() - 1;
    if (box.lineCount > static_cast<int>(last)) {
        // Full: the last line becomes the paragraph after the one before it,
        // which is then shown whole.
        NotifyLine& before = box.lines[last - 1];
        const NotifyLine& folded = box.lines[last];
        if (before.thenId != 0 || folded.kind != NotifyLineKind::Text)
            return box; // a box no question of this kind is
        before.thenId = folded.id;
        before = Whole(before);
        box.lineCount = static_cast<int>(last);
    }
    box.lines[static_cast<std::size_t>(box.lineCount++)] = cuts;
    return box;
}

bool RestartsTheRecorder(NotifyAfter after)
{
    return after == NotifyAfter::SendDbInit || after == NotifyAfter::OfferReboot;
}

bool CutBySessionEnd(TransferEnd end)
{
    return end == TransferEnd::Disconnected || end == TransferEnd::ConnectionLost;
}

NotifyBox BuildSessionEndWithDownload(int code, int sub, const NotifyState& s)
{
    NotifyBox box = BuildNotifyBox(NOTIFY_DOWNLOAD_CLOSED, 0, s);
    const int reason = code == NOTIFY_BYE ? ByeReason(sub) : code == NOTIFY_DISCONNECTED ? EndReason(s) : 0;
    if (reason != 0 && box.lineCount > 0 && box.lines[0].thenId == 0) {
        box.lines[0].thenId = reason;
        box.lines[0] = Whole(box.lines[0]);
    }
    return box;
}

QString FormatNotifyLineWith(const NotifyLine& line, const QString& text)
{
    switch (line.kind) {
    case NotifyLineKind::Text:
        return text;
    case NotifyLineKind::Literal:
        return QString::fromLatin1(line.literal ? line.literal : "");
    case NotifyLineKind::FileName:
        return QString::fromLocal8Bit(line.literal ? line.literal : "");
    case NotifyLineKind::Count:
        return QStringLiteral("%1 %2").arg(text).arg(line.value[0]);
    case NotifyLineKind::WithName:
        return QString(text).replace(QStringLiteral("%1"),
                                     QString::fromLocal8Bit(line.literal ? line.literal : ""));
    case NotifyLineKind::WithCounts:
        return QString(text).arg(line.value[0]).arg(line.value[1]);
    case NotifyLineKind::NamedCount:
        // Both at once: a name holding "%2" stays as it is.
        return QString(text).arg(QString::fromLocal8Bit(line.literal ? line.literal : ""),
                                 QString::number(line.value[0]));
    case NotifyLineKind::NamedReach:
        return QString(text).arg(QString::fromLocal8Bit(line.literal ? line.literal : ""),
                                 QString::fromStdString(ClockTimeText(ClockFieldsUtc(line.value[1]))),
                                 QString::number(line.value[0]));
    case NotifyLineKind::NamedTime:
        return QString(text).arg(QString::fromLocal8Bit(line.literal ? line.literal : ""),
                                 QString::fromStdString(ClockTimeText(ClockFieldsUtc(line.value[0]))));
    case NotifyLineKind::AtTime:
        return QString(text).arg(QString::fromStdString(ClockTimeText(ClockFieldsUtc(line.value[0]))));
    case NotifyLineKind::ConnectError:
        return QStringLiteral("Connect Error Code = %1").arg(line.value[0]);
    case NotifyLineKind::GByte:
        // "%s : %6.1f GByte": the number right-aligned in six places.
        return QStringLiteral("%1 : %2 GByte")
            .arg(text)
            .arg(static_cast<double>(line.value[0]) / 1024.0, 6, 'f', 1);
    case NotifyLineKind::Version:
        return QStringLiteral(" %1.%2.%3.%4")
            .arg(line.value[0])
            .arg(line.value[1])
            .arg(line.value[2])
            .arg(line.value[3]);
    }
    return QString();
}

double NotifyWidthFactor(int languageId)
{
    if (languageId == 1041) // Japanese
        return 0.9;
    if (languageId == 1042) // Korean
        return 1.0;
    return 1.2;
}

int NotifyLineWidth(int measuredWidth, double factor)
{
    return static_cast<int>(measuredWidth * factor);
}

QString INotifyHost::LoadNotifyString(int id)
{
    return ResourceLibrary::Current().LoadResString(id);
}

int INotifyHost::MeasureNotifyText(const QString& text)
{
    static const QFont font = MakeSkinFont("Arial Bold", 9, 700);
    return QFontMetrics(font).horizontalAdvance(text);
}

MessageBoxContent CNotifyHandler::MakeContent(const NotifyBox& box, double factor)
{
    MessageBoxContent content;
    content.lineCount = box.lineCount;
    content.buttonMode = box.buttons;
    content.asksSession = box.asksSession;
    content.stillsWait = box.stillsWait;
    for (int i = 0; i < box.lineCount && i < 3; ++i) {
        const NotifyLine& line = box.lines[static_cast<std::size_t>(i)];
        QString text = FormatNotifyLine(line, [this](int id) { return m_host.LoadNotifyString(id); });
        const double lineFactor = line.fixedFactor ? 1.2 : factor;
        int width = 0;
        const auto measure = [this](const QString& t) { return m_host.MeasureNotifyText(t); };
        if (line.wrap) {
            // Broken into rows by the box, which knows its room and the screen's.
            width = kNotifyLineRoom;
            content.wrap[static_cast<std::size_t>(i)] = true;
        } else if (line.fit) {
            // A fitted line fills the box: its label is its text and a margin,
            // so that it stays centred instead of being cut at the box's edge.
            text = FitNotifyText(text, kNotifyFitWidth, measure);
            width = measure(text) + kNotifyFitMargin;
        } else {
            width = NotifyLineWidth(measure(text), lineFactor);
            // A name from outside (a file name) can be any length: its middle
            // gives way so that both ends show inside the box.
            if ((line.kind == NotifyLineKind::FileName || line.kind == NotifyLineKind::Literal) &&
                width > kNotifyLineRoom) {
                text = FitNotifyText(text, static_cast<int>(kNotifyLineRoom / lineFactor), measure);
                width = NotifyLineWidth(measure(text), lineFactor);
            }
        }
        content.text[static_cast<std::size_t>(i)] = text;
        content.width[static_cast<std::size_t>(i)] = width;
    }
    return content;
}

int CNotifyHandler::ShowBox(WndHandle sender, const NotifyBox& box, double factor)
{
    return m_host.RunNotifyBox(sender, MakeContent(box, factor));
}

LRESULT CNotifyHandler::OnNotifyEventMsg(WPARAM wParam, LPARAM lParam)
{
    OnNotifyEvent(WndHandle(static_cast<std::uint32_t>(wParam)), NotifyCodeOf(lParam), NotifySubOf(lParam));
    return 0;
}

void CNotifyHandler::OnNotifyEvent(WndHandle sender, int code, int sub)
{
    const double factor = NotifyWidthFactor(m_host.UserLanguageId());
    // A session's end ends its connection object; a session begun after the
    // one this notice tells of goes on.
    if (code == NOTIFY_DISCONNECTED && !m_host.NotifySnapshot().sessionRunning)
        m_host.Disconnect();

    if (m_bBoxShown) {
        // Dropped; but what a session's end cuts short must not pass in
        // silence: the end itself (unless the open box tells of it), a
        // download's end and setup changes left unsent are told once the
        // open box has returned.
        const bool toldByOpenBox = code == NOTIFY_DISCONNECTED &&
                                   (m_nShownCode == NOTIFY_BYE || m_nShownCode == NOTIFY_DISCONNECTED);
        if (FoldIntoShownBox(code, sub, factor))
            return;
        // Each download's end is a notice of its own, however many end
        // meanwhile; the other notices are one fact each.
        if (IsToldLater(code) && sub == 0 && !toldByOpenBox &&
            (code == NOTIFY_DOWNLOAD_CLOSED || code == NOTIFY_PLAY_CUT ||
             std::find(m_pending.begin(), m_pending.end(), code) == m_pending.end()))
            m_pending.push_back(code);
        // The firmware dialog that a dropped scan notice was about
        // would otherwise stay in its slot and the FirmUp button would refuse
        // for the rest of the connection; one that is running is deleted by
        // the handler that runs it.
        if (code == NOTIFY_FW_IMAGES && !m_bFirmwareRunning && m_host.NotifySnapshot().connected)
            m_host.DeleteFirmwareDialog();
        return;
    }

    // This box tells it itself (a download's end tells only its own: those
    // waiting are other downloads', and so for a Play's cut ends).
    const int tells = code == NOTIFY_BYE ? NOTIFY_DISCONNECTED : code;
    if (tells != NOTIFY_DOWNLOAD_CLOSED && tells != NOTIFY_PLAY_CUT)
        m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), tells), m_pending.end());
    NotifyState state = m_host.NotifySnapshot();
    if (sub == 0 && !TakeOneOf(code, state)) {
        ShowPending(factor);
        return;
    }
    const NotifyBox box = BoxOf(code, sub, state);
    if (box.clearTransNack)
        m_host.ClearTransNackInfo();

    int result = kNotifyBoxCancel;
    const std::shared_ptr<bool> alive = m_alive;
    m_bBoxShown = true;
    m_nShownCode = code;
    if (box.after == NotifyAfter::RebootPrompt) {
        RunRebootPrompt(sender, factor);
    } else if (box.lineCount > 0 && RestartsTheRecorder(box.after)) {
        // OK restarts the recorder, which cuts what the session carries.
        result = ShowCuttingQuestion(
            sender,
            [&box](const DownloadAtStake& stake, bool named) {
                return WithWhatTheRestartCuts(box, stake, named);
            },
            factor);
    } else if (box.lineCount > 0) {
        result = ShowBox(sender, box, factor);
        if (code == NOTIFY_EARLIER_DOWNLOAD_ENDS)
            m_host.EarlierDownloadEndsShown();
    }
    if (!*alive)
        return;
    // The box is gone before its action runs, so windows that the action opens
    // (the search window, the firmware dialog) can show their own notices.
    m_bBoxShown = false;
    m_nShownEndCode = -1;
    m_bShownCutDownload = false;

    const bool ok = result == kNotifyBoxOk;
    switch (box.after) {
    case NotifyAfter::None:
    case NotifyAfter::RebootPrompt:
        break;
    case NotifyAfter::PostNoPermission:
        m_host.PostNotifyEvent(NOTIFY_NO_PERMISSION, 0);
        break;
    case NotifyAfter::NoDataChoice:
        if (ok)
            m_host.OpenRemoteSearch();
        else
            m_host.ClearSearchHandOver();
        break;
    case NotifyAfter::ResendDbUpdate:
        if (ok && m_host.NotifySnapshot().loggedIn)
            m_host.SendDBUpdateReq();
        break;
    case NotifyAfter::SendDbInit:
        if (ok && m_host.NotifySnapshot().loggedIn) {
            m_host.RestartConfirmed();
            m_host.SendDBInitReq();
        }
        break;
    case NotifyAfter::OfferReboot:
        if (ok) {
            const NotifyState now = m_host.NotifySnapshot();
            if (now.loggedIn) {
                if (now.rebootRight) {
                    m_host.RestartConfirmed();
                    m_host.SendRebootReq();
                } else
                    m_host.PostNotifyEvent(NOTIFY_NO_PERMISSION, 0);
            }
        }
        break;
    case NotifyAfter::FirmwareDialog: {
        if (ok) {
            const NotifyState now = m_host.NotifySnapshot();
            if (now.loggedIn && !now.dbBusy) {
                m_bFirmwareRunning = true;
                m_host.RunFirmwareDialog();
                m_bFirmwareRunning = false;
            }
        }
        if (m_host.NotifySnapshot().connected)
            m_host.DeleteFirmwareDialog();
        break;
    }
    }
    ShowPending(factor);
}

NotifyBox CNotifyHandler::BoxOf(int code, int sub, NotifyState& state)
{
    m_nShownEndCode = -1;
    m_bShownCutDownload = false;
    if ((code == NOTIFY_DISCONNECTED && sub == 0) || code == NOTIFY_BYE) {
        const NotifyBox alone = BuildNotifyBox(code, sub, state);
        if (alone.lineCount == 0)
            return alone;
        if (m_host.TakeSessionCutDownloadEnd(state))
            return BuildSessionEndWithDownload(code, sub, state);
        // Its writer may still be closing its sets.
        m_nShownEndCode = code;
        m_nShownEndSub = sub;
        return alone;
    }
    if (code == NOTIFY_DOWNLOAD_CLOSED && CutBySessionEnd(state.downloadEnd)) {
        const auto waiting = std::find(m_pending.begin(), m_pending.end(), NOTIFY_DISCONNECTED);
        if (waiting != m_pending.end()) {
            m_pending.erase(waiting);
            return BuildSessionEndWithDownload(NOTIFY_DISCONNECTED, 0, state);
        }
        // The session's notice may be on its way.
        m_bShownCutDownload = true;
        m_shownDownload = state;
        // Or it was told already, in a box the operator closed before the
        // writer had closed the sets (a slow disk, a long queue): this box
        // comes alone, and still says what ended the session. Its end is
        // known once the session is gone; before, its notice comes.
        if (state.downloadEnd == TransferEnd::ConnectionLost && !state.connected)
            return BuildSessionEndWithDownload(NOTIFY_DISCONNECTED, 0, state);
    }
    return BuildNotifyBox(code, sub, state);
}

bool CNotifyHandler::FoldIntoShownBox(int code, int sub, double factor)
{
    if (code == NOTIFY_DOWNLOAD_CLOSED && sub == 0 && m_nShownEndCode >= 0) {
        NotifyState state = m_host.NotifySnapshot();
        if (!m_host.TakeSessionCutDownloadEnd(state))
            return false; // another download's end, told after this box
        m_host.ChangeShownBox(
            MakeContent(BuildSessionEndWithDownload(m_nShownEndCode, m_nShownEndSub, state), factor));
        m_nShownEndCode = -1;
        return true;
    }
    if (((code == NOTIFY_DISCONNECTED && sub == 0) || code == NOTIFY_BYE) && m_bShownCutDownload) {
        NotifyState state = m_shownDownload;
        state.sessionEnd = m_host.NotifySnapshot().sessionEnd;
        m_host.ChangeShownBox(MakeContent(BuildSessionEndWithDownload(code, sub, state), factor));
        m_bShownCutDownload = false;
        // It tells the session's end now: a later notice of it is not told again.
        m_nShownCode = NOTIFY_DISCONNECTED;
        return true;
    }
    return false;
}

bool CNotifyHandler::TakeOneOf(int code, NotifyState& state)
{
    if (code == NOTIFY_DOWNLOAD_CLOSED)
        return m_host.TakeDownloadEnd(state);
    if (code == NOTIFY_PLAY_CUT)
        return m_host.TakePlayCut(state);
    return true;
}

void CNotifyHandler::ShowPending(double factor)
{
    // An action above may have opened a box of its own, which then shows the
    // notices when it returns. Over the main window: the sender's window may
    // have gone with the session.
    while (!m_bBoxShown && !m_pending.empty()) {
        const int code = m_pending.front();
        m_pending.erase(m_pending.begin());
        NotifyState state = m_host.NotifySnapshot();
        if (!TakeOneOf(code, state))
            continue;
        const NotifyBox box = BoxOf(code, 0, state);
        if (box.lineCount == 0)
            continue;
        const std::shared_ptr<bool> alive = m_alive;
        m_bBoxShown = true;
        m_nShownCode = code;
        ShowBox(WndHandle(), box, factor);
        if (!*alive)
            return;
        m_bBoxShown = false;
        m_nShownEndCode = -1;
        m_bShownCutDownload = false;
        if (code == NOTIFY_EARLIER_DOWNLOAD_ENDS)
            m_host.EarlierDownloadEndsShown();
    }
}

CNotifyHandler::~CNotifyHandler()
{
    *m_alive = false;
}

int CNotifyHandler::AskWhatItCuts(const CutQuestion& build)
{
    if (m_bBoxShown)
        return kNotifyBoxCancel;
    const double factor = NotifyWidthFactor(m_host.UserLanguageId());
    const std::shared_ptr<bool> alive = m_alive;
    m_bBoxShown = true;
    m_nShownCode = -1;
    const int result = ShowCuttingQuestion(WndHandle(), build, factor);
    if (!*alive)
        return kNotifyBoxCancel;
    m_bBoxShown = false;
    if (result != kNotifyBoxOk)
        ShowPending(factor);
    return result;
}

int CNotifyHandler::ShowCuttingQuestion(WndHandle sender, const CutQuestion& build, double factor)
{
    const std::shared_ptr<bool> alive = m_alive;
    // What the text on the screen says the OK cuts.
    DownloadAtStake told = m_host.NotifySnapshot().atStake;
    bool named = told.kind != DownloadAtStake::Nothing;
    for (;;) {
        m_look = [&] {
            const DownloadAtStake now = m_host.NotifySnapshot().atStake;
            if (now == told)
                return;
            told = now;
            named = named || now.kind != DownloadAtStake::Nothing;
            m_host.ChangeShownBox(MakeContent(build(told, named), factor));
        };
        const int result = ShowBox(sender, build(told, named), factor);
        if (!*alive)
            return kNotifyBoxCancel;
        m_look = nullptr;
        if (result != kNotifyBoxOk)
            return result;
        // A change the text had not yet followed: the OK was given to
        // another question. One that left nothing to cut cuts nothing.
        const DownloadAtStake now = m_host.NotifySnapshot().atStake;
        if (now == told || now.kind == DownloadAtStake::Nothing)
            return result;
        told = now;
        named = true;
    }
}

void CNotifyHandler::StakeMayHaveChanged()
{
    if (m_look)
        m_look();
}

void CNotifyHandler::RunRebootPrompt(WndHandle sender, double factor)
{
    std::string typed;
    if (!m_host.RunPasswordPrompt(&typed))
        return;
    const NotifyState now = m_host.NotifySnapshot();
    if (!now.loggedIn)
        return;
    if (!now.rebootRight) {
        m_host.PostNotifyEvent(NOTIFY_NO_PERMISSION, 0);
        return;
    }
    if (!PasswordMatches(typed, now.loginPassword))
        return; // a different password shows nothing
    const std::shared_ptr<bool> alive = m_alive;
    const int answer = ShowCuttingQuestion(
        sender,
        [](const DownloadAtStake& stake, bool named) {
            return WithWhatTheRestartCuts(BuildRebootConfirmBox(), stake, named);
        },
        factor);
    if (*alive && answer == kNotifyBoxOk && m_host.NotifySnapshot().loggedIn) {
        m_host.RestartConfirmed();
        m_host.SendRebootReq();
    }
}
