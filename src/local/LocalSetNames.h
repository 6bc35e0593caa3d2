// The names of a set's files: an extension matched in any case, and the
// cases a sibling (.vih, .vid) is looked for in, the same whether it is
// looked for by its path or in a folder's listing.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace LocalSetNames {

inline std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Tries `name`, cut back to `stem` (its end past the dot), with `extension`
// in the cases a sibling is looked for first: as given (the writer's own
// lower case), in lower case, in upper case (sets copied from other
// systems). True at the first that `tried` accepts, with `name` so. Any
// other case is matched against the folder's names. Each name tried is made
// in the one string (every open of a set looks for two siblings).
template <typename Tried>
bool TryExtensionCases(std::string& name, std::size_t stem, const char* extension, Tried&& tried)
{
    const std::size_t length = std::strlen(extension);
    name.reserve(stem + length);
    auto named = [&](auto toCase) {
        name.resize(stem);
        for (std::size_t i = 0; i < length; ++i)
            name += static_cast<char>(toCase(static_cast<unsigned char>(extension[i])));
        return tried(name);
    };
    const auto asGiven = [](int c) { return c; };
    const bool lower =
        std::none_of(extension, extension + length, [](unsigned char c) { return std::isupper(c); });
    return named(asGiven) || (!lower && named(::tolower)) || named(::toupper);
}

// True when `file` ends in `extension` (".idx"), in any case.
inline bool HasExtension(std::string_view file, std::string_view extension)
{
    if (file.size() <= extension.size())
        return false;
    const std::string_view end = file.substr(file.size() - extension.size());
    return std::equal(end.begin(), end.end(), extension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace LocalSetNames
