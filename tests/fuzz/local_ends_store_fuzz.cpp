// What the looks at the download folder's sets found, as read back from the
// store beside the settings file (which anything may have written): a store
// either reads whole or not at all, what reads whole stays within its
// bounds, and writing what was read and reading it again gives it back.
//
// Input: the store's bytes.
#include "FuzzSupport.h"

#include "local/LocalEndsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view stored(reinterpret_cast<const char*>(data), size);
    LocalEndsStore store;
    const bool whole = ParseLocalEndsStore(stored, store);
    if (!whole) {
        K5_FUZZ_CHECK(store == LocalEndsStore());
        return 0;
    }
    K5_FUZZ_CHECK(store.sets.size() <= kLocalEndsStoreMaxSets);
    K5_FUZZ_CHECK(!store.folder.empty() && store.folder.size() <= kLocalEndsFolderMax);
    for (const auto& [name, record] : store.sets) {
        K5_FUZZ_CHECK(!name.empty() && name.size() <= kLocalEndsNameMax);
        K5_FUZZ_CHECK(name.find_first_of("\t\r\n") == std::string::npos);
    }
    LocalEndsStore again;
    K5_FUZZ_CHECK(ParseLocalEndsStore(FormatLocalEndsStore(store), again) && again == store);
    // One byte changed anywhere is a damaged store.
    std::string changed(stored);
    changed[size / 2] = static_cast<char>(changed[size / 2] ^ 0x01);
    LocalEndsStore damaged;
    K5_FUZZ_CHECK(!ParseLocalEndsStore(changed, damaged) && damaged == LocalEndsStore());
    return 0;
}
