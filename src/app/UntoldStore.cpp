#include "app/UntoldStore.h"

#include "platform/RegKey.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The stores of earlier versions, read once more and then left empty.
constexpr const char* kOldEndsKey = "Software\\Varo\\KOLA5500\\DownloadEnds";
constexpr const char* kOldEndsValue = "Untold";
constexpr const char* kOldLostKey = "Software\\Varo\\KOLA5500\\ConnectLog";
constexpr const char* kOldLostValue = "LostRecords";

// More than the bounds can make: a longer value was not written by us.
constexpr std::size_t kReadBytes = 64 * 1024;

// A string value, or nothing when it is missing, too long or of another type.
std::string ReadText(const char* key, const char* value)
{
    std::string bytes(kReadBytes, '\0');
    std::size_t size = bytes.size();
    RegType type = RegType::None;
    if (!RegKey::ReadValue(key, value, bytes.data(), size, &type) || type != RegType::String)
        return std::string();
    bytes.resize(size);
    return bytes;
}

UntoldAtStart ReadNew()
{
    return ParseUntoldAtStart(ReadText(UntoldStore::kKey, UntoldStore::kValue));
}

bool Write(const UntoldAtStart& untold)
{
    RegKey key;
    return key.Create(UntoldStore::kKey) && key.SetString(UntoldStore::kValue, FormatUntoldAtStart(untold));
}

// The caller holds the store (RegUpdate).
UntoldAtStart MoveEarlierStores()
{
    UntoldAtStart untold = ReadNew();
    const std::vector<std::string> ends = UntoldDownloadEndLines(ReadText(kOldEndsKey, kOldEndsValue));
    RegKey lostKey;
    std::uint32_t lost = 0;
    if (!lostKey.Open(kOldLostKey) || !lostKey.QueryDword(kOldLostValue, lost))
        lost = 0;
    lostKey.Close();
    if (ends.empty() && lost == 0)
        return untold;
    AddUntoldEnds(untold, ends);
    untold.lostLogRecords =
        static_cast<int>(std::min<std::int64_t>(std::int64_t(untold.lostLogRecords) + lost, INT_MAX));
    RegKey key;
    if (!ends.empty() && key.Create(kOldEndsKey))
        key.SetString(kOldEndsValue, std::string());
    key.Close();
    if (lost != 0 && key.Create(kOldLostKey))
        key.SetDword(kOldLostValue, 0);
    key.Close();
    Write(untold);
    return untold;
}

// The store with what the earlier stores hold moved into it, in one write
// of the store file under its lock: nothing is lost or kept twice should the
// program end between, or another copy of the client move them at the same
// time. Should the write fail, what was read is still told.
UntoldAtStart Migrated()
{
    UntoldAtStart untold;
    RegUpdate([&untold] { untold = MoveEarlierStores(); });
    return untold;
}

// Read, changed and written under the store's lock: two copies of the
// client ending at once each keep what they add, and a window's Drop never
// writes back what another copy dropped or misses what it kept meanwhile.
template <typename Change> void ChangeKept(const Change& change)
{
    RegUpdate([&change] {
        UntoldAtStart untold = ReadNew();
        const UntoldAtStart before = untold;
        change(untold);
        if (!(untold == before))
            Write(untold);
    });
}

} // namespace

namespace UntoldStore {

UntoldAtStart Read()
{
    return Migrated();
}

void Keep(const std::vector<std::string>& ends, int lostLogRecords)
{
    ChangeKept([&](UntoldAtStart& untold) {
        AddUntoldEnds(untold, ends);
        untold.lostLogRecords = static_cast<int>(
            std::clamp<std::int64_t>(std::int64_t(untold.lostLogRecords) + lostLogRecords, 0, INT_MAX));
    });
}

void Drop(const std::vector<std::string>& told, int toldLogRecords)
{
    ChangeKept([&](UntoldAtStart& untold) {
        for (const std::string& end : told) {
            const auto it = std::find(untold.ends.begin(), untold.ends.end(), end);
            if (it != untold.ends.end())
                untold.ends.erase(it);
        }
        untold.lostLogRecords = std::max(0, untold.lostLogRecords - std::max(0, toldLogRecords));
    });
}

} // namespace UntoldStore
