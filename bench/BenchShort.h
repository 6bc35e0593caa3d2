// The short run every benchmark offers: `--short` anywhere on the command
// line runs a few seconds of it (a small download, a few frames, one case)
// so that the test command can run each benchmark and a change that breaks
// one shows the same day. A short run checks that the benchmark works and
// finishes: it prints its figures, but judges no target, because a busy
// machine misses them without anything being wrong.
#pragma once

#include <cstring>

// Takes "--short" out of the command line (the benchmark's own arguments
// keep their places); true when it was there.
inline bool TakeShortFlag(int& argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

// The line a short run ends with in place of a verdict on its targets.
constexpr const char* kShortRunNote = "short run: the benchmark ran to its end; its targets are not judged";
