#pragma once
// The light processing object: one symmetric key, the cipher bound to
// it, the algorithm/mode code and the settings that shape an encrypted file.
// Built on the stack for one operation and destroyed after it.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cryptopp/secblock.h>

#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "engine/files/output_gate.h"
#include "engine/format/format_constants.h"
#include "platform/api.h"
#include "platform/file.h"
#include "platform/folder_beneath.h"
#include "progress/run_loop.h"

namespace qm::progress {
class Sink;
}
class CFileInfo;

namespace qm::platform {
class File;
}
namespace qm::engine {
struct EntryHeader;
}

class QM_API CCryptProcessor : public qm::progress::ListWork {
 public:
  // Bits of the entry flags byte.
  static constexpr uint8_t kFlagKeyBased = qm::engine::kFlagKeyBased;
  static constexpr uint8_t kFlagCompress = qm::engine::kFlagCompress;
  static constexpr uint8_t kFlagNameWithFolder = qm::engine::kFlagNameWithFolder;

  CCryptProcessor();
  virtual ~CCryptProcessor();
  CCryptProcessor(const CCryptProcessor&) = delete;
  CCryptProcessor& operator=(const CCryptProcessor&) = delete;

  // Handles one file of a list; this light object has nothing to do with it.
  void ProcessFile(const std::string& path, const std::string& destination) override;
  void SetProgress(qm::progress::Sink* progress) override;

  // Configures the cipher for a code of 1-40 (4 x algorithm + mode). Must come
  // before the key is set: key and IV lengths follow the algorithm.
  void SetAlgMode(uint8_t code);
  // Overwrite, compression, archive naming and the code from the settings.
  void LoadSettings();

  uint8_t GetFlags() const;
  void SetFlags(uint8_t flags);

  // What a password's salt is: kept for a secret that reads what exists, or
  // drawn fresh with a new key check for a new secret, which therefore
  // refuses an empty password ("Enter password.").
  enum class Salt { Keep, Fresh };
  // kind 0: a zero-terminated password; 1: a key file path; other kinds: a
  // raw key block, whose salt does not matter.
  void UseKeyMaterial(const void* material, uint8_t kind, Salt salt);
  // For a password, a fresh salt and so a fresh key and IV, so that no two
  // files share a keystream; a key stays as it is (its files name its ID).
  void RenewSalt();
  // Check the key against the salt and key check of the entry header at the
  // file's position (which is restored); on success the key is set.
  bool VerifyPassword(qm::platform::File& file, const char* password);
  // The same with the entry's stored salt and key check in hand. A key this
  // operation derived before from the same password, salt and code is taken
  // again instead of derived anew: a run that reads each file's header
  // before decrypting it derives each file's key once.
  bool VerifyPassword(const uint8_t* salt, const uint8_t* check, const char* password);
  bool VerifyKey(const uint8_t* salt, const uint8_t* check, const void* material, uint8_t kind);
  // While set, every key VerifyPassword derives is kept for the pass that
  // follows, which takes each one once; otherwise only the last is kept.
  void KeepDerivedKeys(bool keep) { m_keepDerived = keep; }
  // The whole passphrase given through UseKeyMaterial: the key's own field
  // keeps 299 characters only, too few to check a longer one against the
  // next file of a run. The key's field when none was given that way.
  const char* Passphrase() const;
  bool VerifyKey(qm::platform::File& file, const void* material, uint8_t kind);

  // The name stored in the current file's entry: its file name, behind its
  // relative folder when names carry folders.
  std::string EntryName() const;
  // Bytes of the current file's entry header.
  uint32_t HeaderSize() const;

  // ---- Entry format, file encryption and decryption (entry_*.cpp, file_encrypt*.cpp) ----
  // Appends the current file as one entry at the output's position.
  void EncryptEntry(qm::platform::File& out);
  // The permission bits of the source the last EncryptEntry read.
  unsigned SourceMode() const { return m_sourceMode; }
  // Writes the header at `entryPosition`; returns the header's Adler-32 so
  // the entry can be closed without reading it back.
  uint32_t WriteEntryHeader(qm::platform::File& out, int64_t entryPosition, uint32_t totalLength);
  // Reads the header at the handle's position (which is restored) with
  // qm::engine::ReadEntryHeader, applies its flags and returns its length.
  uint32_t ReadEntryHeader(qm::platform::File& in, qm::engine::EntryHeader& header);
  uint32_t ReadEntryHeaderAt(qm::platform::File& in, int64_t entry, qm::engine::EntryHeader& header);
  // The same from `available` bytes in memory that start with the header.
  uint32_t ParseEntryHeader(const uint8_t* bytes, size_t available, qm::engine::EntryHeader& header);
  // What an archive's walk already established about one of its entries:
  // where it starts, that its checksum holds, and the archive's permission
  // bits. Only for bytes read from the very handle that was walked, in the
  // same run, with no change to the file since.
  struct WalkedEntry {
    uint64_t offset = 0;
    unsigned permissionBits = 0;
  };
  // Decrypts the entry at the handle's position (at `walked->offset`, its
  // checksum not summed again, when given) into `destinationFolder`; false
  // when the user kept an existing file and nothing was written (a file
  // written under a name chosen in Save As counts as written).
  bool ExtractEntry(qm::platform::File& in, const std::string& destinationFolder,
                    const WalkedEntry* walked = nullptr);
  // Checks the entry at the handle's position (or the walked one) as
  // ExtractEntry decrypts it (checksum, stored name, every chunk, the
  // recorded size) and creates or writes nothing; throws what ExtractEntry
  // throws for a damaged entry.
  void CheckEntry(qm::platform::File& in, const WalkedEntry* walked = nullptr);
  // Decrypts the entry at the handle's position into `out` as a stream (a
  // pipe): its checksum is checked first, and `out` takes exactly the
  // source's bytes; throws what CheckEntry throws.
  void DecryptEntryInto(qm::platform::File& in, qm::platform::File& out, const WalkedEntry* walked = nullptr);
  void EncryptFileTo(const char* source, const char* destination, const void* material,
                     uint8_t kind, uint8_t code);
  // The Save As question; on OK replaces `path` and returns true.
  bool AskSaveAs(std::string& path, bool decrypting);
  // ---- end of entry and file operations ----

  CAlgorithm& Cipher() { return m_cipher; }
  CSymKey& Key() { return m_key; }
  const CSymKey& Key() const { return m_key; }
  uint8_t AlgMode() const { return m_algMode; }
  CFileInfo* CurrentFile() const { return m_currentFile; }
  void SetCurrentFile(CFileInfo* file) { m_currentFile = file; }
  qm::progress::Sink* Progress() const { return m_progress; }
  bool Compress() const { return m_compress; }
  // With compression on, each file is first sampled and stored uncompressed
  // when it would not shrink enough ("Compress only compressible files.").
  bool OnlyCompressible() const { return m_onlyCompressible; }
  void SetOnlyCompressible(bool only) { m_onlyCompressible = only; }
  bool NameWithFolder() const { return m_nameWithFolder; }
  bool KeyBased() const { return m_keyBased; }
  void SetKeyBased(bool keyBased) { m_keyBased = keyBased; }
  // Whether an existing output is replaced without asking: the "OVERWRITE"
  // setting, which decides when no gate is set.
  bool Overwrite() const { return m_overwrite; }
  void SetOverwrite(bool overwrite) { m_overwrite = overwrite; }
  // The operations layer's rule for outputs whose names are taken.
  void SetOutputGate(qm::engine::OutputGate gate) { m_outputGate = std::move(gate); }
  // Asked before writing over the taken name `path`: true to go on (over
  // it, or under the name the answer put in `path`), false to keep it.
  bool MayReplace(std::string& path, bool decrypting);
  // Told once an output stands under its name.
  void OutputLanded(const std::string& path) {
    if (m_outputGate.landed) m_outputGate.landed(path);
  }
  // Whether an extraction whose write fails part way (a full disk) removes
  // what it wrote where no file stood, instead of leaving it under the
  // output's name as the exports always have.
  bool RemoveIncomplete() const { return m_removeIncomplete; }
  void SetRemoveIncomplete(bool remove) { m_removeIncomplete = remove; }
  // Whether an output path is held to the file system's own limits instead
  // of the 260 characters of the over-long-name question: a path the file
  // system takes is not asked about, and one it cannot take fails the file.
  bool SystemPathLimits() const { return m_systemPathLimits; }
  void SetSystemPathLimits(bool system) { m_systemPathLimits = system; }
  // Whether `path` is too long for an output by the rule above.
  bool OutputPathTooLong(const std::string& path) const;
  // What SalvageEntry kept of a damaged entry.
  struct SalvagedPieces {
    bool written = false;     // the output stands (false: nothing to keep, or kept by the gate)
    uint64_t bytes = 0;       // bytes kept, from the entry's start
    uint64_t pieces = 0;      // pieces kept
    uint64_t expected = 0;    // pieces the entry's header promises
    bool whole = false;       // every piece, and the entry's checksum matched
    bool checked = true;      // each kept piece passed a check of its own (compressed data)
  };
  // Keeps what the entry at `in`'s position still holds: its pieces in
  // order, up to the first whose chunk does not fit the file, does not
  // decrypt into a piece, or (compressed) does not inflate past its own
  // check, are written to `output` (asked about through the gate when the
  // name is taken). A header that does not decode keeps nothing: code 54.
  SalvagedPieces SalvageEntry(qm::platform::File& in, std::string output);
  // Where the entry at the file's position would be extracted below
  // `destinationFolder`, without checking it or writing anything; the
  // position is kept.
  std::string ExtractTarget(qm::platform::File& in, const std::string& destinationFolder);

 protected:
  CAlgorithm m_cipher;
  CSymKey m_key;
  uint8_t m_algMode = 0;
  CFileInfo* m_currentFile = nullptr;
  qm::progress::Sink* m_progress = nullptr;
  bool m_compress = false;
  bool m_onlyCompressible = false;
  bool m_nameWithFolder = false;
  bool m_keyBased = false;
  bool m_overwrite = false;
  qm::engine::OutputGate m_outputGate;
  bool m_removeIncomplete = false;
  bool m_systemPathLimits = false;
  // The "RESTORETIME" setting, read at the first extraction of this
  // operation rather than at each of its entries.
  std::optional<bool> m_restoreTime;
  // The folder the last entry was extracted into.
  qm::platform::BeneathWalks m_folders;
  // The longest name the last output folder's file system takes.
  mutable std::optional<std::pair<std::string, size_t>> m_nameLimit;
  // The null device that checked entries are decrypted into, opened once.
  qm::platform::File m_discard;

 private:
  // The whole password the key came from (the key's own field keeps 299
  // bytes), held for RenewSalt.
  CryptoPP::SecByteBlock m_password;
  // Keys and IVs derived by VerifyPassword from `m_derivedFrom`, by code and
  // salt; wiped with the processor.
  using DerivedFor = std::array<uint8_t, 1 + CSymKey::kStoredSize>;  // code, salt
  CryptoPP::SecByteBlock m_derivedFrom;
  std::map<DerivedFor, CryptoPP::SecByteBlock> m_derived;
  std::optional<std::pair<DerivedFor, CryptoPP::SecByteBlock>> m_lastDerived;
  bool m_keepDerived = false;
  unsigned m_sourceMode = 0;

  // The start of an entry's chunks read together with its header.
  struct ChunksAhead {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
  };
  // Reads the entry's header and, unless the walk vouched for it, checks
  // its checksum; leaves the handle at the entry's data, behind what
  // `ahead` got of it. Returns the header's length.
  uint32_t OpenEntryData(qm::platform::File& in, const WalkedEntry* walked, qm::engine::EntryHeader& header,
                         ChunksAhead& ahead);
  // Bytes a walked entry is read in with its header: a small entry's all.
  std::vector<uint8_t> m_entryWindow;
  // DecryptEntryInto; with `discard`, `out` is handed no byte at all.
  void DecryptEntry(qm::platform::File& in, qm::platform::File& out, const WalkedEntry* walked, bool discard);

  // Reads the stored salt and key check of the entry at the file's position.
  static void ReadSaltAndCheck(qm::platform::File& file, uint8_t* salt, uint8_t* check);
};
