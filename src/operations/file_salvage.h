#pragma once
// Salvaging a damaged encrypted file (.qmp): the pieces before the damage
// are kept in a file of their own beside it, never under the decrypted
// file's name, so a partial result is not taken for the whole.
#include <cstdint>
#include <string>

#include "operations/outcome.h"
#include "operations/output_policy.h"
#include "platform/api.h"

namespace qm::progress {
class Sink;
}

namespace qm::ops {

// Where a salvage of `path` writes: the path without its ".qmp" (in any
// case), then ".partial"; "notes.txt.qmp" gives "notes.txt.partial".
QM_API std::string PartialPathFor(const std::string& path);

struct SalvageFileRequest {
  std::string path;
  KeyMaterial key;
  progress::Sink* progress = nullptr;
  ExistingOutputRule existing;
};

struct FileSalvageReport {
  std::string output;     // PartialPathFor(path), or the name an answer gave
  bool written = false;   // the output stands
  uint64_t bytes = 0;     // bytes kept
  uint64_t pieces = 0;    // 64 KiB pieces kept
  uint64_t expected = 0;  // pieces the file's header promises
  // Each kept piece passed a check of its own: false for data stored
  // uncompressed in a damaged file, where the damage may lie in what was kept.
  bool checked = true;
};

// Checks the key against the file, then keeps what it can (see
// CCryptProcessor::SalvageEntry). Done when the file was whole (everything
// was kept); Failed with code 54 and a text that says what was kept when
// anything was lost; `skipped` 1 when the output rule kept an existing file.
QM_API Outcome SalvageFile(const SalvageFileRequest& request, FileSalvageReport& report);

}  // namespace qm::ops
