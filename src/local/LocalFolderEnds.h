// The look at the ends of the download folder's sets that the first read did
// not look at (a power cut that left a tail of zeros without a change of
// times), and the keeping of what every look found for the next run
// (local/LocalEndsStore.h).
#pragma once

#include "local/LocalFolderScan.h"

#include <memory>
#include <string>

// The row of a set whose ends the scan did not look at, once they are looked
// at: cut, with the time its frames reach, when its .vih or .vid does not end
// as the writer closed it (a power cut that left a tail of zeros without a
// change of times). What it finds is kept in the folder index for the next
// scan. A row already checked comes back as it is. With the set `open`
// (to play it), a set whose ends are whole is read no further. Reads the
// disk: not on the GUI thread for more than the set being opened.
LocalSetRef LookAtSetEnds(const LocalSetRef& ref, const CLocalFileSet* open = nullptr);

// What finishes the folder's first read: the ends of every set no look has
// read yet, newest first (LookAtSetEnds), and what every look found kept
// for the next run in the ends store (local/LocalEndsStore.h), keyed by the
// three files' sizes and stamps. The folder's sets as they are then; null
// when abandoned before the end (what was looked at so far is kept). Reads
// the disk: on a worker.
std::shared_ptr<const LocalFolderSets> LookAtFolderEnds(const std::string& folder, LocalScanControl* control);
