#include "pubkey/pk_archive.h"

#include <crypto++/filters.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/secblock.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/key_files.h"
#include "crypto/key_kind.h"
#include "crypto/sym_key.h"
#include "engine/archive/archive_processor.h"
#include "engine/format/entry_format.h"
#include "platform/private_file.h"
#include "platform/temp_output.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/qmmisc.h"
#include "platform/secret.h"
#include "platform/system_error.h"
#include "platform/ui_port.h"
#include "progress/sink.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"

using qm::platform::File;

namespace qm::pubkey {

namespace {

using engine::kPKHeaderFixed;
static_assert(CAsymmKey::kKeyIdSize == engine::kKeyIdSize);

constexpr uint32_t kPrivateKeySlots = 10000;
constexpr uint32_t kCopyBlock = 65536;
constexpr char kExistsFormat[] = "The file %s\nalready exists. You should specify a different name.";

struct WrappedKey : PKArchiveHeader {
  std::vector<uint8_t> bytes;
};

// The archive key block: key ID, key and IV of the archive key, sized for
// the cipher the entries are encrypted with.
// Room for the key ID, the longest key and the longest IV of any cipher.
constexpr size_t kLargestKeyBlock = 300;

CryptoPP::SecByteBlock ArchiveKeyBlock(CCryptProcessor& crypt, const CSymKey* given) {
  CSymKey& key = crypt.Key();
  if (given) key = *given;
  // The copy brought the caller's cipher along; sizes come from this one.
  key.SetAlgorithm(&crypt.Cipher());
  if (!given) key.GenerateNewKey();
  CryptoPP::SecByteBlock whole(kLargestKeyBlock);
  key.GetIDKeyIV(whole.data());
  const size_t length = CSymKey::kKeyIdSize + crypt.Cipher().MaxKeyLength() + crypt.Cipher().BlockSize();
  return CryptoPP::SecByteBlock(whole.data(), length);
}

// The recipient's key as X.509 SubjectPublicKeyInfo, the form key pairs are
// made in, or as the bare SEQUENCE { modulus, exponent } that other programs
// export. Bytes that are neither raise the cipher library's decoding error.
CryptoPP::RSA::PublicKey RecipientKey(const CPublicKey& recipient) {
  CryptoPP::RSA::PublicKey key;
  try {
    CryptoPP::ArraySource x509(recipient.GetKey(), recipient.GetKeyLen(), true);
    key.Load(x509);
  } catch (const CryptoPP::BERDecodeErr&) {
    CryptoPP::ArraySource bare(recipient.GetKey(), recipient.GetKeyLen(), true);
    key.BERDecodePublicKey(bare, false, recipient.GetKeyLen());
  }
  // Numbers that decode but are no RSA key (a zero modulus, an even
  // exponent) count as a key that cannot be read.
  if (!key.Validate(CryptoPP::NullRNG(), 0)) throw CryptoPP::BERDecodeErr();
  return key;
}

std::vector<uint8_t> WrapForRecipient(const CryptoPP::SecByteBlock& block, const CPublicKey& recipient) {
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(RecipientKey(recipient));
  if (block.size() > encryptor.FixedMaxPlaintextLength())
    ThrowQM(QM_MESSAGE, "Key is too long to be encrypted.");
  CryptoPP::AutoSeededRandomPool random;
  std::vector<uint8_t> wrapped(encryptor.CiphertextLength(block.size()));
  encryptor.Encrypt(random, block.data(), block.size(), wrapped.data());
  return wrapped;
}

void WriteHeader(File& file, const std::string& path, const CPublicKey& recipient,
                 const std::vector<uint8_t>& wrapped) {
  uint8_t fixed[kPKHeaderFixed];
  fixed[0] = engine::kPKArchiveVersion;
  std::memcpy(fixed + engine::kPKOffsetKeyId, recipient.GetKeyIDPbyte(), CAsymmKey::kKeyIdSize);
  engine::PutU32(fixed + engine::kPKOffsetWrappedLength, uint32_t(wrapped.size()));
  if (!file.WriteExact(fixed, sizeof fixed) || !file.WriteExact(wrapped.data(), wrapped.size()))
    ThrowQM(QM_HEADER_WRITE_FAILED, path);
}

WrappedKey ReadHeader(const std::string& path) {
  File file = File::Open(path, platform::Access::Read, platform::Share::None, platform::Disposition::OpenExisting);
  if (!file.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  uint8_t fixed[kPKHeaderFixed];
  if (!file.ReadExact(fixed, 1)) ThrowQM(QM_BAD_CHECKSUM);
  if (fixed[0] != engine::kPKArchiveVersion) ThrowQM(QM_NEWER_VERSION);
  if (!file.ReadExact(fixed + 1, sizeof fixed - 1)) ThrowQM(QM_BAD_CHECKSUM);
  WrappedKey key;
  std::memcpy(key.recipient, fixed + engine::kPKOffsetKeyId, sizeof key.recipient);
  const uint32_t length = engine::GetU32(fixed + engine::kPKOffsetWrappedLength);
  // The length is outside input: it must fit in the file before anything is
  // sized by it.
  const int64_t size = file.Size();
  if (size < 0 || uint64_t(length) > uint64_t(size) - kPKHeaderFixed) ThrowQM(QM_BAD_CHECKSUM);
  key.bytes.resize(length);
  if (!file.ReadExact(key.bytes.data(), length)) ThrowQM(QM_BAD_CHECKSUM);
  key.entries = kPKHeaderFixed + uint64_t(length);
  return key;
}

// The user's private keys; a file that cannot be read has shown why.
class PrivateKeys {
 public:
  PrivateKeys() : m_slots(kPrivateKeySlots, nullptr) {
    QMKeyVector keys{m_slots.data(), kPrivateKeySlots};
    const std::string path = ConfiguredKeyPathQuiet(KeyRing::Private);
    if (!path.empty()) ReadKeyRingFile(&m_heap, &keys, path.c_str(), KeyRing::Private, nullptr, 0);
  }

  // The first record, in file order, whose key ID is `keyId`.
  const CPrivateKey* Find(const uint8_t* keyId) const {
    for (CAsymmKey* record : m_slots) {
      if (!record) break;
      if (std::memcmp(record->GetKeyIDPbyte(), keyId, CAsymmKey::kKeyIdSize) == 0)
        return static_cast<const CPrivateKey*>(record);
    }
    return nullptr;
  }

 private:
  QMHeap m_heap;
  std::vector<CAsymmKey*> m_slots;
};

std::string Recipient(const CAsymmKey& record) {
  return std::string(record.GetUserName() ? record.GetUserName() : "") + " <" +
         (record.GetEmail() ? record.GetEmail() : "") + ">";
}

// The archive key block, unwrapped with the private key that `password`
// opens. A wrong password leaves bytes that fail to decode as a key, with
// the cipher library's "BER decode error".
CryptoPP::SecByteBlock Unwrap(const CPrivateKey& record, const platform::Secret& password, const WrappedKey& wrapped) {
  CryptoPP::SecByteBlock der(record.GetKeyLen());
  record.GetPrivateKey(password.c_str(), der.data());
  CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor;
  try {
    CryptoPP::ArraySource source(der.data(), der.size(), true);
    decryptor.AccessKey().Load(source);
  } catch (const CryptoPP::Exception&) {
    // Whatever the garbage of a wrong password trips over, it is that.
    throw CryptoPP::BERDecodeErr();
  }
  CryptoPP::SecByteBlock block(decryptor.FixedMaxPlaintextLength() + 1);
  CryptoPP::AutoSeededRandomPool random;
  const CryptoPP::DecodingResult result =
      wrapped.bytes.size() == decryptor.FixedCiphertextLength()
          ? decryptor.Decrypt(random, wrapped.bytes.data(), wrapped.bytes.size(), block.data())
          : CryptoPP::DecodingResult();
  // An archive key that does not unwrap would give an empty key file.
  if (!result.isValidCoding || result.messageLength == 0) ThrowQM(QM_BAD_CHECKSUM);
  block.resize(result.messageLength);
  return block;
}

bool AskOutputs(const std::string& path, const AskArchiveOutputs& ask, std::string& keyPath,
                std::string& archivePath) {
  // Appended, so neither name can be the public-key archive's own.
  keyPath = qmmisc::WithKindExtension(path, qmmisc::kKeyFile, qmmisc::ExtensionUse::Append);
  archivePath = qmmisc::WithKindExtension(path, qmmisc::kArchiveFile, qmmisc::ExtensionUse::Append);
  for (;;) {
    if (!ask || !ask(keyPath, archivePath)) return false;
    const bool keyExists = platform::PathExists(keyPath);
    if (!keyExists && !platform::PathExists(archivePath)) return true;
    char text[8192];
    std::snprintf(text, sizeof text, kExistsFormat, (keyExists ? keyPath : archivePath).c_str());
    platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | MB_ICONINFORMATION);
  }
}

// Copies the entries behind the header into `output`, the plain archive
// still under its temporary name.
void CopyEntries(const std::string& path, uint64_t entries, platform::TempOutput& output, qm::progress::Sink* progress) {
  CopyPKArchiveEntries(path, entries, output.File(), output.FinalPath(), progress);
  // Open to no one the public-key archive was closed to.
  output.LimitMode(platform::PermissionBits(path));
}

// Opens the copy as the archive key will open it and walks every entry's
// header and checksum, so a cut or damaged public-key archive fails here
// instead of leaving a plain archive that cannot be opened.
void CheckCopy(platform::TempOutput& output, const CryptoPP::SecByteBlock& block, qm::progress::Sink* progress) {
  output.File().Close();
  // The copy's own entries name the cipher that reads the block, and a
  // damaged one may name a cipher whose key is longer than the block: it is
  // read zero-filled, never past its end.
  CryptoPP::SecByteBlock whole;
  whole.CleanNew(std::max<size_t>(block.size(), kLargestKeyBlock));
  std::memcpy(whole.data(), block.data(), block.size());
  CArchiveProcessor processor;
  processor.SetProgress(progress);
  processor.OpenArchive(output.TempPath(), whole.data(), uint8_t(crypto::KeyKind::KeyBlock), 0, false);
  processor.LoadArchiveList();
  processor.CloseArchive();
}

}  // namespace

const char kNoPrivateKeyText[] =
    "Your current private keys file does not contain a private key with which you could decrypt this file.";

void CreatePKArchive(const std::string& path, const std::vector<std::string>& files, const CSymKey* archiveKey,
                     const CPublicKey& recipient, qm::progress::Sink* progress, const AddingFailed& addingFailed) {
  CArchiveProcessor processor;
  processor.SetProgress(progress);
  processor.Crypt().SetAlgMode(kPKArchiveCode);
  const CryptoPP::SecByteBlock block = ArchiveKeyBlock(processor.Crypt(), archiveKey);
  const std::vector<uint8_t> wrapped = WrapForRecipient(block, recipient);

  platform::TempOutput output(path);
  if (!output.IsOpen()) ThrowQM(QM_CREATE_FAILED, path);
  WriteHeader(output.File(), path, recipient, wrapped);
  output.File().Close();
  if (CException* failure = processor.AddBehindHeader(output.TempPath(), files, block.data(), kPKArchiveCode)) {
    if (addingFailed)
      addingFailed(failure);
    else
      failure->Delete();
  }
  processor.CloseArchive();
  output.LimitMode(processor.SourceBits());
  // A header without entries is no archive: it goes with the temporary file,
  // and a selection that held no file at all is said to have held none.
  if (!processor.GetFileCount()) ThrowQM(QM_NO_FILES);
  struct stat status;
  if (::stat(output.TempPath().c_str(), &status) == 0 && uint64_t(status.st_size) > kPKHeaderFixed + wrapped.size())
    if (!output.Commit()) ThrowQM(QM_CREATE_FAILED, path);
}

PKArchiveHeader ReadPKArchiveHeader(const std::string& path) { return ReadHeader(path); }

RecipientFacts FindRecipient(const uint8_t* keyId) {
  RecipientFacts facts;
  for (const KeyRing ring : {KeyRing::Private, KeyRing::Public}) {
    const std::string path = ConfiguredKeyPathQuiet(ring);
    if (path.empty() || !platform::PathExists(path)) continue;
    QMHeap heap;
    std::vector<CAsymmKey*> records;
    std::vector<DamagedKeyRecord> damaged;
    char error[512] = {};
    ReadIntactKeyRingFile(heap, path, ring, records, damaged, error, sizeof error);
    for (const CAsymmKey* record : records) {
      if (!record || std::memcmp(record->GetKeyIDPbyte(), keyId, CAsymmKey::kKeyIdSize) != 0) continue;
      facts.privateKeyHeld = ring == KeyRing::Private;
      facts.owner = Recipient(*record);
      return facts;
    }
  }
  return facts;
}

PKDecryptEnd UnwrapPKArchiveKey(const std::string& path, const AskPrivateKeyPassword& askPassword,
                                CryptoPP::SecByteBlock& block, uint64_t& entries) {
  const PrivateKeys keys;
  const WrappedKey wrapped = ReadHeader(path);
  const CPrivateKey* record = keys.Find(wrapped.recipient);
  if (!record) return PKDecryptEnd::NoPrivateKey;
  platform::Secret password;
  if (!askPassword || !askPassword(Recipient(*record), password)) return PKDecryptEnd::PasswordCancelled;
  block = Unwrap(*record, password, wrapped);
  entries = wrapped.entries;
  return PKDecryptEnd::Written;
}

void CopyPKArchiveEntries(const std::string& path, uint64_t entries, platform::File& output,
                          const std::string& outputName, qm::progress::Sink* progress) {
  File source = File::Open(path, platform::Access::Read, platform::Share::None, platform::Disposition::OpenExisting);
  if (!source.IsOpen()) ThrowQM(QM_OPEN_FAILED, path);
  const int64_t size = source.Size();
  if (size < 0 || source.Seek(int64_t(entries), platform::SeekFrom::Begin) != int64_t(entries))
    ThrowQM(QM_READ_FAILED, path);
  progress::SetRange(progress, uint32_t(uint64_t(size) - entries));
  std::vector<uint8_t> buffer(kCopyBlock);
  for (;;) {
    uint32_t got = 0;
    if (!source.Read(buffer.data(), kCopyBlock, &got)) ThrowQM(QM_READ_FAILED, path);
    if (!output.WriteExact(buffer.data(), got))
      ThrowQM(QM_WRITE_FAILED, outputName, platform::ErrorText(output.WriteError()));
    progress::Advance(progress, got);
    if (got < kCopyBlock) break;
  }
  // No entry behind the header: the archive was cut.
  if (uint64_t(size) <= entries) ThrowQM(QM_BAD_CHECKSUM);
}

PKDecryptResult DecryptPKArchive(const std::string& path, const AskPrivateKeyPassword& askPassword,
                                 const AskArchiveOutputs& askOutputs, qm::progress::Sink* progress) {
  PKDecryptResult result;
  CryptoPP::SecByteBlock block;
  uint64_t entries = 0;
  result.end = UnwrapPKArchiveKey(path, askPassword, block, entries);
  if (result.end != PKDecryptEnd::Written) return result;

  if (!AskOutputs(path, askOutputs, result.keyPath, result.archivePath)) {
    result.end = PKDecryptEnd::OutputsCancelled;
    return result;
  }
  // The plain archive is copied and checked before either file takes its
  // name; it never replaces a file.
  if (platform::PathExists(result.archivePath)) ThrowQM(QM_CREATE_FAILED, result.archivePath);
  platform::TempOutput archive(result.archivePath);
  if (!archive.IsOpen()) ThrowQM(QM_CREATE_FAILED, result.archivePath);
  CopyEntries(path, entries, archive, progress);
  CheckCopy(archive, block, progress);
  crypto::WriteWholeFile(result.keyPath, block.data(), uint32_t(block.size()), false, platform::FILE_ATTRIBUTE_READONLY);
  if (!archive.CommitNew()) {
    // A key file without its archive opens nothing.
    platform::DeleteFile(result.keyPath);
    ThrowQM(QM_CREATE_FAILED, result.archivePath);
  }
  return result;
}

}  // namespace qm::pubkey
