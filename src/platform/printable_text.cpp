#include "platform/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace qm::platform {

namespace {

// The length of the valid UTF-8 sequence at `at` (its lead byte 0x80 or
// above), or 0 when the bytes there are not one: stray continuation bytes,
// overlong forms, surrogates, code points past U+10FFFF, cut sequences.
size_t SequenceLength(std::string_view text, size_t at) {
  const uint8_t lead = uint8_t(text[at]);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const uint8_t second = uint8_t(text[at + 1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((uint8_t(text[at + i]) & 0xC0) != 0x80) return 0;
  return length;
}

std::string Hex(const char* form, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, form, value);
  return escaped;
}

// How the unit at `at` shows and how many bytes it takes; an empty text
// means the byte stays as it is.
std::string EscapeAt(std::string_view text, size_t at, size_t* taken) {
  const uint8_t byte = uint8_t(text[at]);
  *taken = 1;
  if (byte < 0x80) {
    if (byte == '\n') return "\\n";
    if (byte == '\r') return "\\r";
    if (byte == '\t') return "\\t";
    if (byte < 0x20 || byte == 0x7F) return Hex("\\x%02x", byte);
    return {};
  }
  const size_t length = SequenceLength(text, at);
  if (length == 0) return Hex("\\x%02x", byte);
  *taken = length;
  // U+0080 ... U+009F: the C1 controls, which some terminals act on.
  if (byte == 0xC2 && uint8_t(text[at + 1]) <= 0x9F) return Hex("\\u%04x", uint8_t(text[at + 1]));
  return {};
}

bool StartsEscape(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  const char c = text[at];
  if (c == '\\' || c == 'n' || c == 'r' || c == 't' || c == 'x' || c == 'u') return true;
  size_t taken = 0;
  return !EscapeAt(text, at, &taken).empty();
}

// Appends the character at `at` as shown (escaped where it must be) and
// returns where the next one starts.
size_t AppendShown(std::string_view text, size_t at, std::string& shown) {
  size_t taken = 0;
  const std::string escaped = EscapeAt(text, at, &taken);
  if (escaped.empty())
    shown.append(text.substr(at, taken));
  else
    shown += escaped;
  return at + taken;
}

}  // namespace

std::string EscapedName(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\\') {
      shown += StartsEscape(text, at + 1) ? "\\\\" : "\\";
      ++at;
      continue;
    }
    at = AppendShown(text, at, shown);
  }
  return shown;
}

std::string EscapedLines(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
      shown += text[at++];
      continue;
    }
    at = AppendShown(text, at, shown);
  }
  return shown;
}

}  // namespace qm::platform
