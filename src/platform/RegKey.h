// Per-user settings keys with typed values, laid out like the registry tree the
// client was designed for: a backslash-separated key path, values by name.
// Stored in one INI file ($XDG_CONFIG_HOME/Varo/KOLA5500.conf, see
// SettingsFile.h). Reading never writes the file. Every write takes a lock
// beside the file (KOLA5500.conf.lock), reads the file afresh and replaces it
// at once (a new file renamed over the old one) with every value that could
// be read from it and the values set; a file found damaged is first kept
// beside it as KOLA5500.conf.bak (an older copy is kept: the next one is
// KOLA5500.conf.bak.2, and so on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class RegType
{
    None,
    Dword,
    String,
    Binary
};

class RegKey
{
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens the key, creating it (and its parents) when missing; the key then
    // exists afterwards even if no value is ever set.
    bool Create(const std::string& path);
    // Opens an existing key only.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_open; }

    // Reads a value into a buffer of `size` bytes. On success `size` becomes
    // the value's length. A value larger than the buffer, or a missing value,
    // fails and leaves the buffer untouched.
    bool QueryValue(const std::string& name, void* buffer, std::size_t& size, RegType* type = nullptr) const;
    bool QueryDword(const std::string& name, std::uint32_t& value) const;
    // QueryValue of the key at `path` without opening it: a missing key
    // reads as a missing value.
    static bool ReadValue(const std::string& path, const std::string& name, void* buffer, std::size_t& size,
                          RegType* type = nullptr);
    // Whether the key at `path` holds a value of that name, readable or not.
    static bool HasValue(const std::string& path, const std::string& name);

    bool SetDword(const std::string& name, std::uint32_t value);
    bool SetString(const std::string& name, const std::string& bytes); // stored without terminator
    bool SetBinary(const std::string& name, const void* data, std::size_t size);

    // The store as it stands: when it reads as damaged, a copy of it is kept
    // at once (the settings of the damaged file are read as far as they are
    // intact, and a later write would otherwise be the first to keep it).
    struct StoreState
    {
        std::string file;
        bool damaged = false; // the text itself
        std::string keptAs;   // the copy, empty when none was made
    };
    // `keepAnyway` keeps a copy of a store whose text reads whole but whose
    // values do not all make sense.
    static StoreState KeepDamagedStore(bool keepAnyway = false);

    // The key as a settings path ("Software/Varo/...") while open.
    const std::string& Path() const { return m_path; }

    // Tests point the store at a file of their own. Empty restores the default.
    static void SetStoreFileForTesting(const std::string& file);
    // Every key reads and writes the store's text in `text` instead of a file
    // (fuzz targets); null returns to the file. The text is read when it is
    // handed over: a caller that changes it hands it over again.
    static void SetMemoryStoreForTesting(std::string* text);
    static std::string StoreFile();

private:
    std::string m_path;
    bool m_open = false;
};

// Gathers every value the current thread sets while it lives and writes them
// with one replacement of the store file on Commit (a batch dropped without
// Commit writes nothing). Set calls inside it only record the value and
// succeed; Commit reports whether the file was written.
class RegBatch
{
public:
    RegBatch();
    ~RegBatch();
    RegBatch(const RegBatch&) = delete;
    RegBatch& operator=(const RegBatch&) = delete;

    bool Commit();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Runs `change` with the store to itself: another copy of the client on the
// same store waits until it is done. What `change` reads is the file as it
// stands, and the values it sets are written with one replacement of the
// file before the lock is let go, so that a read, change and write loses
// nothing another copy wrote meanwhile. False when the values could not be
// written.
bool RegUpdate(const std::function<void()>& change);
