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

// The store with what the earlier stores hold moved into it, in one write
// of the store file: nothing is lost or kept twice should the program end
// between. Should the write fail, what was read is still told.
UntoldAtStart Migrated()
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
    RegBatch batch;
    RegKey key;
    if (!ends.empty() && key.Create(kOldEndsKey))
        key.SetString(kOldEndsValue, std::string());
    key.Close();
    if (lost != 0 && key.Create(kOldLostKey))
        key.SetDword(kOldLostValue, 0);
    key.Close();
    Write(untold);
    batch.Commit();
    return untold;
}

} // namespace

namespace UntoldStore {

UntoldAtStart Read()
{
    return Migrated();
}

void Keep(const std::vector<std::string>& ends, int lostLogRecords)
{
    UntoldAtStart untold = ReadNew();
    const UntoldAtStart before = untold;
    AddUntoldEnds(untold, ends);
    untold.lostLogRecords = static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t(untold.lostLogRecords) + lostLogRecords, 0, INT_MAX));
    if (!(untold == before))
        Write(untold);
}

void Drop(const std::vector<std::string>& told, int toldLogRecords)
{
    UntoldAtStart untold = ReadNew();
    const UntoldAtStart before = untold;
    for (const std::string& end : told) {
        const auto it = std::find(untold.ends.begin(), untold.ends.end(), end);
        if (it != untold.ends.end())
            untold.ends.erase(it);
    }
    untold.lostLogRecords = std::max(0, untold.lostLogRecords - std::max(0, toldLogRecords));
    if (!(untold == before))
        Write(untold);
}

} // namespace UntoldStore
