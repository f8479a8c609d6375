/*
 * Reads the configured key ring paths from the settings and appends records to a key ring file.
 * Each record appended here is a 4-byte little-endian length followed by that many bytes of
 * envelope text. ReadKeyRingSetting is where the path values are read. ConfiguredKeyFile reports
 * its failures to the caller's err text, while ConfiguredKeyPathQuiet reports none. AddPublicKey
 * combines ConfiguredKeyFile with AppendKeyRecord.
 */
#include "pubkey/key_ring.h"

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_exchange.h"
#include "pubkey/pubkey_exports.h"

namespace qm::pubkey {

namespace {

constexpr unsigned long kConfiguredPathBuffer = 520;

const char* ValueName(KeyRing ring) {
  return ring == KeyRing::Private ? encreg::szFileSK : encreg::szFilePK;
}

// Little-endian: for example, 300 becomes the bytes 2C 01 00 00.
void PutLength(uint8_t out[4], uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

}  // namespace

bool ReadKeyRingSetting(KeyRing ring, std::string& path, unsigned long* error) {
  CQMRegistry settings;
  char buffer[kConfiguredPathBuffer] = {};
  unsigned long size = sizeof buffer;
  unsigned long code = ERROR_SUCCESS;
  bool read = settings.ReadString(ValueName(ring), buffer, &size, &code);
  // The fallback runs only when the first read found no value. Size is reset because the first
  // call may have changed it.
  if (!read && code == ERROR_FILE_NOT_FOUND) {
    size = sizeof buffer;
    read = settings.ReadStringEx(ValueName(ring), buffer, &size, &code);
  }
  if (error) *error = code;
  if (!read) return false;
  path = buffer;
  return true;
}

std::string WithPath(const char* format, const std::string& path) {
  std::string text = format;
  // Only the first %s is replaced, so "Cannot open %s" with "/k" gives "Cannot open /k". A format
  // without %s comes back unchanged.
  const size_t mark = text.find("%s");
  if (mark != std::string::npos) text.replace(mark, 2, path);
  return text;
}

std::string ConfiguredKeyFile(KeyRing ring, char* err, uint32_t errSize) {
  std::string path;
  if (!ReadKeyRingSetting(ring, path)) {
    frame::ReportErrorText("Cannot access Quillmark registry information.", err, errSize);
    return {};
  }
  if (path.empty()) {
    frame::ReportErrorText(
        ring == KeyRing::Private
            ? "Private keys file is not specified. You should specify private keys fileon the "
              "\"Paths\" page in the \"Preferences\" dialog box."
            : "Public keys file is not specified. You should specify public keys fileon the "
              "\"Paths\" page in the \"Preferences\" dialog box.",
        err, errSize);
  }
  // Both failures return an empty path with the text already reported, so callers only test for
  // empty.
  return path;
}

std::string ConfiguredKeyPathQuiet(KeyRing ring) {
  std::string path;
  return ReadKeyRingSetting(ring, path) ? path : std::string();
}

void AppendKeyRecord(const CAsymmKey& record, const std::string& path,
                     platform::Disposition disposition, KeyRing ring) {
  using namespace qm::platform;
  File file = File::Open(path, Access::ReadWrite, Share::None, disposition, FILE_ATTRIBUTE_NORMAL,
                         ring == KeyRing::Private);
  if (!file.IsOpen()) ThrowQM(QM_WRITE_FAILED, path);
  // Checked under the same handle that appends, so nothing can damage the
  // ring between the check and the write.
  RequireWholeKeyRing(file, ring);
  // The new record starts at the current size, which is also where a failed write cuts the file
  // back to.
  const int64_t end = file.Size();
  const std::string text = EncodeKeyEnvelope(record);
  if (end < 0 || text.size() > UINT32_MAX) ThrowQM(QM_WRITE_FAILED, path);

  uint8_t length[4];
  PutLength(length, uint32_t(text.size()));
  // The text goes first and its length last, so a record is only complete
  // once its length stands.
  const bool written = file.Seek(end + 4, SeekFrom::Begin) == end + 4 &&
                       file.WriteExact(text.data(), text.size()) &&
                       file.Seek(end, SeekFrom::Begin) == end && file.WriteExact(length, 4);
  if (!written) {
    // A half-written record would make every later reader stop at it.
    if (file.Seek(end, SeekFrom::Begin) == end) file.Truncate();
    file.Close();
    ThrowQM(QM_MESSAGE, "Cannot write file: \n" + path);
  }
  file.Close();
}

int AddPublicKey(const CAsymmKey* record, char* err, uint32_t errSize) {
  if (!record) {
    qm::frame::ReportErrorText("Invalid key record.", err, errSize);
    return 0;
  }
  const std::string path = ConfiguredKeyFile(KeyRing::Public, err, errSize);
  // The error text already went to err or a message box, so only 0 is returned here.
  if (path.empty()) return 0;
  return qm::frame::GuardFormB(qm::frame::OwnFailuresOnly(), err, errSize, [&] {
    // OpenExisting means adding a key never creates a missing public ring, unlike key pair
    // generation, which uses OpenAlways.
    AppendKeyRecord(*record, path, platform::Disposition::OpenExisting, KeyRing::Public);
  });
}

}  // namespace qm::pubkey
