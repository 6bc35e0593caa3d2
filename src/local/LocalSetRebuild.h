// Rebuilding a set that is not whole from the part of it that is.
#pragma once

#include "local/LocalFileSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A set whose writer never closed it (a power cut, a killed client): no
// trailer, a zero summary, the entries of its finished segments only. Or one
// a power cut left with an .idx that came back empty, as zeros or with a
// damaged entry. It is read as far as it is whole, rebuilt from its item list
// and its records, or from its records alone when the .idx names none;
// nothing is written to it.
struct LocalCutSet
{
    std::vector<LocalIdxEntry> entries;
    std::uint32_t recordsEnd = 64; // just past the last record whose frame is whole
    std::uint64_t itemsEnd = 0;    // just past the last item that names such a record
    std::uint32_t firstTime = 0, lastTime = 0;
    // The items made from the .vih's records (each record carries its time
    // and segment) when the .idx gave none; they stand where the .idx's
    // items would, item i at kItemListOffset + 8 i.
    bool itemsFromVih = false;
    std::vector<std::uint32_t> vihItems;
    // Every record names a frame the .vid holds whole, and the .vih and .vid
    // end as the writer closed them: only the .idx was damaged (or left
    // unwritten: the writer closes it last), and nothing recorded is missing.
    bool recordsWhole = false;
};

// Rebuilds a set that is not whole; false when not one frame of it is.
bool ReadCutSet(const CLocalFile& idx, const CLocalFile& vih, const CLocalFile& vid, LocalCutSet& out);

// The rebuilt set of the three files at `paths` (.idx, .vih, .vid), kept
// while the three keep their stamps; null when not one frame of it is whole.
std::shared_ptr<const LocalCutSet> CutSetOf(const std::string (&paths)[3], const CLocalFile& idx,
                                            const CLocalFile& vih, const CLocalFile& vid);
// Forgets every rebuilt set kept (the file source changed).
void ForgetCutSets();
