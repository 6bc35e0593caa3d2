// Firmware image files as the recorder's maker builds them, for the probe's
// tests and the fuzz target's seeds: a boot loader image with its build date,
// and a component image with its 64-byte header at the start or at the end.
#pragma once

#include "net/Wire.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<std::uint8_t> BootImage(const char* date, std::size_t size = 1024,
                                           const char* name = "Boot_K5_v2")
{
    std::vector<std::uint8_t> b(size, 0x11);
    std::memcpy(&b[0], "\x12\x34\x56VBoot", 8);
    std::memcpy(&b[4], name, std::min<std::size_t>(11, std::strlen(name) + 1));
    if (date != nullptr)
        std::memcpy(&b[40], date, std::strlen(date));
    return b;
}

// Puts a component's 64-byte header into an image: at the start, or at the
// end behind the 0xEA000014 word.
inline void PutComponentHeader(std::vector<std::uint8_t>& b, const char* name, std::uint32_t version,
                               bool atEnd = false, bool terminated = true)
{
    std::uint8_t header[64] = {};
    WriteBE32(header + 8, version);
    std::memset(header + 32, 'n', 32);
    if (terminated) {
        std::memset(header + 32, 0, 32);
        std::memcpy(header + 32, name, std::strlen(name));
    }
    if (atEnd) {
        WriteLE32(b.data(), 0xEA000014);
        std::memcpy(b.data() + b.size() - 64, header, 64);
    } else {
        std::memcpy(b.data(), header, 64);
    }
}

// A component image of `size` bytes with its header.
inline std::vector<std::uint8_t> ComponentImage(const char* name, std::uint32_t version, std::size_t size = 600,
                                                bool atEnd = false, bool terminated = true)
{
    std::vector<std::uint8_t> b(size, 0x22);
    PutComponentHeader(b, name, version, atEnd, terminated);
    return b;
}
