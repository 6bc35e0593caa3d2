// The main window's still pictures: the Save button's snapshot with one save
// worker per shown channel, the reaping of the workers and the one report of
// a failed Save, and the Load button's file dialog and picture viewer.
#include "app/ClientDlg.h"
#include "app/ShutdownSignals.h"

#include "app/ImageViewDlg.h"
#include "platform/FolderJob.h"
#include "platform/ModalRun.h"
#include "platform/Paths.h"
#include "ui/NameEntryDlg.h"
#include "video/PreviewFileDlg.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cstdio>

namespace {

// The name prompt keeps this many characters of what was typed.
constexpr int kMaxTypedName = 100;

} // namespace

bool CClientDlg::StartStillSave()
{
    if (!m_pVideoWnd)
        return false;
    std::vector<CVideoGridDlg::SnapshotPicture> pictures = m_pVideoWnd->TakeSnapshot(m_nDateFormat);
    if (pictures.empty())
        return false;

    QPointer<CClientDlg> self(this);
    QString typed;
    bool answered = false;
    RunModal<CNameEntryDlg>(new CNameEntryDlg(this, this, m_arrOpacity[0], QStringLiteral("File Name")),
                            [&typed, &answered](CNameEntryDlg& prompt, int) {
                                // Whatever way the prompt was closed, its text is the name.
                                typed = prompt.m_editName.GetWindowText().left(kMaxTypedName);
                                answered = true;
                            });
    if (!self || !answered)
        return false; // the prompt went during its run, or the main window with it
    const std::string name = typed.toUtf8().toStdString();
    std::string folder = Paths::Join(m_strLocation, "\\Saved\\");
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::time_t now = m_deps.now ? m_deps.now() : std::time(nullptr);

    std::vector<CSaveImageThread::Job> jobs;
    for (CVideoGridDlg::SnapshotPicture& shot : pictures) {
        CSaveImageThread::Job job;
        job.channel = shot.channel;
        job.width = shot.width;
        job.height = shot.height;
        job.pictureFormat = shot.format;
        job.picture = std::move(shot.picture);
        job.timeText = std::move(shot.timeText);
        job.saveFormat = m_nSaveFormat;
        job.name = name;
        job.folder = folder;
        job.now = now;
        jobs.push_back(std::move(job));
    }
    StartSaveWorkers(std::move(jobs), folder);
    return true;
}

void CClientDlg::StartSaveWorkers(std::vector<CSaveImageThread::Job> jobs, const std::string& folder)
{
    // What an earlier Save has finished is counted (and told) first.
    if (ReapSaveWorkers() == 0) {
        m_nSaveFailure = 0;
        m_stillReport = StillSaveReport();
        m_savedChannels.clear();
        m_bSaveLateTold = false;
    }
    // Pictures of an earlier Save still being written (a slow folder) are
    // not waited for: they finish aside and count in one report with this
    // Save's. A camera whose earlier picture waits past the bound gets no
    // second one behind it: the folder does not answer, and each press would
    // add a thread and a copy of the picture.
    m_stillReport.asked += static_cast<int>(jobs.size());
    m_stillReport.folder = folder;
    for (CSaveImageThread::Job& job : jobs) {
        const int channel = job.channel & 15;
        if (SavePictureLate(channel)) {
            ++m_stillReport.failed;
            if (m_nSaveFailure == 0)
                m_nSaveFailure = WRITE_FAILED_PICTURE_NO_ANSWER;
            // Told again: this press too is answered.
            m_bSaveLateTold = false;
            continue;
        }
        auto& slot = m_arrSaveThread[static_cast<std::size_t>(channel)];
        if (slot)
            m_earlierSaveThreads.push_back(std::move(slot));
        slot = CSaveImageDrain::Instance().Start(std::move(job));
    }
    ReapSaveWorkers();
}

bool CClientDlg::SavePictureLate(int channel) const
{
    const auto before = std::chrono::steady_clock::now() - FolderAnswerBound();
    const auto late = [channel, before](const std::shared_ptr<CSaveImageThread>& worker) {
        return worker && worker->Channel() == channel && !worker->IsDone() && worker->Began() <= before;
    };
    return late(m_arrSaveThread[static_cast<std::size_t>(channel)]) ||
           std::any_of(m_earlierSaveThreads.begin(), m_earlierSaveThreads.end(), late);
}

bool CClientDlg::ReapSaveWorker(std::shared_ptr<CSaveImageThread>& worker)
{
    if (!worker)
        return true;
    if (!worker->IsDone())
        return false;
    // Its thread is the service's to join.
    if (worker->Result() == kStillOk) {
        m_savedChannels.push_back(worker->Channel() + 1);
    } else {
        ++m_stillReport.failed;
        if (m_nSaveFailure == 0)
            m_nSaveFailure = worker->Result();
    }
    worker.reset();
    return true;
}

int CClientDlg::ReapSaveWorkers()
{
    int running = 0;
    bool late = false;
    for (std::size_t channel = 0; channel < m_arrSaveThread.size(); ++channel) {
        if (!ReapSaveWorker(m_arrSaveThread[channel])) {
            ++running;
            late = late || SavePictureLate(static_cast<int>(channel));
        }
    }
    for (auto it = m_earlierSaveThreads.begin(); it != m_earlierSaveThreads.end();) {
        if (ReapSaveWorker(*it)) {
            it = m_earlierSaveThreads.erase(it);
        } else {
            ++running;
            late = late || SavePictureLate((*it)->Channel());
            ++it;
        }
    }
    if (running > 0 && late) {
        // Said once for the pictures that wait (and again for a Save that
        // took none of them): the folder does not answer.
        m_stillReport.waiting = true;
        if (!m_bSaveLateTold) {
            m_bSaveLateTold = true;
            PostMessage(Handle(), WM_NOTIFY_EVENT, Handle().Id(),
                        MakeNotifyParam(NOTIFY_WRITE_FAILED, WRITE_FAILED_PICTURES_WAIT));
        }
        // Save stays pressable (a press disables it until its workers are
        // read, at the next poll), so that a press is answered, not ignored.
        if (CSkinButton* save = Button(IDC_SAVE); save && !save->m_bEnabled)
            save->Enable(true);
    }
    if (running == 0) {
        // The folder answered: the box saying that the pictures wait would
        // say what is no longer true. The report, if any, comes once it has
        // gone (a notice while a box is open is not shown).
        m_stillReport.waiting = false;
        const WndHandle waitBox = m_hStillsWaitBox.load();
        if (waitBox) {
            PostMessage(waitBox, WM_CLOSE, 0, 0);
            if (m_nSaveFailure != 0)
                return 1;
        }
    }
    if (running == 0 && m_nSaveFailure != 0) {
        // One report for the whole Save, after its last worker: how many of
        // its pictures were not written, why, and which cameras' were.
        std::sort(m_savedChannels.begin(), m_savedChannels.end());
        m_savedChannels.erase(std::unique(m_savedChannels.begin(), m_savedChannels.end()),
                              m_savedChannels.end());
        m_stillReport.saved = ChannelRanges(m_savedChannels);
        PostMessage(Handle(), WM_NOTIFY_EVENT, Handle().Id(),
                    MakeNotifyParam(NOTIFY_WRITE_FAILED, m_nSaveFailure));
        m_nSaveFailure = 0;
    }
    return running;
}

void CClientDlg::HandOverSaveWorkers()
{
    // The window's report of the Save goes with it; a picture not written
    // is told at the program's end.
    CSaveImageDrain& drain = CSaveImageDrain::Instance();
    for (auto& worker : m_arrSaveThread) {
        drain.Adopt(worker);
        worker.reset();
    }
    for (auto& worker : m_earlierSaveThreads)
        drain.Adopt(worker);
    m_earlierSaveThreads.clear();
}

int CClientDlg::FinishSavedPictures(std::chrono::milliseconds bound, std::vector<std::string>* told)
{
    const int left = static_cast<int>(CSaveImageDrain::Instance().WaitAll(bound));
    // No window is left to say it: a picture that goes with the process is
    // told where the program's own output goes.
    if (left > 0) {
        const std::string line =
            std::to_string(left) + " still picture(s) not finished: the data folder did not take them";
        WriteStderrLine(line);
        if (told)
            told->push_back(line);
    }
    return left;
}

bool CClientDlg::ChooseSavedPicture(const std::string& folder, std::string* path)
{
    if (!path || m_pFileDlg)
        return false;
    QPointer<CClientDlg> self(this);
    auto* dialog = new CPreviewFileDlg(this, QString::fromStdString(folder));
    m_pFileDlg = dialog;
    QStringList files;
    const int result =
        RunModal<CPreviewFileDlg>(dialog, [&files](CPreviewFileDlg& d, int) { files = d.selectedFiles(); });
    if (!self)
        return false; // went with the main window
    m_pFileDlg = nullptr;
    if (result != QDialog::Accepted || files.isEmpty())
        return false;
    *path = files.first().toStdString();
    return true;
}

void CClientDlg::ShowSavedPicture(const std::string& path)
{
    if (m_pImageViewDlg)
        return;
    // The picture is read aside (the Saved folder may be a share that
    // stopped answering); a Load chosen meanwhile replaces this one. The
    // pictures of a folder are read one at a time, the newest asked next:
    // Loads on a folder that does not answer hold one thread, not one each.
    if (m_pictureRead)
        m_pictureRead->Abandon();
    const QString file = QString::fromStdString(path);
    m_pictureRead = StartLatestFolderJob<QImage>(
        this, "picture:" + QFileInfo(file).absolutePath().toStdString(),
        [file] { return PictureFile::Load(file); },
        [this, file](const QImage& picture) {
            m_pictureRead.reset();
            // A file that does not load opens no viewer, as it always did.
            if (!picture.isNull())
                ShowPicture(file, picture);
        });
}

void CClientDlg::ShowPicture(const QString& path, const QImage& picture)
{
    if (m_pImageViewDlg)
        return;
    QPointer<CClientDlg> self(this);
    auto* viewer = new CImageViewDlg(this);
    viewer->m_strPath = path;
    viewer->m_hBitmap = picture;
    m_pImageViewDlg = viewer;
    RunModal<CImageViewDlg>(viewer);
    if (self)
        m_pImageViewDlg = nullptr;
}
