#include "net/AddressBookStore.h"

#include "platform/AsideWork.h"
#include "platform/FolderJob.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// GUI thread only, as every call that reaches it.
struct BookState
{
    std::uint64_t lastWrite = 0; // the newest write begun
    int queued = 0;              // reads, writes and records not finished
    // `pending` is the book as it will be once the queued work is done: the
    // newest write's records, and no record asked after them that only the
    // file's own rules could settle.
    bool known = false;
    std::vector<AddressBookRecord> pending;
};

// A failed write nobody heard is an end kept by the service of work aside:
// the next dialog of the book takes it, or the program's end tells it.
std::string FailureKey(const std::string& path)
{
    return "book:" + path;
}

std::map<std::string, BookState>& TheBooks()
{
    // Never destroyed: a result may come back after everything else went.
    static auto* books = new std::map<std::string, BookState>;
    return *books;
}

int g_running = 0;

BookState& Queue(const std::string& path)
{
    BookState& state = TheBooks()[path];
    ++state.queued;
    ++g_running;
    return state;
}

BookState& Finish(const std::string& path)
{
    BookState& state = TheBooks()[path];
    --state.queued;
    --g_running;
    if (state.queued == 0) {
        state.known = false;
        state.pending.clear();
    }
    return state;
}

// `done` is asked for only while the owner that asked is there.
template <typename R> std::function<void(R)> Heard(QObject* owner, std::function<void(R)> done)
{
    if (!owner || !done)
        return nullptr;
    QPointer<QObject> guard(owner);
    return [guard, done = std::move(done)](R result) {
        if (guard)
            done(std::move(result));
    };
}

} // namespace

std::shared_ptr<FolderJob> StartBookWrite(QObject* owner, const std::string& path,
                                          std::vector<AddressBookRecord> records,
                                          std::function<void(bool)> done)
{
    BookState& state = Queue(path);
    const std::uint64_t seq = ++state.lastWrite;
    state.known = true;
    state.pending = records;
    const bool owned = owner != nullptr && done;
    QPointer<QObject> guard(owner);
    // No owner for the job itself: whoever hears it, the end is counted.
    return StartFolderLaneJob<bool>(
        nullptr, path,
        [path, records = std::move(records)] {
            CAddressBook book;
            book.SetRecords(records);
            return book.WriteConnectInfoFile(path);
        },
        [path, seq, owned, guard, done = std::move(done)](bool written) {
            BookState& state = Finish(path);
            const bool heard = owned && guard;
            if (!written && !heard && seq == state.lastWrite)
                CAsideWork::Instance().KeepEnd(FailureKey(path),
                                               "clientk5: the address book was not saved: " + path);
            if (heard)
                done(written);
        });
}

std::shared_ptr<FolderJob> StartBookRead(QObject* owner, const std::string& path,
                                         std::function<void(BookRead)> done)
{
    Queue(path);
    std::function<void(BookRead)> heard = Heard(owner, std::move(done));
    return StartFolderLaneJob<BookRead>(
        nullptr, path,
        [path] {
            CAddressBook book;
            BookRead read;
            read.report = book.LoadConnectInfo(path);
            read.records = book.Records();
            return read;
        },
        [path, heard = std::move(heard)](BookRead read) {
            Finish(path);
            if (heard)
                heard(std::move(read));
        });
}

bool PendingBookRecords(const std::string& path, std::vector<AddressBookRecord>& records)
{
    auto it = TheBooks().find(path);
    if (it == TheBooks().end() || it->second.queued == 0 || !it->second.known)
        return false;
    records = it->second.pending;
    return true;
}

bool TakeUnreportedBookFailure(const std::string& path)
{
    return CAsideWork::Instance().TakeEnd(FailureKey(path));
}

void StartBookRecord(QObject* owner, const std::string& path, const AddressBookRecord& record,
                     std::uint32_t now, std::function<void(RecordResult)> done)
{
    std::function<void(RecordResult)> heard = Heard(owner, std::move(done));
    std::vector<AddressBookRecord> pending;
    if (PendingBookRecords(path, pending)) {
        // The book's own rules on the records being written, then written again.
        const std::vector<std::uint8_t> bytes = EncodeBook(pending);
        std::stringstream book(std::string(bytes.begin(), bytes.end()),
                               std::ios::in | std::ios::out | std::ios::binary);
        const RecordResult result = RecordServerIn(book, record, now);
        if (result == RecordResult::Added || result == RecordResult::Updated) {
            book.clear();
            book.seekg(0);
            CAddressBook updated;
            updated.LoadConnectInfoFrom(book);
            StartBookWrite(nullptr, path, updated.Records(), nullptr);
        }
        // Heard as every other outcome is: after this call, never within it.
        if (heard)
            QTimer::singleShot(0, owner, [heard, result] { heard(result); });
        return;
    }
    BookState& state = Queue(path);
    // What the book holds after this depends on the file: a dialog opened
    // before a later write reads it.
    state.known = false;
    StartFolderLaneJob<RecordResult>(
        nullptr, path, [path, record, now] { return RecordServer(path, record, now); },
        [path, heard = std::move(heard)](RecordResult result) {
            Finish(path);
            if (heard)
                heard(result);
        });
}

int BookJobsRunning()
{
    return g_running;
}
