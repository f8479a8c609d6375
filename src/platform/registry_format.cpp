/*
 * Turns a RegDocument into export-format text, and keeps its keys and values in the order they
 * were first added, matching names without regard to ASCII case. FormatRegText writes the header
 * and then each key in vector order. For each value, FormatValue picks the quoted, dword or hex
 * form that ParseRegText reads back to the same type and data bytes. AddKey, Merge and the parser
 * all find entries through FindKey and FindValue, so a second spelling of a name lands on the
 * first entry.
 */
#include "platform/registry_format.h"

#include <algorithm>
#include <cstdio>

#include "platform/registry.h"

namespace qm::platform {

namespace {

// Hex data wraps before this column, as the export format's own writer does.
constexpr size_t kHexLineWidth = 77;

// Folds only ASCII letters; bytes of other characters, UTF-8 ones included, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Text that survives the quoted form unchanged: one terminating zero, no
// control characters, and any bytes above ASCII forming valid UTF-8.
bool IsPlainText(const std::vector<uint8_t>& data) {
  // The parser appends a zero to quoted text, so data without exactly one final zero goes out as
  // hex to read back unchanged.
  if (data.empty() || data.back() != 0) return false;
  size_t n = data.size() - 1;
  for (size_t i = 0; i < n;) {
    uint8_t b = data[i];
    size_t extra;
    if (b < 0x80)
      extra = 0;
    else if (b >= 0xC2 && b <= 0xDF)
      extra = 1;
    else if ((b & 0xF0) == 0xE0)
      extra = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      extra = 3;
    else
      return false;
    // A zero or control character cannot stand inside the quotes, and a sequence must end before
    // the terminating zero: for C3 A9 00, n is 2, and 0 + 1 < 2 passes.
    if (b < 0x20 || b == 0x7F || i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((data[i + k] & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Each byte adds three columns. With a 10-character prefix, the first line takes 22 bytes (10 + 66
// = 76 reaches 74), and later lines take 24 (2 + 72 = 74).
std::string HexData(std::string prefix, const std::vector<uint8_t>& data) {
  std::string out = std::move(prefix);
  size_t column = out.size();
  char byte[4];
  for (size_t i = 0; i < data.size(); ++i) {
    // The last byte gets no comma and never wraps, so every continuation follows a comma as
    // ParseHexBytes expects and no line ends in a dangling backslash.
    bool last = i + 1 == data.size();
    std::snprintf(byte, sizeof byte, last ? "%02x" : "%02x,", data[i]);
    out += byte;
    column += 3;
    if (!last && column >= kHexLineWidth - 3) {
      out += "\\\n  ";
      column = 2;
    }
  }
  return out;
}

std::string FormatValue(const RegValue& value) {
  std::string head = (value.name.empty() ? std::string("@") : Quote(value.name)) + "=";
  if (value.type == REG_SZ && IsPlainText(value.data))
    return head + Quote(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
  // Only exactly four bytes fit the dword form, assembled little-endian: 78 56 34 12 becomes
  // dword:12345678. Other sizes, like non-plain REG_SZ, fall through to hex(type), which keeps
  // length and type.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char digits[16];
    uint32_t n = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
                 uint32_t(value.data[3]) << 24;
    std::snprintf(digits, sizeof digits, "dword:%08x", n);
    return head + digits;
  }
  if (value.type == REG_BINARY) return HexData(head + "hex:", value.data);
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
  return HexData(head + prefix, value.data);
}

}  // namespace

bool IsValidKeyPath(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos) return false;
  return std::none_of(path.begin(), path.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

bool RegNamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

RegKeyEntry* RegDocument::FindKey(std::string_view path) {
  // A linear, first-match search; the pointer is into m_keys, so it lasts only until AddKey
  // appends and the vector may move.
  auto it = std::find_if(m_keys.begin(), m_keys.end(), [&](const RegKeyEntry& k) { return RegNamesEqual(k.path, path); });
  return it == m_keys.end() ? nullptr : &*it;
}

const RegKeyEntry* RegDocument::FindKey(std::string_view path) const {
  return const_cast<RegDocument*>(this)->FindKey(path);
}

bool RegDocument::FindKeyOrParent(std::string_view path, std::string* canonical) const {
  for (const RegKeyEntry& key : m_keys) {
    std::string_view k = key.path;
    // Matches the key or a key below it, never a sibling sharing the prefix: for path Software\QM,
    // Software\QM\Opts gives Software\QM, but Software\QMX is skipped. A path longer than k makes
    // the substr shorter, so the sizes differ.
    bool below = path.empty() || (k.size() > path.size() && k[path.size()] == '\\');
    if (RegNamesEqual(k.substr(0, path.size()), path) && (k.size() == path.size() || below)) {
      *canonical = std::string(k.substr(0, path.size()));
      return true;
    }
  }
  return false;
}

RegKeyEntry& RegDocument::AddKey(std::string_view path) {
  if (RegKeyEntry* key = FindKey(path)) return *key;
  // A new key keeps the spelling given here and goes last, so document order is the order of first
  // appearance.
  m_keys.push_back(RegKeyEntry{std::string(path), {}});
  return m_keys.back();
}

void RegDocument::Merge(const RegDocument& overlay) {
  for (const RegKeyEntry& from : overlay.m_keys) {
    RegKeyEntry& to = AddKey(from.path);
    for (const RegValue& value : from.values) {
      // An existing value is replaced whole, its name spelling included; new values are appended
      // after the key's own.
      if (RegValue* existing = FindValue(to, value.name))
        *existing = value;
      else
        to.values.push_back(value);
    }
  }
}

RegValue* FindValue(RegKeyEntry& key, std::string_view name) {
  auto it = std::find_if(key.values.begin(), key.values.end(),
                         [&](const RegValue& v) { return RegNamesEqual(v.name, name); });
  return it == key.values.end() ? nullptr : &*it;
}

const RegValue* FindValue(const RegKeyEntry& key, std::string_view name) {
  return FindValue(const_cast<RegKeyEntry&>(key), name);
}

std::string FormatRegText(const RegDocument& doc) {
  std::string out = std::string(kRegFileHeader) + "\n";
  for (const RegKeyEntry& key : doc.Keys()) {
    // The root key itself prints as the bare root, without a trailing backslash.
    out += "\n[" + doc.Root() + (key.path.empty() ? "" : "\\") + key.path + "]\n";
    for (const RegValue& value : key.values) out += FormatValue(value) + "\n";
  }
  return out;
}

}  // namespace qm::platform
