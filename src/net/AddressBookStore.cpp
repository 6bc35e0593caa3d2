#include "net/AddressBookStore.h"

#include "platform/FolderJob.h"

#include <QPointer>

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>

namespace {

struct BookState
{
    std::uint64_t lastSeq = 0;    // the newest write begun
    std::uint64_t writtenSeq = 0; // the newest write in the file
    int running = 0;
    std::vector<AddressBookRecord> pending; // the newest write's records while any runs
    bool unreportedFailure = false;
    // Held across a write: two writes of one book never interleave.
    std::shared_ptr<std::mutex> file = std::make_shared<std::mutex>();
};

struct Books
{
    std::mutex lock;
    std::map<std::string, BookState> byPath;
    int running = 0;
};

Books& TheBooks()
{
    // Never destroyed: a writer on a stalled share may outlive everything.
    static Books* books = new Books;
    return *books;
}

// One write on its own thread: skipped when a write begun later is already
// in the file.
bool WriteBook(const std::string& path, std::uint64_t seq, const std::vector<AddressBookRecord>& records,
               const std::shared_ptr<std::mutex>& file)
{
    std::lock_guard<std::mutex> writing(*file);
    Books& books = TheBooks();
    {
        std::lock_guard<std::mutex> hold(books.lock);
        if (books.byPath[path].writtenSeq > seq)
            return true;
    }
    CAddressBook book;
    book.SetRecords(records);
    const bool written = book.WriteConnectInfoFile(path);
    std::lock_guard<std::mutex> hold(books.lock);
    BookState& state = books.byPath[path];
    if (written && seq > state.writtenSeq)
        state.writtenSeq = seq;
    return written;
}

} // namespace

std::shared_ptr<FolderJob> StartBookWrite(QObject* owner, const std::string& path,
                                          std::vector<AddressBookRecord> records,
                                          std::function<void(bool)> done)
{
    Books& books = TheBooks();
    std::uint64_t seq = 0;
    std::shared_ptr<std::mutex> file;
    {
        std::lock_guard<std::mutex> hold(books.lock);
        BookState& state = books.byPath[path];
        seq = ++state.lastSeq;
        ++state.running;
        ++books.running;
        state.pending = records;
        file = state.file;
    }
    const bool owned = owner != nullptr;
    QPointer<QObject> guard(owner);
    // No owner for the job itself: whoever hears it, the end is counted.
    return StartFolderJob<bool>(
        nullptr, std::string(),
        [path, seq, records = std::move(records), file] { return WriteBook(path, seq, records, file); },
        [path, seq, owned, guard, done = std::move(done)](bool written) {
            Books& books = TheBooks();
            bool heard = false;
            {
                std::lock_guard<std::mutex> hold(books.lock);
                BookState& state = books.byPath[path];
                --state.running;
                --books.running;
                if (state.running == 0)
                    state.pending.clear();
                heard = owned && guard;
                if (!written && !heard && seq == state.lastSeq)
                    state.unreportedFailure = true;
            }
            if (heard && done)
                done(written);
        });
}

bool PendingBookRecords(const std::string& path, std::vector<AddressBookRecord>& records)
{
    Books& books = TheBooks();
    std::lock_guard<std::mutex> hold(books.lock);
    auto it = books.byPath.find(path);
    if (it == books.byPath.end() || it->second.running == 0)
        return false;
    records = it->second.pending;
    return true;
}

bool TakeUnreportedBookFailure(const std::string& path)
{
    Books& books = TheBooks();
    std::lock_guard<std::mutex> hold(books.lock);
    auto it = books.byPath.find(path);
    if (it == books.byPath.end() || !it->second.unreportedFailure)
        return false;
    it->second.unreportedFailure = false;
    return true;
}

RecordResult RecordServerInBook(const std::string& path, const AddressBookRecord& record, std::uint32_t now)
{
    std::vector<AddressBookRecord> pending;
    if (!PendingBookRecords(path, pending))
        return RecordServer(path, record, now);
    // The book's own rules on the records being written, then written again.
    const std::vector<std::uint8_t> bytes = EncodeBook(pending);
    std::stringstream book(std::string(bytes.begin(), bytes.end()),
                           std::ios::in | std::ios::out | std::ios::binary);
    const RecordResult result = RecordServerIn(book, record, now);
    if (result != RecordResult::Added && result != RecordResult::Updated)
        return result;
    book.clear();
    book.seekg(0);
    CAddressBook updated;
    updated.LoadConnectInfoFrom(book);
    StartBookWrite(nullptr, path, updated.Records(), nullptr);
    return result;
}

int BookWritesRunning()
{
    Books& books = TheBooks();
    std::lock_guard<std::mutex> hold(books.lock);
    return books.running;
}
