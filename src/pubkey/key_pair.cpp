#include "pubkey/key_pair.h"

#include <exception>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/key_kind.h"
#include "frame/qm_exception.h"
#include "platform/guid.h"
#include "platform/qmmisc.h"
#include "platform/system_error.h"
#include "platform/ui_port.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_ring.h"

namespace qm::pubkey {

namespace {

// Records built here use the ordinary allocator; their buffers go back when
// they leave the scope, whichever way.
template <typename Record>
struct LocalRecord : Record {
  ~LocalRecord() { this->SetHeap(nullptr); }
};

struct KeyFilePaths {
  std::string publicPath;
  std::string privatePath;
};

// An empty path is the user's choice and is asked for below, not refilled.
std::string ReadPath(KeyRing ring) {
  std::string path;
  unsigned long error = 0;
  if (!ReadKeyRingSetting(ring, path, &error)) {
    platform::SetLastError(int(error));
    ThrowQM(QM_MESSAGE, "Cannot access Quillmark registry information.");
  }
  return path;
}

// Tells the user which file is missing and offers the Paths page; returns
// when the user confirmed the page, so the paths are read again.
void AskForPaths(const char* message, const PathsPageStep& openPaths) {
  platform::Ui().MessageBox(nullptr, message, qmmisc::szAppName, MB_OK | MB_ICONINFORMATION);
  if (!openPaths || !openPaths())
    ThrowQM(QM_MESSAGE, "To generate key pair you should specify names of key files.");
}

KeyFilePaths ConfiguredPaths(const PathsPageStep& openPaths) {
  for (;;) {
    KeyFilePaths paths{ReadPath(KeyRing::Public), ReadPath(KeyRing::Private)};
    if (paths.publicPath.empty()) {
      AskForPaths("The public keys file is not specified.", openPaths);
      continue;
    }
    if (paths.privatePath.empty()) {
      AskForPaths("The secret keys file is not specified.", openPaths);
      continue;
    }
    return paths;
  }
}

GUID NewKeyId() {
  GUID guid;
  try {
    guid = platform::NewGuid();
  } catch (const std::exception&) {
    ThrowQM(QM_MESSAGE, "Cannot create GUID.");
  }
  if (platform::IsNullGuid(guid)) ThrowQM(QM_MESSAGE, "Cannot create GUID.");
  return guid;
}

void Describe(CAsymmKey& record, const GUID& id, const SYSTEMTIME& time, const char* userName,
              const char* email) {
  record.SetKeyID(id);
  record.SetKeySize(kKeyPairBits);
  record.SetUserName(userName);
  record.SetEmail(email);
  record.SetCreationTime(time);
}

}  // namespace

void EnsureKeyRingPaths(const PathsPageStep& openPaths) { ConfiguredPaths(openPaths); }

GUID GenerateKeyPair(const char* userName, const char* email, const char* password,
                     const PathsPageStep& openPaths, progress::Sink* progress) {
  // Refused before the slow prime search: a private key under an empty
  // password is as good as unprotected.
  if (!password || *password == '\0') ThrowQM(QM_MESSAGE, crypto::kEnterPasswordText);
  const KeyFilePaths paths = ConfiguredPaths(openPaths);
  // Both rings are checked before the slow prime search, and before either
  // is written: a pair must not end up with only one half stored.
  RequireWholeKeyRing(paths.publicPath, KeyRing::Public);
  RequireWholeKeyRing(paths.privatePath, KeyRing::Private);
  const RsaKeyPair pair = GenerateRsaKeyPair(kKeyPairBits, kKeyPairExponent, progress);
  const GUID id = NewKeyId();
  const SYSTEMTIME now = CurrentSystemTime();

  LocalRecord<CPublicKey> publicRecord;
  Describe(publicRecord, id, now, userName, email);
  publicRecord.SetKey(reinterpret_cast<const uint8_t*>(pair.publicDer.data()),
                      uint32_t(pair.publicDer.size()));

  LocalRecord<CPrivateKey> privateRecord;
  Describe(privateRecord, id, now, userName, email);
  if (!privateRecord.SetPrivateKey(password, pair.privateDer.data(), uint32_t(pair.privateDer.size())))
    ThrowQM(QM_MESSAGE, "Cannot protect the private key.");

  AppendKeyRecord(publicRecord, paths.publicPath, platform::Disposition::OpenAlways, KeyRing::Public);
  AppendKeyRecord(privateRecord, paths.privatePath, platform::Disposition::OpenAlways,
                  KeyRing::Private);
  return id;
}

}  // namespace qm::pubkey
