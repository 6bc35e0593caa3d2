#include "net/BackupHeldSets.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace {

struct HeldSets
{
    std::mutex lock;
    std::map<std::string, int> paths; // counted: one writer's release never frees another's hold
};

HeldSets& TheHeldSets()
{
    // Never destroyed: a writer may still close its set while the process ends.
    static HeldSets* held = new HeldSets;
    return *held;
}

// The writer and the folder scan spell a folder differently ("a//Download/"
// and "a/Download"); one spelling per file.
std::string Key(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

} // namespace

void HoldBackupSet(const std::string& idxPath)
{
    HeldSets& held = TheHeldSets();
    std::lock_guard<std::mutex> hold(held.lock);
    ++held.paths[Key(idxPath)];
}

void ReleaseBackupSet(const std::string& idxPath)
{
    HeldSets& held = TheHeldSets();
    std::lock_guard<std::mutex> hold(held.lock);
    const auto it = held.paths.find(Key(idxPath));
    if (it != held.paths.end() && --it->second <= 0)
        held.paths.erase(it);
}

bool IsBackupSetHeld(const std::string& idxPath)
{
    HeldSets& held = TheHeldSets();
    std::lock_guard<std::mutex> hold(held.lock);
    return held.paths.count(Key(idxPath)) != 0;
}
