#pragma once
// Every fact of the byte formats, in one place: the entry (the unit of every
// symmetrically encrypted file and of archives, which are runs of entries),
// the public-key archive's header and the content record the archive exports
// hand out. Nothing here depends on anything else, so the layers below the
// format (the key-file search reads an entry's key ID) may name these too.
#include <cstddef>
#include <cstdint>

namespace qm::engine {

// ---- The entry ----
//   version, u32 total length, flags, algorithm/mode code, 8-byte salt,
//   8-byte key check, [16-byte key ID when key-based], then the protected
//   fields (u32 source size, creation and last-write FILETIMEs), the name's
//   length byte and the name (both names encrypted), then the chunks; the
//   entry ends with the Adler-32 of all of it.

// The first byte of every entry. Archives are runs of entries, so this is
// also the archive header's version; it must differ from the public-key
// archive's so that a reader can tell the two apart.
constexpr uint8_t kEntryVersion = 22;
// Version bytes below this are refused by the decrypt command as too old,
// and reported as this one.
constexpr uint8_t kOldestVersion = 21;
constexpr uint8_t kRefusedVersion = 30;

// Bits of the flags byte.
constexpr uint8_t kFlagKeyBased = 0x01;
constexpr uint8_t kFlagCompress = 0x02;
constexpr uint8_t kFlagNameWithFolder = 0x04;

// Algorithm/mode codes run from 1 to 40 (4 x algorithm + mode).
constexpr uint8_t kMaxAlgModeCode = 40;

// Field sizes.
constexpr uint32_t kTotalLengthSize = 4;
constexpr uint32_t kSaltSize = 8;
constexpr uint32_t kKeyCheckSize = 8;
constexpr uint32_t kKeyIdSize = 16;
// Protected fields ahead of the name: size, creation and last-write time.
constexpr uint32_t kProtectedFixed = 20;
// A name's length is one byte.
constexpr uint32_t kMaxNameLength = 255;
constexpr uint32_t kChecksumSize = 4;

// Offsets within an entry.
constexpr uint32_t kOffsetVersion = 0;
constexpr uint32_t kOffsetTotal = 1;
constexpr uint32_t kOffsetFlags = 5;
constexpr uint32_t kOffsetAlgMode = 6;
constexpr uint32_t kOffsetSalt = 7;
constexpr uint32_t kOffsetKeyCheck = kOffsetSalt + kSaltSize;
constexpr uint32_t kOffsetKeyId = kOffsetKeyCheck + kKeyCheckSize;
// Version, total length, flags and code: what can be read before any key.
constexpr uint32_t kLeadBytes = kOffsetAlgMode + 1;
// A header without key ID and with an empty name (44 bytes).
constexpr uint32_t kHeaderBase = kOffsetKeyId + kProtectedFixed + 1;
// The longest header an entry can have.
constexpr uint32_t kMaxHeaderSize = kHeaderBase + kKeyIdSize + kMaxNameLength;

// Sizes and offsets are 32-bit: neither a file nor an entry in it may pass
// this many bytes.
constexpr uint64_t kFormatLimit = UINT32_MAX;

// ---- The chunks ----
// Source bytes per chunk; every loop reports progress and checks for a
// cancel after each one.
constexpr uint32_t kPieceSize = 65536;
// Room for one compressed piece: one per cent plus 12 bytes over the piece.
constexpr uint32_t kPackedCapacity = 66203;
// Each chunk's cipher text follows its u32 length.
constexpr uint32_t kChunkLengthSize = 4;

// ---- The public-key archive ----
//   version, 16-byte recipient key ID, u32 L, L bytes of wrapped key, then
//   the entries of an ordinary archive.
constexpr uint8_t kPKArchiveVersion = 32;
constexpr uint32_t kPKOffsetKeyId = 1;
constexpr uint32_t kPKOffsetWrappedLength = kPKOffsetKeyId + kKeyIdSize;
// Bytes of the header before the wrapped key (21).
constexpr size_t kPKHeaderFixed = kPKOffsetWrappedLength + 4;

static_assert(kEntryVersion != kPKArchiveVersion, "a reader tells archives and public-key archives apart by them");

// ---- The exported content record ----
//   the stored name (zero-terminated, cut to 259 characters), u32 source
//   size, u32 entry offset, creation and last-write FILETIMEs.
constexpr uint32_t kContentRecordSize = 288;
constexpr uint32_t kRecordNameSize = 260;
constexpr uint32_t kRecordSizeOffset = 264;
constexpr uint32_t kRecordEntryOffset = 268;
constexpr uint32_t kRecordCreationOffset = 272;
constexpr uint32_t kRecordLastWriteOffset = 280;

}  // namespace qm::engine
