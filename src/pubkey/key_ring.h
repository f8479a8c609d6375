#pragma once
// The key ring files: records of a u32 little-endian length and an envelope
// text, back to back, with no header. Readers, the append used by adding a
// public key and by key pair generation, and the configured paths.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/file.h"

class CAsymmKey;
struct QMHeap;
struct QMKeyVector;

namespace qm::pubkey {

enum class KeyRing { Public, Private };

// Reads the configured path of a ring. A missing setting takes its default
// (and the default file is made, as every reader of the setting does); an
// empty one stays empty: the user cleared it, and callers report that instead
// of refilling it behind the user's back. False when the value cannot be
// read, with the store's error code in `error`.
bool ReadKeyRingSetting(KeyRing ring, std::string& path, unsigned long* error = nullptr);

// The configured path, or an empty text after reporting why there is none
// ("Cannot access Quillmark registry information." or "... is not
// specified. ...").
std::string ConfiguredKeyFile(KeyRing ring, char* err, uint32_t errSize);
// The configured path, or an empty text, without any message.
std::string ConfiguredKeyPathQuiet(KeyRing ring);

// Appends the record's envelope as one record at the end of `path`. The
// private keys file is created readable by its owner only. Raises
// CQMException code 1 when the file cannot be opened and code 0 ("Cannot
// write file: \n" and the path) when writing fails, with the file cut back
// to its former end. A ring with a damaged record is refused as
// RequireWholeKeyRing refuses it, before anything is written.
QM_API void AppendKeyRecord(const CAsymmKey& record, const std::string& path,
                     platform::Disposition disposition, KeyRing ring);

// Reads the records of the open file from offset 0 into `keys`, allocating
// each from `heap`; returns the count. `stored` follows the records stored
// so far, so a failure part-way keeps them. Raises CQMException code 1 for a
// failed or short read and whatever ParseKeyEnvelope raises.
uint32_t ReadKeyRecords(QMHeap& heap, QMKeyVector& keys, platform::File& file, KeyRing ring);

// A record of a ring that cannot be read.
struct DamagedKeyRecord {
  uint32_t index = 0;  // its place among the records, from 0
  int64_t offset = 0;  // where its length field stands
  // Its length cannot be trusted, so where any later record starts is unknown.
  bool restUnreadable = false;
  std::string reason;
};

// "record 2 at byte offset 1234 ..." with the reason and what became of the
// records after it.
QM_API std::string DescribeDamage(const DamagedKeyRecord& damage);
// Why nothing is added to the ring at `path`: "<path> is damaged: <the
// damage>. Nothing was added to it".
std::string DamagedRingRefusal(const std::string& path, const DamagedKeyRecord& damage);

// Reads the records of the open file from offset 0, as ReadKeyRecords does,
// but a record whose envelope does not decode (or holds more than its seven
// fields) is skipped and listed in `damaged`; a length that runs past the end
// of the file ends the reading there. Raises CQMException code 1 only when
// the file cannot be read at all.
std::vector<CAsymmKey*> ReadIntactKeyRecords(QMHeap& heap, platform::File& file, KeyRing ring,
                                             std::vector<DamagedKeyRecord>& damaged);
// The same by path, with the messages of ReadKeyRingFile: the count, or -1.
QM_API int32_t ReadIntactKeyRingFile(QMHeap& heap, const std::string& path, KeyRing ring,
                              std::vector<CAsymmKey*>& records, std::vector<DamagedKeyRecord>& damaged,
                              char* err, uint32_t errSize);

// Raises CQMException code 0 ("<path> is damaged: ...; nothing was added to
// it") when a record of the open ring cannot be read. Anything added after a
// damaged record could be lost to every reader, so nothing is.
void RequireWholeKeyRing(platform::File& file, KeyRing ring);
// The same for a ring by path; a ring that does not exist yet is whole.
void RequireWholeKeyRing(const std::string& path, KeyRing ring);

// The reading exports' common paths: by handle (with the guard) and by path.
int32_t ReadKeyRingHandle(QMHeap* heap, QMKeyVector* keys, platform::File* file, KeyRing ring,
                          char* err, uint32_t errSize);
QM_API int32_t ReadKeyRingFile(QMHeap* heap, QMKeyVector* keys, const char* path, KeyRing ring,
                        char* err, uint32_t errSize);

// "Cannot open the file:\n%s\n..." with the path in place of %s.
std::string WithPath(const char* format, const std::string& path);

}  // namespace qm::pubkey
