// Files this process holds open inside a folder, named or not (a file made
// without a name, or unlinked, still shows in /proc as the folder's): what
// tells that a temporary file is gone and its room given back.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

inline int FilesOpenIn(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string real = fs::canonical(folder, ec).string() + "/";
    if (ec)
        return 0;
    int open = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code each;
        const std::string target = fs::read_symlink(fd.path(), each).string();
        if (!each && target.rfind(real, 0) == 0)
            ++open;
    }
    return open;
}
