// Compiler warnings known to be wrong at one place, silenced only there.
#pragma once

// GCC 12 at -O3 takes a text put in front of a temporary string ("x" + f())
// for a copy between overlapping bytes and warns (-Wrestrict): the string
// moves its own characters apart before it copies the text in, so nothing
// overlaps. These enclose the statements where it says so; the warning
// stays on everywhere else, where it can catch a real overlap.
#if defined(__GNUC__) && !defined(__clang__)
#define K5_PREPEND_TO_TEMPORARY_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define K5_PREPEND_TO_TEMPORARY_END _Pragma("GCC diagnostic pop")
#else
#define K5_PREPEND_TO_TEMPORARY_BEGIN
#define K5_PREPEND_TO_TEMPORARY_END
#endif
