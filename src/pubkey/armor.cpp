/*
 * Converts public keys to and from armored text. ArmorPublicKey wraps a key's envelope in the
 * begin marker, a comment line and the end marker, and ExtractArmoredKey takes one envelope back
 * out and reports how far it read. Import reads a file's text, then repeatedly extracts an
 * envelope, skips past it and parses it into a CPublicKey placed in the caller's heap. This
 * continues until no key is left or the caller's vector is full. The exported entry points write
 * failures into the caller's buffer and return -1.
 */
#include "pubkey/armor.h"

#include <new>

#include "frame/call_frame.h"
#include "platform/file.h"
#include "platform/rz_exception.h"
#include "pubkey/asymm_key.h"
#include "pubkey/key_envelope.h"
#include "pubkey/key_exchange.h"
#include "pubkey/key_ring.h"
#include "pubkey/pubkey_exports.h"

namespace qm::pubkey {

std::string ExtractArmoredKey(std::string_view text, size_t* consumed) {
  const size_t begin = text.find(kArmorBegin);
  // With no begin marker, the function returns empty and leaves *consumed untouched, which ends
  // the loop in ImportKeys.
  if (begin == std::string_view::npos) return {};
  const size_t bodyStart = begin + sizeof kArmorBegin - 1;
  const size_t endMarker = text.find(kArmorEnd, bodyStart);
  // consumed points at the end marker itself, not past it; the next search starts there and finds
  // the next begin marker further on.
  if (consumed) *consumed = endMarker;
  if (endMarker == std::string_view::npos) return {};

  std::string_view body = text.substr(bodyStart, endMarker - bodyStart);
  // The comment line ends with the product's address in angle brackets. Only
  // this key's own text is searched, so a missing comment line never lets a
  // later key's ">" swallow this key.
  const size_t close = body.find('>');
  // Everything up to and including the first '>' is dropped, then the line breaks after it. A body
  // with no '>' keeps its text from the start.
  if (close != std::string_view::npos) body.remove_prefix(close + 1);
  while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  // The line feed that ends the Base64 text is not part of the envelope;
  // a text that has none before the end marker keeps its last character.
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  return std::string(body);
}

std::string ArmorPublicKey(const CAsymmKey& record) {
  std::string envelope;
  // A stored envelope is used as it is; only a record without one has its envelope encoded here.
  if (record.GetEnvelop() && record.GetEnvLen())
    envelope.assign(reinterpret_cast<const char*>(record.GetEnvelop()), record.GetEnvLen());
  else
    envelope = EncodeKeyEnvelope(record);
  std::string text;
  text.reserve(envelope.size() + 160);
  text.append(kArmorBegin).append("\n").append(kArmorComment).append("\n\n");
  text.append(envelope);
  // A line feed is added only when one is missing, so that ExtractArmoredKey, which removes one
  // trailing line feed, gives back such an envelope unchanged.
  if (!envelope.empty() && envelope.back() != '\n') text.append("\n");
  text.append(kArmorEnd).append("\n");
  return text;
}

namespace {

// Files of 4 GiB or more are refused before any buffer is sized.
constexpr int64_t kLargestImport = int64_t(1) << 32;

// Reads the whole file as text, up to its first zero byte; false after
// reporting why not.
bool ReadImportText(const char* path, std::string& text, char* err, uint32_t errSize) {
  using namespace qm::platform;
  if (!FileExists(path)) {
    frame::ReportErrorText(WithPath("File does not exist:\n%s", path), err, errSize);
    return false;
  }
  File file = File::Open(path, Access::Read, Share::None, Disposition::OpenExisting);
  if (!file.IsOpen()) {
    frame::ReportErrorText(WithPath("Cannot open the file:\n%s", path), err, errSize);
    return false;
  }
  const int64_t size = file.Size();
  if (size < 0) {
    frame::ReportErrorText(WithPath("Cannot get file size:\n%s", path), err, errSize);
    return false;
  }
  if (size >= kLargestImport) {
    frame::ReportErrorText(WithPath("File is too large:\n%s", path), err, errSize);
    return false;
  }
  try {
    text.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    frame::ReportErrorText(WithPath("Cannot read the file:\n%s", path), err, errSize);
    return false;
  }
  if (!file.ReadExact(text.data(), text.size())) {
    frame::ReportErrorText(WithPath("Cannot read the file:\n%s", path), err, errSize);
    return false;
  }
  // Text after the first zero byte is dropped, so the armor search sees only the text before it.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return true;
}

uint32_t ImportKeys(std::string_view text, QMHeap& heap, QMKeyVector& keys) {
  uint32_t count = 0;
  // The loop stops once keys->size records are filled, even when more keys follow.
  while (count < keys.size) {
    size_t consumed = 0;
    const std::string envelope = ExtractArmoredKey(text, &consumed);
    if (envelope.empty()) break;
    text.remove_prefix(consumed);
    // Each record is built by placement new in memory from the caller's heap and tied to it by
    // SetHeap. A null allocation becomes bad_alloc, which ImportKeyText reports.
    void* block = heap.Allocate(sizeof(CPublicKey));
    if (!block) throw std::bad_alloc();
    auto* record = new (block) CPublicKey();
    record->SetHeap(&heap);
    ParseKeyEnvelope(reinterpret_cast<const uint8_t*>(envelope.data()), uint32_t(envelope.size()),
                     *record);
    keys.items[count++] = record;
  }
  return count;
}

}  // namespace

int32_t ImportKeyFile(const char* path, QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize) {
  // A null items pointer is accepted only with size 0; the file is still read, no key is imported
  // and 0 is returned.
  if (!path || !heap || !keys || (!keys->items && keys->size)) {
    qm::frame::ReportErrorText("Invalid arguments.", err, errSize);
    return -1;
  }
  std::string text;
  if (!ReadImportText(path, text, err, errSize)) return -1;
  return ImportKeyText(text, heap, keys, err, errSize);
}

int32_t ImportKeyText(std::string_view text, QMHeap* heap, QMKeyVector* keys, char* err, uint32_t errSize) {
  if (!heap || !keys || (!keys->items && keys->size)) {
    qm::frame::ReportErrorText("Invalid arguments.", err, errSize);
    return -1;
  }
  try {
    return int32_t(ImportKeys(text, *heap, *keys));
  } catch (const std::exception& e) {
    qm::frame::ReportStdException(e, err, errSize);
  } catch (CException* e) {
    e->Delete();
    qm::frame::ReportErrorText("Unhandled error", err, errSize);
  } catch (...) {
    qm::frame::ReportErrorText("Unhandled error", err, errSize);
  }
  return -1;
}

}  // namespace qm::pubkey
