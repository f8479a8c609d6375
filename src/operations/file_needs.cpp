/*
 * Tells from a file's first bytes and its size what opens it, and turns that into sentences for
 * front ends. ExamineFile stats the path, reads up to kNeedLeadBytes and hands them to
 * NeedFromLead, which picks the entry or public-key archive check from the first byte. For an
 * archive, ExamineFile also seeks past the wrapped key to confirm that an entry follows, then asks
 * the key rings about the recipient. DescribeNeed, NothingOpens and SecretMismatch only read the
 * resulting FileFacts, and SecretMismatch defers to NothingOpens first.
 */
#include "operations/file_needs.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "engine/format/entry_probes.h"
#include "engine/format/format_constants.h"
#include "platform/guid.h"
#include "pubkey/pk_archive.h"

namespace qm::ops {

namespace {

namespace fmt = engine;

// Little-endian: the bytes 01 02 00 00 give 0x201, that is 513.
uint32_t U32At(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

FileNeed EntryNeed(const uint8_t* lead, size_t length, uint64_t fileSize) {
  if (!fmt::LeadIsEntry(lead, length)) return FileNeed::Damaged;
  // The flags byte decides the kind, and with it how much header the entry must hold.
  const bool keyBased = lead[fmt::kOffsetFlags] & fmt::kFlagKeyBased;
  // The first entry's length must hold its own header and, with its
  // checksum, fit in the file; a later entry's damage only reading tells.
  const uint64_t total = U32At(lead + fmt::kOffsetTotal);
  // The sum is taken in 64 bits, so a length near 2^32 plus the checksum cannot wrap; for example
  // a total of 100 with a checksum size of 4 needs a file of at least 104 bytes.
  if (total < fmt::kHeaderBase + (keyBased ? fmt::kKeyIdSize : 0) || total + fmt::kChecksumSize > fileSize)
    return FileNeed::Damaged;
  return keyBased ? FileNeed::KeyFile : FileNeed::Passphrase;
}

FileNeed PKArchiveNeed(const uint8_t* lead, size_t length, uint64_t fileSize) {
  if (length < fmt::kPKHeaderFixed) return FileNeed::Damaged;
  // The wrapped key and at least one entry's header stand behind it.
  const uint64_t wrapped = U32At(lead + fmt::kPKOffsetWrappedLength);
  // A wrapped key of length zero is Damaged; otherwise the fixed header, the wrapped key, one
  // entry header and a checksum must all fit in the file.
  if (wrapped == 0 || fmt::kPKHeaderFixed + wrapped + fmt::kHeaderBase + fmt::kChecksumSize > fileSize)
    return FileNeed::Damaged;
  return FileNeed::PrivateKey;
}

std::string GuidText(const uint8_t* keyId) { return platform::GuidToString(platform::KeyIdToGuid(keyId)); }

// "for Fred <fred@example.org> (key {...})", or only the key when no ring knows it.
std::string Recipient(const FileFacts& facts) {
  return facts.recipient.empty() ? "for the key " + facts.keyId
                                 : "for " + facts.recipient + " (key " + facts.keyId + ")";
}

}  // namespace

FileNeed NeedFromLead(const uint8_t* lead, size_t length, uint64_t fileSize) {
  // Reached only through direct calls, because ExamineFile returns Unreadable for an empty file
  // before it reads anything.
  if (length == 0) return FileNeed::NotEncrypted;
  if (lead[0] == fmt::kEntryVersion) return EntryNeed(lead, length, fileSize);
  if (lead[0] == fmt::kPKArchiveVersion) return PKArchiveNeed(lead, length, fileSize);
  return FileNeed::NotEncrypted;
}

FileFacts ExamineFile(const std::string& path) {
  FileFacts facts;
  struct stat status {};
  // An empty file is left to the operation, whose failure says it ends early.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return facts;
  std::ifstream in(path, std::ios::binary);
  if (!in) return facts;
  uint8_t lead[kNeedLeadBytes] = {};
  in.read(reinterpret_cast<char*>(lead), sizeof lead);
  // A file shorter than the buffer sets the stream's failure bits, and gcount gives how many bytes
  // really arrived.
  const size_t length = size_t(in.gcount());
  facts.need = NeedFromLead(lead, length, uint64_t(status.st_size));
  facts.leadIsEntry = fmt::LeadIsEntry(lead, length);
  // The key ID is filled in only when the lead is long enough to hold it.
  if (facts.need == FileNeed::KeyFile && length >= fmt::kOffsetKeyId + fmt::kKeyIdSize)
    facts.keyId = GuidText(lead + fmt::kOffsetKeyId);
  if (facts.need != FileNeed::PrivateKey) return facts;
  // The entries behind the wrapped key begin as every entry does.
  in.clear();
  // PKArchiveNeed has already checked that this offset lies inside the file.
  in.seekg(std::streamoff(fmt::kPKHeaderFixed + U32At(lead + fmt::kPKOffsetWrappedLength)));
  char first = 0;
  // When the byte after the wrapped key is not an entry's version, the file counts as Damaged and
  // no key ring is consulted.
  if (!in.get(first) || uint8_t(first) != fmt::kEntryVersion) {
    facts.need = FileNeed::Damaged;
    return facts;
  }
  facts.keyId = GuidText(lead + fmt::kPKOffsetKeyId);
  const pubkey::RecipientFacts recipient = pubkey::FindRecipient(lead + fmt::kPKOffsetKeyId);
  facts.recipient = recipient.owner;
  facts.privateKeyHeld = recipient.privateKeyHeld;
  return facts;
}

std::string DescribeNeed(const FileFacts& facts, const std::string& shown) {
  switch (facts.need) {
    case FileNeed::Unreadable: return shown + " cannot be read.";
    case FileNeed::NotEncrypted: return shown + " is not an encrypted file.";
    case FileNeed::Damaged:
      return shown + " begins as an encrypted file does, but its header is damaged: it cannot be opened.";
    case FileNeed::Passphrase: return shown + " was encrypted with a passphrase.";
    case FileNeed::KeyFile:
      return shown + " was encrypted with a key file" + (facts.keyId.empty() ? "" : " (key ID " + facts.keyId + ")") +
             ".";
    case FileNeed::PrivateKey:
      return shown + " is a public-key archive " + Recipient(facts) +
             (facts.privateKeyHeld ? ": it opens with that private key's password."
                                   : ": your private key ring holds no key for it.");
  }
  // Reached only for a value outside the enumerators, which gets an empty text.
  return {};
}

bool NothingOpens(const FileFacts& facts) {
  return facts.need == FileNeed::NotEncrypted || facts.need == FileNeed::Damaged ||
         (facts.need == FileNeed::PrivateKey && !facts.privateKeyHeld);
}

std::string SecretMismatch(const FileFacts& facts, crypto::KeyKind given, const std::string& shown) {
  // A file that nothing opens gets its description whatever kind of secret is given.
  if (NothingOpens(facts)) return DescribeNeed(facts, shown);
  const bool passphrase = crypto::IsPassphrase(given);
  switch (facts.need) {
    case FileNeed::Passphrase:
      return passphrase ? std::string() : shown + " was encrypted with a passphrase, not with a key file.";
    case FileNeed::KeyFile:
      return passphrase ? shown + " was encrypted with a key file, not with a passphrase." : std::string();
    case FileNeed::PrivateKey:
      // An archive takes a passphrase-kind secret, the private key's password, but refuses key
      // material.
      return passphrase ? std::string()
                        : shown + " is a public-key archive " + Recipient(facts) +
                              ": it opens with your private key's password, not with a key file.";
    // Unreadable lands here, giving an empty text that leaves the failure to the operation.
    default: return {};
  }
}

}  // namespace qm::ops
