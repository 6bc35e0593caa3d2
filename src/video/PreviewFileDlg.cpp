#include "video/PreviewFileDlg.h"

#include "platform/FolderJob.h"
#include "platform/ResourceLibrary.h"
#include "video/ResIds.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

// Two names compared piece by piece: runs of digits by their value, the
// other characters without regard to case. Negative, zero or positive.
int NaturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            // Leading zeros do not count; then the longer number is larger.
            while (i < ie - 1 && a[i] == QLatin1Char('0'))
                ++i;
            while (j < je - 1 && b[j] == QLatin1Char('0'))
                ++j;
            if (ie - i != je - j)
                return ie - i < je - j ? -1 : 1;
            if (const int c = QStringView(a).mid(i, ie - i).compare(QStringView(b).mid(j, je - j)); c != 0)
                return c;
            i = ie;
            j = je;
            continue;
        }
        const char16_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    return int(i < a.size()) - int(j < b.size());
}

// The folder's files in the order an operator looks for them: folders first,
// then names by their base name in natural order (numbers by value), so that
// a name's numbered copies ("door_01-2.jpg") follow it ("door_01.jpg")
// instead of going before it on the "-" that sorts below ".".
class StillOrder : public QSortFilterProxyModel
{
public:
    explicit StillOrder(QObject* parent) : QSortFilterProxyModel(parent) {}

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return QSortFilterProxyModel::lessThan(left, right);
        const QFileInfo a = files->fileInfo(left), b = files->fileInfo(right);
        if (a.isDir() != b.isDir())
            return (sortOrder() == Qt::AscendingOrder) == a.isDir();
        switch (left.column()) {
        case 1:
            if (a.size() != b.size())
                return a.size() < b.size();
            break;
        case 2:
            if (const int c = NaturalCompare(files->type(left), files->type(right)); c != 0)
                return c < 0;
            break;
        case 3:
            if (a.lastModified() != b.lastModified())
                return a.lastModified() < b.lastModified();
            break;
        default:
            break;
        }
        if (const int c = NaturalCompare(a.completeBaseName(), b.completeBaseName()); c != 0)
            return c < 0;
        if (const int c = NaturalCompare(a.suffix(), b.suffix()); c != 0)
            return c < 0;
        return a.fileName() < b.fileName();
    }
};

} // namespace

const char* const CPreviewFileDlg::kFilter =
    "JPEG files(*.jpg), BMP files(*.bmp), TIFF files(*.tif) (*.jpg *.bmp *.tif)";

CPreviewFileDlg::CPreviewFileDlg(QWidget* parent, const QString& folder)
    : QFileDialog(parent), m_wndTemplate(this), m_wndFrame(&m_wndTemplate), m_wndPreview(&m_wndTemplate),
      m_wndSize(&m_wndTemplate), m_wndLate(&m_wndTemplate)
{
    // The platform's own dialog could not take the preview area.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setProxyModel(new StillOrder(this));
    setNameFilter(QString::fromLatin1(kFilter));
    setDirectory(folder);

    m_wndTemplate.setFixedSize(kAreaWidth, kAreaHeight);
    m_wndFrame.setFrameStyle(QFrame::Box | QFrame::Sunken);
    m_wndFrame.setGeometry((kAreaWidth - kFrameWidth) / 2, (kAreaHeight - kFrameHeight) / 2, kFrameWidth,
                           kFrameHeight);
    m_wndPreview.setGeometry((kAreaWidth - kPreviewWidth) / 2, (kAreaHeight - kPreviewHeight) / 2,
                             kPreviewWidth, kPreviewHeight);
    m_wndPreview.raise();
    m_wndSize.setGeometry(248, 10, 160, 19);
    m_wndLate.setGeometry(m_wndPreview.geometry());
    m_wndLate.setAlignment(Qt::AlignCenter);
    m_wndLate.setWordWrap(true);
    m_wndLate.hide();
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(&m_wndTemplate, grid->rowCount(), 0, 1, grid->columnCount());
    // Room for the file list above the preview area.
    resize(std::max(sizeHint().width(), 720), std::max(sizeHint().height() + 160, 680));
    // In the detail view the size, type and date take the room their texts
    // need and the name the rest, so that none of them is cut short.
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < 4; ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }

    connect(this, &QFileDialog::currentChanged, this, &CPreviewFileDlg::OnFileNameChange);
    connect(this, &QFileDialog::directoryEntered, this, &CPreviewFileDlg::OnFolderChange);
}

namespace {

struct PreviewPicture
{
    QImage picture;
    int bits = 0;
};

} // namespace

void CPreviewFileDlg::OnFileNameChange(const QString& path)
{
    // The list says the same file again (its selection settling): what is
    // shown or on its way stays.
    if (!path.isEmpty() && path == m_strPreviewPath)
        return;
    OnFolderChange(QString());
    if (path.isEmpty())
        return;
    m_strPreviewPath = path;
    const int serial = m_nPreviewSerial;
    m_bPending = true;
    // The files of one folder are read in its own lane, the newest asked
    // next: a folder that stopped answering holds one thread however many
    // files the operator passes over, and another folder is not held by it.
    StartLatestFolderJob<PreviewPicture>(
        this, "preview:" + QFileInfo(path).absolutePath().toStdString(),
        [path] {
            PreviewPicture loaded;
            loaded.picture = PictureFile::Load(path, &loaded.bits);
            return loaded;
        },
        [this, serial](const PreviewPicture& loaded) {
            if (serial != m_nPreviewSerial)
                return;
            m_bPending = false;
            m_wndLate.hide();
            if (m_wndPreview.SetPicture(loaded.picture, loaded.bits))
                m_wndSize.setText(
                    QStringLiteral("(%1 x %2)").arg(m_wndPreview.m_nWidth).arg(m_wndPreview.m_nHeight));
        });
    QTimer::singleShot(FolderAnswerBound(), this, [this, serial] {
        if (serial != m_nPreviewSerial || !m_bPending)
            return;
        m_wndLate.setText(ResourceLibrary::Current().LoadResString(IDS_PREVIEW_NO_ANSWER));
        m_wndLate.show();
        m_wndLate.raise();
    });
}

void CPreviewFileDlg::OnFolderChange(const QString&)
{
    // What is still being read for an earlier file is not shown.
    ++m_nPreviewSerial;
    m_bPending = false;
    m_strPreviewPath.clear();
    m_wndPreview.SetPicture(QImage(), 0);
    m_wndSize.clear();
    m_wndLate.hide();
}
