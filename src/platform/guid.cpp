/*
 * Makes random version-4 GUIDs and converts GUIDs to and from a 16-byte key ID order and a braced
 * hexadecimal text. The text form and IsNullGuid both go through the key ID bytes, so the text
 * shows the byte order that GuidToKeyId and KeyIdToGuid define. NewGuid sets its version and
 * variant bits on those bytes before turning them into a GUID.
 */
#include "platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace qm::platform {

namespace {

void FillRandom(uint8_t* bytes, size_t size) {
  size_t done = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called
  // until all `size` bytes are filled. Any other failure throws std::system_error.
  while (done < size) {
    const ssize_t n = ::getrandom(bytes + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    done += static_cast<size_t>(n);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

GUID NewGuid() {
  uint8_t bytes[16];
  FillRandom(bytes, sizeof bytes);
  // Byte 6 becomes the high byte of Data3 and byte 8 the first byte of Data4. The text therefore
  // shows 4 as the first digit of the third group and 8 to B as the first digit of the fourth.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return KeyIdToGuid(bytes);
}

void GuidToKeyId(const GUID& guid, uint8_t out[16]) {
  if (!out) return;
  // Example: Data1 0x1B4E28BA gives the bytes 1B 4E 28 BA.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
  out[4] = static_cast<uint8_t>(guid.Data2 >> 8);
  out[5] = static_cast<uint8_t>(guid.Data2);
  out[6] = static_cast<uint8_t>(guid.Data3 >> 8);
  out[7] = static_cast<uint8_t>(guid.Data3);
  for (int i = 0; i < 8; ++i) out[8 + i] = guid.Data4[i];
}

GUID KeyIdToGuid(const uint8_t in[16]) {
  GUID guid;
  if (!in) return guid;
  // Four 8-bit shifts push out whatever Data1 held before, so its result depends only on in[0] to
  // in[3].
  for (int i = 0; i < 4; ++i) guid.Data1 = (guid.Data1 << 8) | in[i];
  guid.Data2 = static_cast<uint16_t>((in[4] << 8) | in[5]);
  guid.Data3 = static_cast<uint16_t>((in[6] << 8) | in[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = in[8 + i];
  return guid;
}

std::string GuidToString(const GUID& guid) {
  uint8_t b[16];
  GuidToKeyId(guid, b);
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

bool ParseGuid(const std::string& text, GUID* guid) {
  if (!guid) return false;
  std::string body = text;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);
  if (body.size() != 36) return false;
  uint8_t bytes[16];
  size_t next = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    // In the 36-character body the groups have 8, 4, 4, 4 and 12 digits, so a hex pair never
    // straddles a dash. As a result, i + 1 stays inside the body and exactly 16 bytes are filled.
    const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
    if (dashPlace) {
      if (body[i] != '-') return false;
      continue;
    }
    const int high = HexValue(body[i]);
    const int low = HexValue(body[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[next++] = static_cast<uint8_t>(high << 4 | low);
    ++i;
  }
  *guid = KeyIdToGuid(bytes);
  return true;
}

bool IsNullGuid(const GUID& guid) {
  uint8_t bytes[16];
  GuidToKeyId(guid, bytes);
  for (uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace qm::platform
