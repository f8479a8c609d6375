#pragma once
// The content records of the archive exports (declared in the public header).
#include <stdint.h>

#include <string>
#include <vector>

#include "engine/format/format_constants.h"
#include "platform/api.h"
#include "qmprocs/qmprocs.h"

// The record's layout is with the other format facts.
namespace qm::engine {

struct EntryHeader;
// Zero-fills `record` and writes the entry's fields; the name is cut to 259
// characters and always ends with a zero.
QM_API void FillContentRecord(uint8_t* record, const EntryHeader& header, uint32_t offset);
}  // namespace qm::engine
