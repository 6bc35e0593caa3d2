// The address book's file written aside. A dialog's close never waits for
// the data folder (a USB stick, a share that stops answering): the table is
// written by a thread of its own, and the dialog hears how it went. While a
// write is on its way its records are the book: a dialog opened meanwhile
// starts from them, and a server recorded meanwhile is added to them and
// written after them, so no write puts back a book older than one begun
// after it, and nothing recorded is lost to a write still under way.
#pragma once

#include "net/AddressBook.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FolderJob;

// Starts writing `records` as the book `path`. `done(written)` runs on the
// GUI thread unless `owner` is gone by then; a write that failed without an
// owner to hear it is kept to be told by the next dialog
// (TakeUnreportedBookFailure). GUI thread.
std::shared_ptr<FolderJob> StartBookWrite(QObject* owner, const std::string& path,
                                          std::vector<AddressBookRecord> records,
                                          std::function<void(bool)> done);
// The records of the newest write of `path` still under way; false when none is.
bool PendingBookRecords(const std::string& path, std::vector<AddressBookRecord>& records);
// A write of `path` failed with nobody told yet: true once, then cleared.
bool TakeUnreportedBookFailure(const std::string& path);
// RecordServer, through the book being written when a write of `path` is
// under way (the record joins its records and they are written again).
RecordResult RecordServerInBook(const std::string& path, const AddressBookRecord& record, std::uint32_t now);
// Book writes not finished yet (tests wait for none).
int BookWritesRunning();
