#pragma once
// The registry as text: an in-memory tree of keys and typed values under one
// root, and its reading and writing in the registry export format
// ("Windows Registry Editor Version 5.00"). Key paths and value names compare
// without regard to ASCII case and keep the case they were first written in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

struct RegValue {
  std::string name;  // empty for the key's default value ("@")
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct RegKeyEntry {
  std::string path;  // below the root, components joined by '\'; empty for the root
  std::vector<RegValue> values;
};

bool RegNamesEqual(std::string_view a, std::string_view b);
// Components joined by single backslashes, none empty, no control characters.
bool IsValidKeyPath(std::string_view path);

class RegDocument {
 public:
  explicit RegDocument(std::string root) : m_root(std::move(root)) {}

  const std::string& Root() const { return m_root; }
  const std::vector<RegKeyEntry>& Keys() const { return m_keys; }

  RegKeyEntry* FindKey(std::string_view path);
  const RegKeyEntry* FindKey(std::string_view path) const;
  // The key as written when it or a key below it exists; false otherwise.
  bool FindKeyOrParent(std::string_view path, std::string* canonical) const;
  // The key of that path, added at the end when missing.
  RegKeyEntry& AddKey(std::string_view path);
  // Copies every key and value of `overlay` over this document's.
  void Merge(const RegDocument& overlay);

 private:
  std::string m_root;
  std::vector<RegKeyEntry> m_keys;
};

RegValue* FindValue(RegKeyEntry& key, std::string_view name);
const RegValue* FindValue(const RegKeyEntry& key, std::string_view name);

// Reads export-format text whose keys all lie under doc->Root(). An empty
// text is an empty document. On failure returns false with "line N: reason"
// in `error`; `doc` then holds what was read before the fault.
bool ParseRegText(std::string_view text, RegDocument* doc, std::string* error);
std::string FormatRegText(const RegDocument& doc);

}  // namespace qm::platform
