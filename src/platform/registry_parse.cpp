// Reading of the registry export text: strict, line by line, stopping at
// the first fault.
#include "platform/registry_format.h"

#include <algorithm>

#include "platform/registry.h"

namespace qm::platform {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Case-insensitive, so "DWORD:" and a root written in another case are accepted.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && RegNamesEqual(s.substr(0, prefix.size()), prefix);
}

// Walks the text line by line; every failure names the line it stopped on.
class Parser {
 public:
  Parser(std::string_view text, RegDocument* doc) : m_text(text), m_doc(doc) {
    // A UTF-8 byte order mark before the header is skipped.
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_text.remove_prefix(3);
  }

  bool Run(std::string* error) {
    std::string_view line;
    bool header = false;
    while (NextLine(&line)) {
      // Blank and ';' lines are skipped everywhere, before the header too. A text of only such
      // lines, or none at all, succeeds with no keys.
      if (IsBlank(line) || line[0] == ';') continue;
      if (!header) {
        // The header must match exactly, case included.
        if (line != kRegFileHeader) return Fail("expected \"" + std::string(kRegFileHeader) + "\"", error);
        header = true;
      } else if (line[0] == '[') {
        if (!ParseKey(line)) return Fail(m_why, error);
      } else if (!ParseValue(line)) {
        return Fail(m_why, error);
      }
    }
    return true;
  }

 private:
  bool NextLine(std::string_view* line) {
    // After a last line without a newline, m_pos passes the end by one, and this test stops the
    // walk. A text ending in a newline yields no extra empty line.
    if (m_pos >= m_text.size()) return false;
    size_t end = m_text.find('\n', m_pos);
    if (end == std::string_view::npos) end = m_text.size();
    *line = m_text.substr(m_pos, end - m_pos);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    m_pos = end + 1;
    ++m_line;
    return true;
  }

  static bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
  }

  bool Fail(const std::string& why, std::string* error) const {
    // m_line is the last line read, so a fault inside continued hex data names the continuation
    // line.
    if (error) *error = "line " + std::to_string(m_line) + ": " + why;
    return false;
  }

  // Stores the reason and returns false, so a step fails with return Why(...) and Run turns m_why
  // into the error.
  bool Why(const char* why) {
    m_why = why;
    return false;
  }

  bool ParseKey(std::string_view line) {
    // line[0] is '[' here, so "[" alone fails this test, and "[]" yields an empty path.
    if (line.back() != ']') return Why("a key line must end with ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    const std::string& root = m_doc->Root();
    // For root HKEY_CURRENT_USER\Software\QM, [HKEY_CURRENT_USER\Software\QM\Opts] leaves Opts,
    // but [HKEY_CURRENT_USER\Software\QMX] leaves X, which lacks the separating backslash and is
    // rejected.
    if (!StartsWith(path, root)) return Why("the key lies outside this file's root");
    path.remove_prefix(root.size());
    if (!path.empty()) {
      if (path[0] != '\\' || path.size() == 1) return Why("malformed key path");
      path.remove_prefix(1);
    }
    if (!IsValidKeyPath(path)) return Why("malformed key path");
    // A repeated section reopens the existing key, so its values merge with the earlier ones.
    m_key = &m_doc->AddKey(path);
    return true;
  }

  bool ParseValue(std::string_view line) {
    if (!m_key) return Why("a value before the first key");
    RegValue value;
    if (line[0] == '@') {
      line.remove_prefix(1);
    } else if (!ParseQuoted(&line, &value.name)) {
      return false;
    }
    if (line.empty() || line[0] != '=') return Why("expected '=' after the value name");
    line.remove_prefix(1);
    if (!ParseData(line, &value)) return false;
    // A repeated name replaces type and data but keeps the spelling first written.
    RegValue* existing = FindValue(*m_key, value.name);
    if (existing) {
      existing->type = value.type;
      existing->data = std::move(value.data);
    } else {
      m_key->values.push_back(std::move(value));
    }
    return true;
  }

  // A quoted text with \\ and \" escaped; `line` moves past the closing quote.
  bool ParseQuoted(std::string_view* line, std::string* out) {
    if (line->empty() || (*line)[0] != '"') return Why("expected '\"'");
    // Only the two escapes Quote writes are accepted; any other character after a backslash, or a
    // backslash ending the line, fails.
    for (size_t i = 1; i < line->size(); ++i) {
      char c = (*line)[i];
      if (c == '"') {
        line->remove_prefix(i + 1);
        return true;
      }
      if (c == '\\') {
        if (++i == line->size() || ((*line)[i] != '\\' && (*line)[i] != '"'))
          return Why("unknown escape in quoted text");
        c = (*line)[i];
      }
      out->push_back(c);
    }
    return Why("unterminated quoted text");
  }

  bool ParseData(std::string_view data, RegValue* value) {
    if (!data.empty() && data[0] == '"') {
      std::string text;
      if (!ParseQuoted(&data, &text)) return false;
      if (!data.empty()) return Why("text after the closing quote");
      value->type = REG_SZ;
      value->data.assign(text.begin(), text.end());
      // The terminating zero is what FormatValue requires to write this text quoted again.
      value->data.push_back(0);
      return true;
    }
    if (StartsWith(data, "dword:")) return ParseDword(data.substr(6), value);
    // An empty list after "hex:" or a hex(type) prefix gives empty data.
    if (StartsWith(data, "hex:")) {
      value->type = REG_BINARY;
      return ParseHexBytes(data.substr(4), &value->data);
    }
    if (StartsWith(data, "hex(")) {
      // The prefix "hex(" has no ')', so close is at least 4 and the type is the digits between,
      // as in hex(7):.
      size_t close = data.find("):");
      if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), &value->type))
        return Why("malformed hex(type) prefix");
      return ParseHexBytes(data.substr(close + 2), &value->data);
    }
    return Why("unknown value data");
  }

  bool ParseHexNumber(std::string_view digits, uint32_t* number) {
    // At most eight digits keep the shifts within 32 bits; ffffffff is the largest value.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n << 4 | uint32_t(d);
    }
    *number = n;
    return true;
  }

  bool ParseDword(std::string_view digits, RegValue* value) {
    uint32_t n;
    if (!ParseHexNumber(digits, &n)) return Why("a dword needs 1 to 8 hex digits");
    value->type = REG_DWORD;
    // Little-endian: dword:1 becomes 01 00 00 00.
    value->data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    return true;
  }

  // "xx,xx,...", where a trailing ",\" continues the list on the next line.
  bool ParseHexBytes(std::string_view list, std::vector<uint8_t>* out) {
    if (list.empty()) return true;
    for (;;) {
      int hi = list.size() >= 2 ? HexDigit(list[0]) : -1;
      int lo = list.size() >= 2 ? HexDigit(list[1]) : -1;
      // A trailing comma with nothing after it, or a lone final digit, fails here.
      if (hi < 0 || lo < 0) return Why("expected two hex digits");
      out->push_back(uint8_t(hi << 4 | lo));
      list.remove_prefix(2);
      if (list.empty()) return true;
      if (list[0] != ',') return Why("expected ',' between hex bytes");
      list.remove_prefix(1);
      // Continues only when a backslash is all that follows the comma. NextLine advances m_line,
      // and std::min covers an all-blank line, where find_first_not_of gives npos and the list
      // becomes empty.
      if (list == "\\") {
        if (!NextLine(&list)) return Why("data continues past the end of the file");
        list.remove_prefix(std::min(list.find_first_not_of(" \t"), list.size()));
      }
    }
  }

  std::string_view m_text;
  RegDocument* m_doc;
  // The key value lines go to; null until the first key line, and reset by each later one.
  RegKeyEntry* m_key = nullptr;
  size_t m_pos = 0;
  int m_line = 0;
  std::string m_why;
};

}  // namespace

bool ParseRegText(std::string_view text, RegDocument* doc, std::string* error) {
  return Parser(text, doc).Run(error);
}

}  // namespace qm::platform
