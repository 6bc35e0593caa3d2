// Download ends a run could tell only on the standard error, as the settings
// store keeps them for a later run's window: one end a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The newest ends kept, and the characters of each at most: the store must
// not grow without limit, and the box that tells them must stay readable.
inline constexpr std::size_t kUntoldEndsKept = 20;
inline constexpr int kUntoldEndChars = 300;

// The ends of a value as stored (outside bytes: the settings file may hold
// anything): each as it may be shown, its control characters blanks, cut to
// kUntoldEndChars, empty ones left out; the newest kUntoldEndsKept of them.
std::vector<std::string> UntoldDownloadEndLines(std::string_view stored);
