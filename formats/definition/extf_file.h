// The binary definition file "EXTF": a header chunk (magic "EXTF", version 1, record
// count) and a data chunk whose body is a zlib stream stored through the permutation
// of extf_key.h. The inflated body holds one record per definition: kind, body
// length, body (name and value; tables with their column format and rows, arrays
// with their elements, trees with their nodes and the values they hold).
//
// Beyond the format's own checks the reader refuses, before it allocates, every
// count, length and size that the bytes cannot hold (an unpacked size past what a
// deflate stream of the packed size can give, rows past the record's bytes, nested
// formats copied into more cells than the record's bytes pay for); it refuses a
// body that does not inflate when there are records to read, and tables and trees
// nested deeper than kMaxEXTFNesting levels.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "formats/definition/ex_store.h"

namespace exfile {

inline constexpr int kMaxEXTFNesting = 64;

// Fills an empty store from a whole EXTF file; false on failure, after showing the
// format's messages 1-3 where the format says so (common::ShowMessageBox). The
// nodes made before a failure stay; the record that failed leaves an empty slot.
// `stop`, when given, is asked every few thousand values and every megabyte
// inflated: answering true gives the read up there (false, no message).
bool ReadBinaryFile(std::span<const uint8_t> file, CEXStore& store,
                    const std::function<bool()>& stop = {});

// The writer: records in handle order (less empty kind-0 nodes); the result reads
// back into the same store. Empty, with the reason in common::LastRefusal, for a
// store the format cannot hold: a value a tree node cannot carry (kinds 1, 2, 3 and
// 5 only), an array element of a table, array or tree kind, table rows of unequal
// cell counts, a tree value whose name does not begin with its node's path, or
// nesting past kMaxEXTFNesting.
std::vector<uint8_t> WriteBinaryFile(const CEXStore& store);

}  // namespace exfile
