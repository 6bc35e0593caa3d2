// The file sets this process's download writers have open, by the path of
// their .idx. A set being written has no trailer yet and looks exactly like
// one a power cut left behind; the local side asks here before it calls a
// set cut. Any thread.
#pragma once

#include <string>

// The writer opened the set (its .idx at `idxPath`).
void HoldBackupSet(const std::string& idxPath);
// The writer closed the set or gave it up.
void ReleaseBackupSet(const std::string& idxPath);
// True while a writer of this process holds the set.
bool IsBackupSetHeld(const std::string& idxPath);
