// The one place in the settings store for what the next start tells: ends a
// run could tell only on the standard error (a download failed or left cut
// at the program's end, a still picture or an address book write that
// failed after its window went) and the connection log's records the data
// folder did not take (kept here, not in the data folder, which is what did
// not take them). Each is kept until a later run's window has shown it.
// Every change reads the store afresh and writes it under the store file's
// lock: another copy of the client, or the run before, may have kept its own
// meanwhile, or be ending at the same moment. Callers keep nothing on read-only
// media.
#pragma once

#include "app/ClientDlgUntoldEnds.h"

#include <string>
#include <vector>

namespace UntoldStore {

// What is kept now. Values of the earlier stores (an end a line, a count of
// log records, each a value of its own) are moved in first, once, so that
// nothing an older run kept is lost.
UntoldAtStart Read();
// Adds `ends` after what is kept, and
// `lostLogRecords` to the count.
void Keep(const std::vector<std::string>& ends, int lostLogRecords = 0);
// Takes what a window has told away from what is kept: each end once, and
// the count; what was kept meanwhile stays.
void Drop(const std::vector<std::string>& told, int toldLogRecords = 0);

// Where it is kept.
inline constexpr const char* kKey = "Software\\Varo\\KOLA5500\\Untold";
inline constexpr const char* kValue = "AtNextStart";

} // namespace UntoldStore
