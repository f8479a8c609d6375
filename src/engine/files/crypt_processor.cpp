/*
 * Binds a symmetric key and its cipher, maps settings and entry flags to and from the processor's
 * fields, and checks a password or key against an entry's stored salt and key check. SetAlgMode
 * must configure the cipher before any key is derived, because key and IV lengths follow the
 * algorithm. Password checks cache the derived key and IV by code and salt, for as long as the
 * same password is given. EntryName and HeaderSize size the current file's entry from the naming
 * flag and key kind.
 */
#include "engine/files/crypt_processor.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "config/qm_registry.h"
#include "engine/format/format_constants.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/file_processor.h"
#include "platform/paths.h"
#include "platform/rz_exception.h"
#include "crypto/key_kind.h"

using namespace qm::engine;

// The key's stored salt, key check and ID are the entry's fields.
static_assert(CSymKey::kStoredSize == qm::engine::kSaltSize && CSymKey::kStoredSize == qm::engine::kKeyCheckSize);
static_assert(CSymKey::kKeyIdSize == qm::engine::kKeyIdSize);

// The key and the cipher point at each other, so derivation takes its lengths from the configured
// algorithm and encryption uses this key.
CCryptProcessor::CCryptProcessor() {
  m_key.Reset();
  m_key.SetAlgorithm(&m_cipher);
  m_cipher.SetKey(&m_key);
}

CCryptProcessor::~CCryptProcessor() = default;

void CCryptProcessor::ProcessFile(const std::string&, const std::string&) {}

void CCryptProcessor::SetProgress(qm::progress::Sink* progress) { m_progress = progress; }

void CCryptProcessor::SetAlgMode(uint8_t code) {
  // Codes above 40 name no algorithm: a cipher without key geometry would
  // derive empty keys, so such a code is refused before any key is made.
  if (code == 0 || code > kMaxAlgModeCode) ThrowRZ("Wrong value of Algorithm or Mode");
  m_algMode = code;
  m_cipher.ConfigureFromCode(code);
}

bool CCryptProcessor::OutputPathTooLong(const std::string& path) const {
  // With system limits off, only the overall length counts against MAX_PATH. With them on,
  // PATH_MAX fails at equality because it counts the terminating zero.
  if (!m_systemPathLimits) return path.size() > MAX_PATH;
  if (path.size() >= PATH_MAX) return true;
  // The folder's own file system may allow fewer bytes in a name.
  // Asked once per folder: the outputs of a run come folder by folder. A
  // folder not made yet is asked again once it stands.
  const std::string folder = qm::platform::FolderPart(path);
  // The cache is keyed by folder and is mutable so this const query can fill it.
  if (!m_nameLimit || m_nameLimit->first != folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // A failed or missing limit, such as for a folder that does not exist yet, falls back to
    // NAME_MAX without caching. That folder is asked again on its next output.
    if (limit <= 0) return qm::platform::FileNamePart(path).size() > size_t(NAME_MAX);
    m_nameLimit.emplace(folder, size_t(limit));
  }
  return qm::platform::FileNamePart(path).size() > m_nameLimit->second;
}

void CCryptProcessor::LoadSettings() {
  CQMRegistry registry;
  m_overwrite = registry.GetOverwrite() != 0;
  // 1 compresses every file; 2 only those whose samples shrink enough.
  const unsigned char compress = registry.GetCompress();
  m_compress = compress != 0;
  m_onlyCompressible = compress == 2;
  m_nameWithFolder = registry.GetIntoSingle() != 0;
  // A code of 0 or one above the maximum throws here, after the flags above have already changed.
  SetAlgMode(registry.GetMode());
}

uint8_t CCryptProcessor::GetFlags() const {
  // For example, a key-based, compressed entry without folder names stores kFlagKeyBased |
  // kFlagCompress.
  return uint8_t((m_keyBased ? kFlagKeyBased : 0) | (m_compress ? kFlagCompress : 0) |
                 (m_nameWithFolder ? kFlagNameWithFolder : 0));
}

void CCryptProcessor::SetFlags(uint8_t flags) {
  m_keyBased = (flags & kFlagKeyBased) != 0;
  m_compress = (flags & kFlagCompress) != 0;
  m_nameWithFolder = (flags & kFlagNameWithFolder) != 0;
}

void CCryptProcessor::UseKeyMaterial(const void* material, uint8_t kind, Salt salt) {
  const bool freshSalt = salt == Salt::Fresh;
  // Cleared first, so key material leaves no passphrase behind and RenewSalt does nothing for it.
  m_password.New(0);
  if (qm::crypto::IsPassphrase(qm::crypto::KeyKind(kind))) {
    if (!material) ThrowQM(QM_INVALID_PASSWORD);
    const char* password = static_cast<const char*>(material);
    // Files made with an empty password before stay readable (they are
    // verified, never given a fresh salt); nothing new is made with one.
    if (freshSalt && *password == '\0') ThrowQM(QM_MESSAGE, qm::crypto::kEnterPasswordText);
    m_key.GenerateKeyFromPassword(password, freshSalt);
    // The terminating zero is kept, so Passphrase can hand the buffer out as a C string.
    m_password.Assign(reinterpret_cast<const uint8_t*>(password), std::strlen(password) + 1);
    m_keyBased = false;
  } else {
    m_key.SetKeyInfo(material, kind);
    m_keyBased = true;
  }
}

const char* CCryptProcessor::Passphrase() const {
  return m_password.empty() ? m_key.GetPassword() : reinterpret_cast<const char*>(m_password.data());
}

void CCryptProcessor::RenewSalt() {
  // Keys, and passwords not given through UseKeyMaterial, keep their salt.
  if (m_keyBased || m_password.empty()) return;
  m_key.GenerateKeyFromPassword(reinterpret_cast<const char*>(m_password.data()), 1);
}

void CCryptProcessor::ReadSaltAndCheck(qm::platform::File& file, uint8_t* salt, uint8_t* check) {
  using qm::platform::SeekFrom;
  const int64_t position = file.Position();
  // The reads short-circuit at the first failure. The position is restored whenever it was known,
  // even after a failed read.
  const bool read = position >= 0 && file.Seek(position + kOffsetSalt, SeekFrom::Begin) >= 0 &&
                    file.ReadExact(salt, CSymKey::kStoredSize) &&
                    file.ReadExact(check, CSymKey::kStoredSize);
  if (position >= 0) file.Seek(position, SeekFrom::Begin);
  if (!read) ThrowQM(QM_READ_FAILED, file.Path());
}

bool CCryptProcessor::VerifyPassword(qm::platform::File& file, const char* password) {
  uint8_t salt[CSymKey::kStoredSize];
  uint8_t check[CSymKey::kStoredSize];
  ReadSaltAndCheck(file, salt, check);
  return VerifyPassword(salt, check, password);
}

bool CCryptProcessor::VerifyPassword(const uint8_t* salt, const uint8_t* check, const char* password) {
  // A null password goes straight to the key's own check, bypassing the cache.
  if (!password) return m_key.VerifySetPassword(password, salt, check) != 0;
  const size_t length = std::strlen(password) + 1;
  // A different password, compared with its zero, drops every cached derivation, so the cache only
  // ever holds keys for m_derivedFrom.
  if (m_derivedFrom.size() != length || std::memcmp(m_derivedFrom.data(), password, length) != 0) {
    m_derived.clear();
    m_lastDerived.reset();
    m_derivedFrom.Assign(reinterpret_cast<const uint8_t*>(password), length);
  }
  // The lookup key is the code followed by the salt. The same salt under another code is therefore
  // derived separately.
  DerivedFor known{m_algMode};
  std::memcpy(known.data() + 1, salt, CSymKey::kStoredSize);
  if (const auto found = m_derived.find(known); found != m_derived.end()) {
    const bool fits = m_key.VerifySetDerived(password, salt, check, found->second.data()) != 0;
    // Unless keeping, a cached key is used once and then erased.
    if (!m_keepDerived) m_derived.erase(found);
    return fits;
  }
  // The last derivation serves a repeated check, such as a header probe followed by decryption of
  // the same file.
  if (m_lastDerived && m_lastDerived->first == known)
    return m_key.VerifySetDerived(password, salt, check, m_lastDerived->second.data()) != 0;
  // Only a derivation whose key check matched is cached.
  if (!m_key.VerifySetPassword(password, salt, check)) return false;
  const unsigned keyLength = m_key.GetKeyLen();
  const unsigned blockSize = m_cipher.BlockSize();
  // The key comes first, then the IV. For example, a 32-byte key and a 16-byte block give 48
  // bytes, with the IV at offset 32.
  CryptoPP::SecByteBlock derived(keyLength + blockSize);
  std::memcpy(derived.data(), m_key.GetKey(), keyLength);
  std::memcpy(derived.data() + keyLength, m_key.GetIV(), blockSize);
  if (m_keepDerived)
    m_derived.emplace(known, std::move(derived));
  else
    m_lastDerived.emplace(known, std::move(derived));
  return true;
}

bool CCryptProcessor::VerifyKey(qm::platform::File& file, const void* material, uint8_t kind) {
  uint8_t salt[CSymKey::kStoredSize];
  uint8_t check[CSymKey::kStoredSize];
  ReadSaltAndCheck(file, salt, check);
  return VerifyKey(salt, check, material, kind);
}

bool CCryptProcessor::VerifyKey(const uint8_t* salt, const uint8_t* check, const void* material, uint8_t kind) {
  return m_key.VerifySetKey(material, kind, salt, check) != 0;
}

std::string CCryptProcessor::EntryName() const {
  // There must be a current file.
  if (!m_currentFile) throw std::logic_error("CCryptProcessor: no current file");
  return m_nameWithFolder ? m_currentFile->m_relativeFolder + m_currentFile->m_fileName
                          : m_currentFile->m_fileName;
}

uint32_t CCryptProcessor::HeaderSize() const {
  // For example, a password entry named "a/b.txt" with folder names on is kHeaderBase + 7 bytes.
  return kHeaderBase + (m_keyBased ? kKeyIdSize : 0) + uint32_t(EntryName().size());
}
