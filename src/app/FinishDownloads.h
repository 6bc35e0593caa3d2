// The program's last step while download writers still write what they hold
// (a download stopped by Quit, or one that ended before, on a slow disk):
// the operator sees what is left and may leave at once; the system's own
// request (a signal) is given a bounded wait, since a service manager or a
// log-out gives up on a process that does not end.
#pragma once

#include <chrono>
#include <functional>

class QWidget;

enum class FinishEnd
{
    Written, // every set closed whole
    QuitNow, // the operator (or a second signal, or the bound) chose to leave the last sets cut
};

// Nothing to wait for: Written at once. Otherwise, unless `signalled()` (a
// signal asked for the end), a box "Finishing the download: N MB left"
// counts down over `parent` until the writers are done, with a button that
// quits at once; once a signal has asked (before or during the box) there is
// no box: the wait lasts at most `bound`, and `again()` turning true (a
// second signal) ends it at once.
FinishEnd FinishDownloads(QWidget* parent, const std::function<bool()>& signalled, std::chrono::milliseconds bound,
                          const std::function<bool()>& again);
