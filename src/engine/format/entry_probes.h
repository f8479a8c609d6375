#pragma once
// Quick looks at the first entry of an encrypted file, taken before any key
// is known.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/api.h"

namespace qm::platform {
class File;
}

namespace qm::engine {

// Whether the `length` bytes at `lead` begin as an entry does: its version,
// a flags byte with no unknown bit and an algorithm/mode code of 1-40, the
// bytes the desktop's file-type table tests (so a renamed encrypted file is
// still told). The rest of the header may yet be damaged.
bool LeadIsEntry(const uint8_t* lead, size_t length);

// Byte 5 of the file (bit 0 key-based, bit 1 compressed, bit 2 name with
// folder); the file position is restored. Throws code 6 when it cannot be read.
uint8_t ReadEntryFlags(qm::platform::File& file);

// Byte 6 of the file, the algorithm/mode code of its first entry. Throws
// code 1 when the file cannot be opened, code 6 when the byte cannot be read.
QM_API uint8_t ReadAlgModeOfFile(const std::string& path);

}  // namespace qm::engine
