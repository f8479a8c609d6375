#pragma once
// A one-piece-at-a-time encoder of entries, built only from the cipher
// and the symmetric key, that the writer's bytes are compared against; and
// the small helpers the entry tests share.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/crypt_processor.h"
#include "platform/file_processor.h"
#include "progress/sink.h"
#include "qmprocs/qmprocs.h"

namespace entrytest {

constexpr char kPassword[] = "correct horse";

struct RefEntry {
  uint8_t flags = 0;
  uint8_t code = 0;
  const uint8_t* salt = nullptr;
  const uint8_t* check = nullptr;
  const uint8_t* keyId = nullptr;  // only with the key-based flag
  uint32_t sourceSize = 0;
  FILETIME creation, lastWrite;
  std::string name;
  std::vector<std::string> pieces;  // as handed to the cipher (compressed when flagged)
};

// The source cut into 65,536-byte pieces, with the empty last piece of a
// size that is a multiple of 65,536; each compressed when asked.
std::vector<std::string> Pieces(const std::string& data, bool compress);
// The whole entry with its checksum; `cipher` belongs to a processor whose
// key is already set.
std::string BuildEntry(CCryptProcessor& keyed, const RefEntry& entry);

// A raw key block (ID, key, IV) for the configured algorithm of `processor`.
std::string KeyBlock(CCryptProcessor& processor, uint8_t idSeed);
// Sets the processor up to write: code, key (password or the block), flags.
void SetUpWriter(CCryptProcessor& processor, uint8_t code, bool keyBased, uint8_t flags);
// Sets a reader's key for `path`: the password, or the same block.
void SetUpKey(CCryptProcessor& processor, uint8_t code, bool keyBased, const std::string& path);

std::string RandomBytes(size_t size, uint32_t seed);
std::string TextBytes(size_t size);
// Adler-32 of a byte string.
uint32_t Adler(const std::string& bytes);
uint32_t U32At(const std::string& bytes, size_t offset);
// Replaces the checksum at the end of a one-entry file so that it is valid.
void Reseal(std::string& entry);

// A progress block whose pump clears the running flag at the n-th call.
struct CancelAfter {
  explicit CancelAfter(int calls);
  ~CancelAfter();
  // Pumps so far.
  int Calls() const;
  QMProgress block;
  qm::progress::BlockSink sink{&block};
};

}  // namespace entrytest
