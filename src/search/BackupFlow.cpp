#include "search/BackupFlow.h"

#include "net/BackupWriter.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"
#include "platform/FolderJob.h"
#include "platform/ModalRun.h"
#include "platform/ResourceLibrary.h"
#include "platform/Trace.h"
#include "search/RemoteSearchDlg.h"
#include "search/ResIds.h"
#include "ui/NameEntryDlg.h"
#include "ui/SkinButton.h"
#include "ui/SkinLabel.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The main window's disk-space message for a backup that would not fit.
constexpr int kNotifyBackupSize = 13;
// Its message for a right the operator no longer has.
constexpr int kNotifyNoPermission = 15;
// The space a backup must leave on the download drive, in MB.
constexpr std::int64_t kSpareMB = 100;

std::int32_t ClampInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool SkinnedNamePrompt(QWidget* parent, std::uint8_t alpha, std::string& name)
{
    std::string typed;
    auto* prompt = new CNameEntryDlg(parent, parent, alpha, QStringLiteral("File Name"));
    // Kept in the search window's slot while it runs: the name is for a
    // download of this session, and the session's end closes the prompt.
    const auto* frame = qobject_cast<CRemoteSearchDlg*>(parent);
    const std::shared_ptr<CSearchFrameLink> link = frame ? frame->Link() : nullptr;
    if (link)
        link->SetNamePrompt(prompt->Handle());
    const int result = RunModal<CNameEntryDlg>(
        prompt, [&typed](CNameEntryDlg& p, int) { typed = p.m_strName.toLocal8Bit().toStdString(); });
    if (link)
        link->SetNamePrompt(WndHandle());
    if (result != CPromptDlg::kIdOk)
        return false;
    name = typed;
    return true;
}

BackupNamePrompt& NamePrompt()
{
    static BackupNamePrompt prompt = SkinnedNamePrompt;
    return prompt;
}

void Apply(BackupPageState& page, const BackupSizeDecision& d)
{
    if (page.size)
        page.size->SetText(QString::fromStdString(d.text));
    if (page.calculate)
        page.calculate->Enable(d.calculateOn);
    if (page.backup)
        page.backup->Enable(d.backupOn);
}

bool CanStartBackup(const std::shared_ptr<CNetClient>& client)
{
    return client && client->m_bLogin && client->HasRight(RIGHT_BACKUP) && !client->m_bTrans &&
           !client->HasWorker(kSlotBackupWriter);
}

// The refusal's two numbers, stored before the disk-space message goes: the
// main window reads them as it shows it.
void StoreRefusal(CNetClient& client, const BackupSizeDecision& d)
{
    client.m_nTransNackInfo[0] = d.nackNeedMB;
    client.m_nTransNackInfo[1] = d.nackFreeMB;
}

bool BeginDownload(CNetClient& client, std::uint32_t kb, std::string folder, std::string name,
                   const RangeRequestBody& body)
{
    BackupSetOptions options;
    options.folder = std::move(folder);
    options.name = std::move(name);
    return client.StartBackup(kb, std::move(options), body);
}

// The Backup carried on: one a session, as only one download runs at a time.
// It is kept here and not by the search window, which the operator may close
// while the drive is asked; a window opened meanwhile then knows a download
// is about to start. GUI thread only.
struct CarriedBackupJob
{
    std::shared_ptr<FolderJob> check;
    std::weak_ptr<CNetClient> client;
    const CNetClient* session = nullptr; // the same, to be found by the main window
    unsigned serial = 0;
    std::string name;
    BackupWaitShow show;
    // Search windows whose line says that it waits.
    std::vector<QPointer<QWidget>> watchers;
};

CarriedBackupJob& CarriedJob()
{
    static CarriedBackupJob job;
    return job;
}

// The size line while the drive is asked (`textId`), and the two buttons.
void ShowDiskLine(BackupPageState& page, int textId, bool calculateOn, bool backupOn)
{
    if (page.size)
        page.size->SetText(ResourceLibrary::Current().LoadResString(textId));
    if (page.calculate)
        page.calculate->Enable(calculateOn);
    if (page.backup)
        page.backup->Enable(backupOn);
}

void ShowDiskAsked(BackupPageState& page)
{
    ShowDiskLine(page, IDS_BACKUP_CHECKING_DISK, false, false);
}

void ShowNoDiskAnswer(BackupPageState& page, bool backupOn)
{
    ShowDiskLine(page, IDS_BACKUP_DISK_NO_ANSWER, true, backupOn);
}

// One free-space question per download drive at a time: a second asker joins it.
std::string DiskCheckKey(const CRemoteSearchDlg& host)
{
    return "disk-space:" + host.Main().DownloadFolder();
}

} // namespace

BackupSizeDecision SizeDecision(std::uint32_t kb, std::int64_t freeUnits, bool transferRunning)
{
    BackupSizeDecision d;
    d.sizeKB = kb;
    const std::int64_t need = kb >> 10;
    char text[32];
    if (kb < 1024) {
        d.sizeShown = static_cast<int>(kb);
        d.sizeInMB = 0;
        std::snprintf(text, sizeof text, "%d KByte", d.sizeShown);
    } else {
        d.sizeShown = static_cast<int>(need);
        d.sizeInMB = 1;
        std::snprintf(text, sizeof text, "%d MByte", d.sizeShown);
    }
    // Signed throughout: a range larger than the drive must not wrap into a pass.
    const std::int64_t free = std::max<std::int64_t>(freeUnits, 0);
    if (free - need >= kSpareMB) {
        d.text = text;
        d.calculateOn = kb == 0;
        d.backupOn = kb > 0 && !transferRunning;
        return d;
    }
    d.refused = true;
    d.spaceLeftMB = free - need;
    d.nackNeedMB = ClampInt32(need);
    // What the drive can give a backup: the spare space is not on offer, and
    // a drive already below it has nothing to give, not a negative amount.
    d.nackFreeMB = ClampInt32(std::max<std::int64_t>(free - kSpareMB, 0));
    d.calculateOn = true;
    d.backupOn = false;
    return d;
}

std::string CutBackupName(const std::string& typed)
{
    // Characters, not bytes: a name typed in another script is not cut inside one.
    const QString name = QString::fromLocal8Bit(typed.data(), static_cast<qsizetype>(typed.size()));
    return name.left(kBackupNameMax).toLocal8Bit().toStdString();
}

void SetBackupNamePrompt(BackupNamePrompt prompt)
{
    NamePrompt() = prompt ? std::move(prompt) : BackupNamePrompt(SkinnedNamePrompt);
}

RangeRequestBody CBackupFlow::OnBody(const BackupPageTraits& traits, const BackupRange& r)
{
    const std::uint8_t kinds =
        traits.onKinds != 0 ? traits.onKinds : static_cast<std::uint8_t>(1u << (r.eventKind & 7));
    return MakeRangeRequestBody(r.channelMask, kinds, r.start, r.end);
}

RangeRequestBody CBackupFlow::DataBody(const BackupPageTraits& traits, const BackupRange& r)
{
    return MakeRangeRequestBody(r.channelMask, traits.dataKinds, r.start, r.end);
}

BackupRange CBackupFlow::Present(const CRemoteSearchDlg& host, const BackupRangeFn& range)
{
    BackupRange r = range ? range() : BackupRange();
    r.channelMask = host.m_nChannelMask;
    return r;
}

void CBackupFlow::ResetSize(BackupPageState& page)
{
    AbandonDiskCheck(page);
    page.sized = false;
    if (page.size)
        page.size->SetText(QString());
    if (page.calculate)
        page.calculate->Enable(true);
    if (page.backup)
        page.backup->Enable(false);
}

bool CBackupFlow::Calculate(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                            const BackupRangeFn& range)
{
    if (traits.closesPickers)
        host.ClosePickers();
    if (host.RequestPending())
        return false;
    // A drive still asked for an earlier size answers for nothing now, nor
    // does one an earlier page left.
    AbandonDiskCheck(page);
    host.LeftBackupWork() = BackupLeftWork();
    // Read after the pop-ups closed: the size is asked for what the page shows.
    const BackupRange r = Present(host, range);
    TRACE("Send... TRANS_ON_REQ...\n");
    if (!host.Requests().SendTransOnReq(OnBody(traits, r)))
        return false;
    page.asked = true;
    page.askedRange = r;
    page.sized = false;
    if (page.calculate)
        page.calculate->Enable(false);
    host.SetPending(PendingKind::Size);
    return true;
}

void CBackupFlow::Refuse(CRemoteSearchDlg& host, BackupPageState& page, const BackupSizeDecision& d)
{
    // Stored before the message goes: the main window reads them as it shows it.
    host.SetSpaceLeftMB(ClampInt32(d.spaceLeftMB));
    if (const std::shared_ptr<CNetClient> client = host.Client())
        StoreRefusal(*client, d);
    host.Main().Notify(kNotifyBackupSize, 0, host.Handle());
    Apply(page, d);
}

void CBackupFlow::SizeAnswer(CRemoteSearchDlg& host, BackupPageState& page, std::uint32_t kb,
                             const BackupRangeFn& range)
{
    const bool forPresent = page.asked && page.askedRange == Present(host, range);
    page.asked = false;
    page.sized = false;
    if (!forPresent) {
        // The range changed while its size was asked (or nothing was asked):
        // this size belongs to no range the page shows.
        ResetSize(page);
        return;
    }
    DecideWithDisk(host, page, kb, page.askedRange, range);
}

void CBackupFlow::DecideWithDisk(CRemoteSearchDlg& host, BackupPageState& page, std::uint32_t kb,
                                 const BackupRange& asked, const BackupRangeFn& range)
{
    BackupLeftWork work;
    work.kind = page.kind;
    work.range = asked;
    work.kb = kb;
    std::int64_t freeUnits = 0;
    const bool aside = CheckDiskAside(
        host, page, work,
        [&host, &page, kb, asked, range](std::int64_t units) {
            // The range may have moved while the drive was asked.
            if (Present(host, range) != asked) {
                ResetSize(page);
                return;
            }
            page.askedRange = asked;
            Decide(host, page, kb, units);
        },
        freeUnits);
    if (!aside) {
        page.askedRange = asked;
        Decide(host, page, kb, freeUnits);
    }
}

void CBackupFlow::Resume(CRemoteSearchDlg& host, BackupPageState& page, const BackupRangeFn& range)
{
    BackupLeftWork& left = host.LeftBackupWork();
    if (!page.kind || left.kind != page.kind)
        return;
    const BackupLeftWork work = left;
    left = BackupLeftWork();
    // Left for a range this page does not show: nothing of it is this page's.
    if (Present(host, range) != work.range)
        return;
    page.asked = false;
    page.sized = false;
    DecideWithDisk(host, page, work.kb, work.range, range);
}

void CBackupFlow::Decide(CRemoteSearchDlg& host, BackupPageState& page, std::uint32_t kb,
                         std::int64_t freeUnits)
{
    const std::shared_ptr<CNetClient> client = host.Client();
    // A Backup the window carries on is a download about to start.
    const bool carried = host.BackupCarried();
    const bool running = (client && (client->m_bTrans || client->HasWorker(kSlotBackupWriter))) || carried;
    if (carried) {
        // The window says why Backup stays off, until the carried one starts.
        WatchCarried(&host);
        host.update();
    }
    const BackupSizeDecision d = SizeDecision(kb, freeUnits, running);
    page.m_nSizeKB = d.sizeKB;
    page.m_nSizeShown = d.sizeShown;
    page.m_bSizeInMB = d.sizeInMB;
    if (d.refused) {
        Refuse(host, page, d);
        return;
    }
    Apply(page, d);
    page.sized = true;
    page.sizedRange = page.askedRange;
}

bool CBackupFlow::Start(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                        const BackupRangeFn& range)
{
    if (traits.closesPickers)
        host.ClosePickers();
    // Closing a time pop-up may just have moved the range: the size held
    // (and the free-space check made on it) must be for the range sent.
    const BackupRange r = Present(host, range);
    if (!page.sized || page.sizedRange != r)
        return false;
    // What was sized is what is asked for, whatever the prompt's loop changes
    // meanwhile (a rights change resets the window's cameras).
    const BackupRange sized = page.sizedRange;
    const std::uint32_t sizeKB = page.m_nSizeKB;
    QPointer<CRemoteSearchDlg> alive(&host);
    // The page state belongs to its page: whether it has one is read now,
    // as the state itself may be gone with its page after the prompt.
    const bool ownedByPage = page.owner != nullptr;
    QPointer<Wnd> pageAlive(page.owner);
    std::string typed;
    // Cancelled leaves the name empty: the writer then names the set itself.
    if (!NamePrompt()(&host, host.Main().Opacity(0), typed))
        typed.clear();
    // The prompt ran its own loop: the window, its page, the connection or
    // the rights may have gone meanwhile.
    if (!alive || host.IsDestroyed() || host.Ended())
        return false;
    if (ownedByPage && (!pageAlive || pageAlive->IsDestroyed()))
        return false;
    const std::string name = CutBackupName(typed);
    if (!CanStartBackup(host.Client()) || host.BackupCarried()) {
        host.CloseAfter(traits.closePauseMs);
        return false;
    }
    return StartWithDisk(host, traits, page, sized, sizeKB, name);
}

bool CBackupFlow::StartWithDisk(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                                const BackupRange& sized, std::uint32_t sizeKB, const std::string& name)
{
    if (!host.Main().DiskSpaceProbe())
        return StartSized(host, traits, page, sized, sizeKB, name, host.Main().DiskSpace());
    BackupLeftWork work;
    work.kind = page.kind ? page.kind : &traits;
    work.range = sized;
    work.kb = sizeKB;
    work.name = name;
    // Pressed and named: from here on it is the session's, whatever becomes
    // of the page and the window.
    AbandonDiskCheck(page);
    CarryOn(host, page, work);
    if (!Carried(host.Client()))
        return false;
    // One story for one wait: the window's line (and the main window's bar)
    // says that it waits for the drive, however long; the page keeps the
    // size it showed, Backup off until it has started, and the operator may
    // size again.
    if (page.backup)
        page.backup->Enable(false);
    if (page.calculate)
        page.calculate->Enable(true);
    return false; // started, if at all, when the drive has answered
}

bool CBackupFlow::StartSized(CRemoteSearchDlg& host, const BackupPageTraits& traits, BackupPageState& page,
                             const BackupRange& sized, std::uint32_t sizeKB, const std::string& name,
                             std::int64_t freeUnits, bool closeWindow)
{
    // Read again: the connection may have changed while the drive was asked.
    const std::shared_ptr<CNetClient> client = host.Client();
    bool started = false;
    if (CanStartBackup(client)) {
        const BackupSizeDecision d = SizeDecision(sizeKB, freeUnits, false);
        if (d.refused) {
            Refuse(host, page, d);
            return false;
        }
        if (d.backupOn)
            started = BeginDownload(*client, sizeKB, host.Main().DownloadFolder(), name, DataBody(traits, sized));
    }
    if (closeWindow)
        host.CloseAfter(traits.closePauseMs);
    return started;
}

bool CBackupFlow::CheckDiskAside(CRemoteSearchDlg& host, BackupPageState& page, const BackupLeftWork& work,
                                 std::function<void(std::int64_t)> use, std::int64_t& freeUnits)
{
    AbandonDiskCheck(page);
    std::function<std::int64_t()> probe = host.Main().DiskSpaceProbe();
    if (!probe) {
        freeUnits = host.Main().DiskSpace();
        return false;
    }
    // The page holds the state: the answer is for it, and goes with it.
    QObject* owner = page.owner ? static_cast<QObject*>(page.owner) : static_cast<QObject*>(&host);
    BackupPageState* state = &page;
    page.diskCheck =
        StartFolderJob<std::int64_t>(owner, DiskCheckKey(host), std::move(probe),
                                     [state, use = std::move(use)](std::int64_t units) {
                                         state->diskCheck.reset();
                                         ForgetDiskWork(*state);
                                         use(units);
                                     });
    // A page that goes before the drive answers (a tab change) leaves this
    // to the window (Leave), instead of dropping the answer unseen.
    if (work.kind)
        page.diskWork = work;
    ShowDiskAsked(page);
    const std::weak_ptr<FolderJob> job = page.diskCheck;
    QTimer::singleShot(FolderAnswerBound(), owner, [state, job] {
        const std::shared_ptr<FolderJob> check = job.lock();
        if (!check || check != state->diskCheck)
            return;
        // The operator may ask again, which drops this question; until he
        // does, a late answer sizes the range still shown: nothing else was
        // asked of it.
        ShowNoDiskAnswer(*state, state->sized);
    });
    return true;
}

void CBackupFlow::ForgetDiskWork(BackupPageState& page)
{
    page.diskWork.reset();
}

void CBackupFlow::Leave(CRemoteSearchDlg& host, BackupPageState& page)
{
    if (page.diskWork)
        host.LeftBackupWork() = *page.diskWork;
    AbandonDiskCheck(page);
}

bool CBackupFlow::Carried(const std::shared_ptr<CNetClient>& client)
{
    const CarriedBackupJob& job = CarriedJob();
    return client && job.check && job.client.lock() == client;
}

bool CBackupFlow::Carried(const CNetClient* client)
{
    const CarriedBackupJob& job = CarriedJob();
    return client && job.check && job.session == client && !job.client.expired();
}

std::string CBackupFlow::CarriedName()
{
    return CarriedJob().check ? CarriedJob().name : std::string();
}

void CBackupFlow::WatchCarried(QWidget* window)
{
    CarriedBackupJob& job = CarriedJob();
    if (!window || !job.check)
        return;
    for (const QPointer<QWidget>& w : job.watchers)
        if (w == window)
            return;
    job.watchers.emplace_back(window);
}

void CBackupFlow::EndCarried()
{
    CarriedBackupJob& job = CarriedJob();
    const BackupWaitShow show = std::move(job.show);
    std::vector<QPointer<QWidget>> watchers = std::move(job.watchers);
    job.check.reset();
    job.client.reset();
    job.session = nullptr;
    job.name.clear();
    job.show = BackupWaitShow();
    job.watchers.clear();
    for (const QPointer<QWidget>& w : watchers)
        if (w)
            w->update();
    if (show.over)
        show.over();
}

bool CBackupFlow::DropCarried(const CNetClient* client, TransferEnd why)
{
    CarriedBackupJob& job = CarriedJob();
    if (!client || !job.check || job.session != client)
        return false;
    job.check->Abandon();
    DownloadSummary end;
    end.askedName = job.name;
    end.setName = job.name;
    end.end = why;
    end.dropped = true;
    const std::function<void(const DownloadSummary&)> dropped = job.show.dropped;
    EndCarried();
    if (dropped)
        dropped(end);
    return true;
}

void CBackupFlow::CarryOn(CRemoteSearchDlg& host, BackupPageState& page, const BackupLeftWork& work)
{
    const std::shared_ptr<CNetClient> client = host.Client();
    if (!work.kind || !client || Carried(client))
        return;
    std::function<std::int64_t()> probe = host.Main().DiskSpaceProbe();
    if (!probe)
        return; // the drive is read at once: nothing can be waiting for it
    // No bound: the bar says it waits and its Stop drops it. The answer is
    // the main window's: it comes whether or not the search window is still
    // open.
    QPointer<CRemoteSearchDlg> window(&host);
    QPointer<Wnd> pageAlive(page.owner);
    const bool ownedByPage = page.owner != nullptr;
    BackupPageState* state = &page;
    std::function<void(int, int)> lasting = host.Main().LastingNotify();
    const std::string folder = host.Main().DownloadFolder();
    CarriedBackupJob& job = CarriedJob();
    const unsigned serial = ++job.serial;
    job.client = client;
    job.session = client.get();
    job.name = work.name;
    job.show = host.Main().BackupWait();
    job.check = StartFolderJob<std::int64_t>(
        host.Main().MainWidget(), DiskCheckKey(host), std::move(probe),
        [window, pageAlive, ownedByPage, state, lasting, folder, work, serial,
         session = std::weak_ptr<CNetClient>(client)](std::int64_t units) {
            if (CarriedJob().serial != serial || !CarriedJob().check)
                return; // dropped meanwhile
            EndCarried();
            const bool windowOpen = window && !window->IsDestroyed() && !window->Ended();
            // The page that pressed it, still shown: the answer is its own.
            const bool pageShown = windowOpen && (!ownedByPage || (pageAlive && !pageAlive->IsDestroyed()));
            const auto tell = [&](int code) {
                if (windowOpen)
                    window->Main().Notify(code, 0, window->Handle());
                else if (lasting)
                    lasting(code, 0);
            };
            BackupSizeDecision refused;
            const CarriedStart result = StartCarried(session.lock(), work, folder, units, refused);
            if (result == CarriedStart::Refused) {
                // Stored before the box goes: the main window reads them as it shows it.
                if (windowOpen)
                    window->SetSpaceLeftMB(ClampInt32(refused.spaceLeftMB));
                tell(kNotifyBackupSize);
                if (pageShown)
                    Apply(*state, refused);
                return;
            }
            if (result == CarriedStart::NoRight)
                tell(kNotifyNoPermission);
            if (pageShown)
                window->CloseAfter(work.kind->closePauseMs);
        });
    if (job.show.wait)
        job.show.wait(work.name, [serial] {
            if (CarriedJob().serial == serial)
                DropCarried(CarriedJob().session, TransferEnd::Stopped);
        });
    // The window's line says why Backup is off while it waits.
    WatchCarried(&host);
    host.update();
}

CBackupFlow::CarriedStart CBackupFlow::StartCarried(const std::shared_ptr<CNetClient>& client,
                                                    const BackupLeftWork& work, const std::string& folder,
                                                    std::int64_t freeUnits, BackupSizeDecision& refused)
{
    // A session that ended meanwhile has told it (DropCarried).
    if (!client || !client->m_bLogin)
        return CarriedStart::NotStarted;
    if (!client->HasRight(RIGHT_BACKUP))
        return CarriedStart::NoRight;
    // Nothing else starts a download while this one is carried.
    if (!CanStartBackup(client))
        return CarriedStart::NotStarted;
    const BackupSizeDecision d = SizeDecision(work.kb, freeUnits, false);
    if (d.refused) {
        StoreRefusal(*client, d);
        refused = d;
        return CarriedStart::Refused;
    }
    if (d.backupOn && BeginDownload(*client, work.kb, folder, work.name, DataBody(*work.kind, work.range)))
        return CarriedStart::Started;
    return CarriedStart::NotStarted;
}

void CBackupFlow::AbandonDiskCheck(BackupPageState& page)
{
    ForgetDiskWork(page);
    if (!page.diskCheck)
        return;
    page.diskCheck->Abandon();
    page.diskCheck.reset();
}
