// Boxes, prompts and dialogs run modally over another window. Each is made
// on the heap with a Qt parent, and the parent owns it too: a disconnect that
// ends the parent while the box's own event loop runs takes the box along.
// So a widget with a parent has one owner, its parent, and is ended by
// EndWindow (DestroyWindow, then a deferred delete); RunModal runs a box or
// prompt and ends it only if it still exists. What the caller goes on using
// after the run (a page, a window, the connection) may have gone as well:
// check it before touching it.
#pragma once

#include "platform/Wnd.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <type_traits>

// Hides the window (a Wnd through DestroyWindow) and deletes it once the
// event loop is back; nothing for null.
void EndWindow(QWidget* window);

// Runs `dialog` (made on the heap) modally. `read` sees the dialog and the
// run's result after the run, only while the dialog still exists; then the
// dialog is ended. Returns the
// run's result, or -1 when the dialog was gone by the end of its run.
template <typename D> int RunModal(D* dialog, const std::function<void(D&, int)>& read = {})
{
    static_assert(std::is_base_of_v<Dialog, D> || std::is_base_of_v<QDialog, D>);
    if (!dialog)
        return -1;
    QPointer<D> alive(dialog);
    int result = -1;
    if constexpr (std::is_base_of_v<Dialog, D>)
        result = dialog->DoModal();
    else
        result = dialog->exec();
    if (!alive)
        return -1;
    if (read)
        read(*dialog, result);
    if (alive)
        EndWindow(dialog);
    return result;
}

// Qt's file dialogs, run by RunModal over `over`: the chosen file or folder,
// or empty when cancelled or ended with its parent.
enum class FileAsk
{
    Open,
    Save,
    Folder,
};
QString AskFileName(QWidget* over, FileAsk kind, const QString& title, const QString& start,
                    const QString& filter = QString());
