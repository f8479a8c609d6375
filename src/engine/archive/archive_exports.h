#pragma once
// The content records of the archive exports (declared in the public header).
#include <stdint.h>

#include <string>
#include <vector>

#include "qmprocs/qmprocs.h"

// Bytes of one exported content record and the offsets of its fields.
namespace qm::engine {
constexpr uint32_t kContentRecordSize = 288;
constexpr uint32_t kRecordNameSize = 260;
constexpr uint32_t kRecordSizeOffset = 264;
constexpr uint32_t kRecordEntryOffset = 268;
constexpr uint32_t kRecordCreationOffset = 272;
constexpr uint32_t kRecordLastWriteOffset = 280;

struct EntryHeader;
// Zero-fills `record` and writes the entry's fields; the name is cut to 259
// characters and always ends with a zero.
void FillContentRecord(uint8_t* record, const EntryHeader& header, uint32_t offset);
}  // namespace qm::engine
