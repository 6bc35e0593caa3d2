// The address book's file read and written aside. No dialog waits for the
// data folder (a USB stick, a share that stops answering): every read, write
// and record of a book runs on the book's own lane, one after another in the
// order they were asked, and the dialog hears how it went. While writes are
// on their way the newest one's records are the book: a dialog opened
// meanwhile starts from them, and a server recorded meanwhile is added to
// them and written after them, so no write puts back a book older than one
// begun after it, and nothing recorded is lost to a write still under way.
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

// A book as read for a dialog: its records newest first and what the read met.
struct BookRead
{
    std::vector<AddressBookRecord> records;
    BookReadReport report;
};
// Reads the book `path` once everything asked of it before has been done.
// GUI thread.
std::shared_ptr<FolderJob> StartBookRead(QObject* owner, const std::string& path,
                                         std::function<void(BookRead)> done);
// The records of the newest write of `path` still under way, when they are
// the book as it will be; false when a dialog has to read the book.
bool PendingBookRecords(const std::string& path, std::vector<AddressBookRecord>& records);
// A write of `path` failed with nobody told yet: true once, then cleared.
bool TakeUnreportedBookFailure(const std::string& path);

// Records a confirmed server in the book (RecordServer), after everything
// asked of the book before; through the book being written when writes are
// under way (the record joins their records and they are written again).
// `done` hears the outcome on the GUI thread unless `owner` is gone. GUI thread.
void StartBookRecord(QObject* owner, const std::string& path, const AddressBookRecord& record,
                     std::uint32_t now, std::function<void(RecordResult)> done);

// Reads, writes and records of books not finished yet (tests wait for none).
int BookJobsRunning();
