#pragma once
// The entry header, parsed and encoded with nothing but the cipher:
// no processing object, settings or questions, so a fuzz target can read
// headers linking the format alone. The processing objects wrap these and
// take the flags they need from what was parsed.
#include <cstddef>
#include <cstdint>
#include <vector>

class CAlgorithm;

namespace qm::platform {
class File;
}

namespace qm::engine {

struct EntryHeader;

// Parses the header that starts `bytes`, of which `available` are there.
// `cipher` is keyed and configured from the file's first entry (the code
// stored in later entries is informational); its stream is restarted for the
// protected fields. Fills `header` and returns its length. The fields are
// outside input: throws code 53 for another version and 54 for a header cut
// short, the checksum mismatch it is.
uint32_t ParseEntryHeader(CAlgorithm& cipher, const uint8_t* bytes, size_t available, EntryHeader& header);

// The same for the header at the handle's position, taken with one
// positional read so the position stays where it was.
uint32_t ReadEntryHeader(CAlgorithm& cipher, platform::File& in, EntryHeader& header);
// The same for the header at `entry`, for a caller that knows where it is.
uint32_t ReadEntryHeaderAt(CAlgorithm& cipher, platform::File& in, int64_t entry, EntryHeader& header);

// The header's bytes for the values in `header`: always the current
// version; the key ID only with the key-based flag; the name's length from
// the name, which must not pass kMaxNameLength bytes (std::length_error).
// `headerLength` and `nameLength` are not read.
std::vector<uint8_t> EncodeEntryHeader(CAlgorithm& cipher, const EntryHeader& header);

}  // namespace qm::engine
