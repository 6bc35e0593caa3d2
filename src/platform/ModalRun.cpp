#include "platform/ModalRun.h"

#include <QFileDialog>

void EndWindow(QWidget* window)
{
    if (!window)
        return;
    if (auto* wnd = qobject_cast<Wnd*>(window))
        wnd->DestroyWindow();
    else
        window->hide();
    // Later, not now: the window may be the one whose handler runs this, or
    // hold a box that is still on the stack.
    window->deleteLater();
}

QString AskFileName(QWidget* over, FileAsk kind, const QString& title, const QString& start,
                    const QString& filter)
{
    auto* dialog = new QFileDialog(over, title, start, filter);
    switch (kind) {
    case FileAsk::Open:
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case FileAsk::Save:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    case FileAsk::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    QString chosen;
    const int result = RunModal<QFileDialog>(dialog, [&chosen](QFileDialog& d, int) {
        const QStringList files = d.selectedFiles();
        if (!files.isEmpty())
            chosen = files.first();
    });
    return result == QDialog::Accepted ? chosen : QString();
}
