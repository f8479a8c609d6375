// Outside text made safe to show: the escapes a name and a message get, what
// stays as it is, and that no two names show alike.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/printable_text.h"

namespace {

using qm::platform::EscapedLines;
using qm::platform::EscapedName;

struct Case {
  const char* what;
  std::string raw;
  std::string name;   // as EscapedName shows it
  std::string lines;  // as EscapedLines shows it
};

const Case kCases[] = {
    {"plain text", "report.txt", "report.txt", "report.txt"},
    {"terminal commands", "\x1b[2J\x1b]0;pwned\x07" "evil", "\\x1b[2J\\x1b]0;pwned\\x07evil",
     "\\x1b[2J\\x1b]0;pwned\\x07evil"},
    {"line feed", "a\nb", "a\\nb", "a\nb"},
    {"carriage return before a line feed", "a\r\nb", "a\\r\\nb", "a\r\nb"},
    {"lone carriage return", "a\rb", "a\\rb", "a\\rb"},
    {"tab, zero byte and DEL", std::string("a\tb\0c\x7f", 6), "a\\tb\\x00c\\x7f", "a\\tb\\x00c\\x7f"},
    {"valid UTF-8 in several scripts", "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91",
     "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91",
     "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91"},
    {"raw C1 bytes", "a\x9b" "2Jb\x85", "a\\x9b2Jb\\x85", "a\\x9b2Jb\\x85"},
    {"C1 controls written as UTF-8", "a\xc2\x9b" "2J\xc2\xa0", "a\\u009b2J\xc2\xa0", "a\\u009b2J\xc2\xa0"},
    {"invalid UTF-8", "\xc3(\xe2\x82\xf0\x9f\x94\xc0\xaf\xed\xa0\x80\xf5\x80\x80\x80",
     "\\xc3(\\xe2\\x82\\xf0\\x9f\\x94\\xc0\\xaf\\xed\\xa0\\x80\\xf5\\x80\\x80\\x80",
     "\\xc3(\\xe2\\x82\\xf0\\x9f\\x94\\xc0\\xaf\\xed\\xa0\\x80\\xf5\\x80\\x80\\x80"},
    {"backslashes that cannot be read as escapes", "C:\\dir\\Files\\", "C:\\dir\\Files\\", "C:\\dir\\Files\\"},
    {"backslashes that could", "a\\x1b\\n\\\\", "a\\\\x1b\\\\n\\\\\\", "a\\x1b\\n\\\\"},
    {"backslash before an escaped byte", "a\\\x1b", "a\\\\\\x1b", "a\\\\x1b"},
};

TEST(PrintableText, EscapesEveryControlAndKeepsValidText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapedName(c.raw), c.name);
    EXPECT_EQ(EscapedLines(c.raw), c.lines);
  }
}

// Shown names never hold a control byte, and the table's names, which look
// alike once escaped carelessly, stay apart.
TEST(PrintableText, NamesShowApartAndWithoutControls) {
  std::set<std::string> shown;
  const std::string names[] = {"a\x1b", "a\\x1b", "a\\\x1b", "a\\\\x1b", "a\n", "a\\n", "a\\", "a\\\\",
                               "a\xc2\x9b", "a\\u009b", "a\x9b", "a\\x9b"};
  for (const std::string& name : names) {
    const std::string escaped = EscapedName(name);
    for (unsigned char c : escaped) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << escaped;
    EXPECT_TRUE(shown.insert(escaped).second) << name << " shows as another name: " << escaped;
  }
}

}  // namespace
