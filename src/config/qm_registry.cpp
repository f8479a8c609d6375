/*
 * Reads and writes the product's settings through CRegistry, filling in a default whenever a value
 * is missing. The getters go through ByteOrDefault, DwordOrDefault and DwordInRange, which call
 * the Ex readers. On a not-found error those readers write the default from the main value table
 * and read again. Only the two key ring files have text defaults: paths in a "QMKeys" folder made
 * under the documents folder. Before such a path is stored, EnsureKeyRingFile makes the file
 * exist, and nothing is written when that fails.
 */
#include "config/qm_registry.h"

#include <strings.h>

#include <cstring>
#include <filesystem>

#include "config/value_names.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/rz_exception.h"

namespace fs = std::filesystem;
using namespace qm::platform;
using qm::config::FindValueInfo;
using qm::config::MainValues;
using qm::config::ValueType;

namespace {

// Looks only in the main table, so Quick Encrypt names, unknown names and a type mismatch all give
// 0. For example, "MODE" asked as Byte gives 2, but asked as Dword gives 0.
uint32_t DefaultNumber(const char* name, ValueType type) {
  const qm::config::ValueInfo* info = FindValueInfo(MainValues(), name);
  return info && info->type == type ? info->defaultNumber : 0;
}

// The folder holds the private keys file, so nobody else may look in.
void CreatePrivateFolder(const std::string& path) {
  std::error_code ec;
  // Permissions change only when this call created the folder; an existing folder keeps its own,
  // and errors are swallowed through `ec`.
  if (fs::create_directory(path, ec)) fs::permissions(path, fs::perms::owner_all, ec);
}

std::string KeyRingPath(const std::string& fileName) {
  const std::string folder = qm::config::KeyRingFolder();
  // With no documents folder the default path is empty rather than a bare file name.
  return folder.empty() ? folder : JoinPath(folder, fileName);
}

}  // namespace

namespace qm::config {

// Private keys must not be readable by others, and public keys must not be
// replaceable by others.
bool EnsureKeyRingFile(const std::string& path, bool isPrivate) {
  if (path.empty()) return false;
  // CreateNew fails on an existing file, so a key ring already there is never truncated.
  File file = File::Open(path, Access::Write, Share::ReadWrite, Disposition::CreateNew,
                         FILE_ATTRIBUTE_NORMAL, isPrivate);
  // A failed create still counts as success when the file is already there.
  if (!file.IsOpen()) return FileExists(path);
  file.Close();
  if (!isPrivate) {
    std::error_code ec;
    // Only the write bits for group and others are removed; a failure is ignored and the call
    // still reports true.
    fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
  }
  return true;
}

std::string KeyRingFolder() {
  const std::string documents = DocumentsFolder();
  if (documents.empty()) return {};
  const std::string folder = JoinPath(documents, "QMKeys");
  // Runs on every call; create_directory returns false for an existing folder, so nothing changes
  // then.
  CreatePrivateFolder(folder);
  return folder;
}

}  // namespace qm::config

CQMRegistry::CQMRegistry() : CRegistry(HKEY_CURRENT_USER, encreg::szEncReg) {}

CQMRegistry::CQMRegistry(HKEY root, const char* subKey) : CRegistry(root, subKey) {}

void CQMRegistry::SetMode(unsigned algorithm, unsigned mode) {
  // Accepts algorithms 0-9 and modes 1-4, so the stored code spans 1 (0*4+1) to 40 (9*4+4).
  if (algorithm >= 10 || mode == 0 || mode > 4) ThrowRZ("Wrong value of Algorithm or Mode");
  WriteBYTE(encreg::szBMode, static_cast<unsigned char>(algorithm * 4 + mode), nullptr);
}

// A code that names no cipher would stop every encryption; the stored value
// is left as it is for the user to correct.
unsigned char CQMRegistry::GetMode() {
  const unsigned char code = ByteOrDefault(encreg::szBMode);
  // A bad stored code, e.g. 0 or 41, yields the default without rewriting the stored byte.
  return code >= 1 && code <= 40 ? code : GetDefaultBYTEValue(encreg::szBMode);
}

void CQMRegistry::GetAlgMode(unsigned* algorithm, unsigned* mode) {
  const unsigned code = GetMode();
  // Code 7 gives (7-1)/4 = 1 and mode 7-4 = 3. GetMode never returns 0, so the subtraction cannot
  // wrap.
  const unsigned alg = (code - 1) / 4;
  if (algorithm) *algorithm = alg;
  if (mode) *mode = code - 4 * alg;
}

unsigned char CQMRegistry::GetObscure() { return ByteOrDefault(encreg::szBObscure); }
unsigned char CQMRegistry::GetRestoreTime() { return ByteOrDefault(encreg::szBRestoreTime); }
unsigned char CQMRegistry::GetHideKey() { return ByteOrDefault(encreg::szBHideKey); }
unsigned char CQMRegistry::GetOverwrite() { return ByteOrDefault(encreg::szBOverwrite); }
unsigned char CQMRegistry::GetWipeOriginal() { return ByteOrDefault(encreg::szBWipeOriginal); }
unsigned char CQMRegistry::GetCompress() { return ByteOrDefault(encreg::szBCompress); }
unsigned char CQMRegistry::GetIntoSingle() { return ByteOrDefault(encreg::szBIntoSingle); }
unsigned char CQMRegistry::GetEncArch() { return ByteOrDefault(encreg::szBEncArc); }
unsigned char CQMRegistry::GetRecDirs() { return ByteOrDefault(encreg::szBRecDirs); }
unsigned char CQMRegistry::GetDefFolder() { return ByteOrDefault(encreg::szBDefAddFolder); }
unsigned char CQMRegistry::GetSession() { return ByteOrDefault(encreg::szBSession); }
unsigned char CQMRegistry::GetFileExists() { return ByteOrDefault(encreg::szBFileExists); }
unsigned long CQMRegistry::GetWipeIterations() { return DwordInRange(encreg::szDwWipeIterations); }
unsigned long CQMRegistry::GetMashIterations() { return DwordInRange(encreg::szDwMashIterations); }

unsigned long CQMRegistry::GetUserFolder(char* buffer) {
  if (!buffer) return 0;
  // In-out size: capacity on entry, bytes read on success.
  unsigned long size = MAX_PATH - 1;
  if (ReadStringEx(encreg::szUserAddFolder, buffer, &size, nullptr)) return size;
  buffer[0] = '\0';
  return 0;
}

unsigned char CQMRegistry::ByteOrDefault(const char* name) {
  unsigned char value = 0;
  // ReadBYTEEx already writes a missing value's default; this fallback covers every other failure,
  // such as no open key.
  return ReadBYTEEx(name, &value, nullptr) ? value : GetDefaultBYTEValue(name);
}

unsigned long CQMRegistry::DwordOrDefault(const char* name) {
  unsigned long value = 0;
  return ReadDWORDEx(name, &value, nullptr) ? value : GetDefaultDWORDValue(name);
}

unsigned long CQMRegistry::DwordInRange(const char* name) {
  const unsigned long value = DwordOrDefault(name);
  uint32_t low = 0, high = 0;
  // A wipe count of 0 is below 1 and reads as the default 3; a mash count of 500 reads as 1000.
  // Names without a range pass through unchecked.
  if (qm::config::AcceptedRange(name, &low, &high) && (value < low || value > high))
    return GetDefaultDWORDValue(name);
  return value;
}

int CQMRegistry::ReadBYTEEx(const char* name, unsigned char* value, unsigned long* error) {
  if (!m_hKey || !value) return 0;
  unsigned char byte = 0;
  unsigned long size = 1;
  int read = Read(name, &byte, &size);
  // Only a missing value is defaulted; any other error is returned as is. The size is reset
  // because the first Read may have changed it.
  if (!read && m_lastError == ERROR_FILE_NOT_FOUND && SetDefaultBYTEValue(name)) {
    size = 1;
    read = Read(name, &byte, &size);
  }
  // On failure `*value` is left untouched.
  if (read) *value = byte;
  if (error) *error = static_cast<unsigned long>(m_lastError);
  return read;
}

int CQMRegistry::ReadDWORDEx(const char* name, unsigned long* value, unsigned long* error) {
  if (!m_hKey || !value) return 0;
  int read = ReadDWORD(name, value, nullptr);
  if (!read && m_lastError == ERROR_FILE_NOT_FOUND && SetDefaultDWORDValue(name))
    read = ReadDWORD(name, value, nullptr);
  if (error) *error = static_cast<unsigned long>(m_lastError);
  return read;
}

int CQMRegistry::ReadStringEx(const char* name, char* buffer, unsigned long* size, unsigned long* error) {
  if (!m_hKey || !buffer || !size || *size == 0) return 0;
  // Kept because ReadString overwrites `*size` and the retry needs the full capacity again.
  const unsigned long capacity = *size;
  buffer[0] = '\0';
  int read = ReadString(name, buffer, size, nullptr);
  // A text that merely does not fit is still the user's setting.
  const bool tooLong = !read && m_lastError == ERROR_MORE_DATA;
  // An empty stored text is also replaced by its default, but a too-long text is not, so the retry
  // never clobbers the user's value.
  if (!tooLong && (!read || buffer[0] == '\0') && SetDefaultStringValue(name)) {
    *size = capacity;
    buffer[0] = '\0';
    read = ReadString(name, buffer, size, nullptr);
  }
  if (error) *error = static_cast<unsigned long>(m_lastError);
  return read;
}

unsigned char CQMRegistry::GetDefaultBYTEValue(const char* name) {
  return static_cast<unsigned char>(DefaultNumber(name, ValueType::Byte));
}

unsigned long CQMRegistry::GetDefaultDWORDValue(const char* name) {
  return DefaultNumber(name, ValueType::Dword);
}

std::string CQMRegistry::GetDefaultStringValue(const char* name) {
  if (!name) return {};
  // Matched here without regard to case, unlike the exact comparison in SetDefaultStringValue.
  if (::strcasecmp(name, encreg::szFilePK) == 0)
    return KeyRingPath(std::string("pubkeys") + qmmisc::szQMPubKeyFileExt);
  if (::strcasecmp(name, encreg::szFileSK) == 0)
    return KeyRingPath(std::string("privkeys") + qmmisc::szQMPrivKeyFileExt);
  return {};
}

int CQMRegistry::SetDefaultBYTEValue(const char* name) {
  return WriteBYTE(name, GetDefaultBYTEValue(name), nullptr);
}

int CQMRegistry::SetDefaultDWORDValue(const char* name) {
  return WriteDWORD(name, GetDefaultDWORDValue(name), nullptr);
}

int CQMRegistry::SetDefaultStringValue(const char* name) {
  if (!m_hKey) return Result(ERROR_INVALID_HANDLE, nullptr);
  const std::string text = GetDefaultStringValue(name);
  const bool isPublic = name && std::strcmp(name, encreg::szFilePK) == 0;
  const bool isPrivate = name && std::strcmp(name, encreg::szFileSK) == 0;
  // Other names write their default (an empty text) directly. For the key rings, an empty path or
  // a file that cannot be made writes nothing.
  if ((isPublic || isPrivate) && !qm::config::EnsureKeyRingFile(text, isPrivate)) return 0;
  return WriteString(name, text.c_str(), nullptr);
}
