// The Load command's open-file dialog with a picture preview: beside the
// file list a framed preview of the file under the cursor and its size.
// Qt's own (non-native) file dialog, so the preview area can join it.
#pragma once

#include "ui/PictureStatic.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QWidget>

class CPreviewFileDlg : public QFileDialog
{
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 656;
    static constexpr int kAreaHeight = 340;
    static constexpr int kPreviewWidth = 360;
    static constexpr int kPreviewHeight = 240;
    static constexpr int kFrameWidth = 400;
    static constexpr int kFrameHeight = 280;

    // The filter of saved stills; the dialog opens in `folder`.
    static const char* const kFilter;

    CPreviewFileDlg(QWidget* parent, const QString& folder);

    // A file became current: its preview and "(w x h)", or both empty when
    // it does not load. The file is read aside (the folder may be a share
    // that stopped answering): both stay empty until it is, and a file that
    // is no longer current when it comes is not shown. One file of a folder
    // is read at a time, the newest asked next: arrowing through the files
    // of a share that stopped answering holds one thread, and past the bound
    // of folder work the preview says that the folder does not answer.
    void OnFileNameChange(const QString& path);
    // Another folder: the preview and the size are cleared.
    void OnFolderChange(const QString& folder);
    // The preview of the current file is still being read.
    bool PreviewPending() const { return m_bPending; }

    QWidget m_wndTemplate;
    QFrame m_wndFrame;
    CPictureStatic m_wndPreview;
    QLabel m_wndSize;
    // Over the empty preview while its file's folder does not answer.
    QLabel m_wndLate;

private:
    int m_nPreviewSerial = 0;
    QString m_strPreviewPath;
    bool m_bPending = false;
};
