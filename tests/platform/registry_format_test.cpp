// The registry export text: what is written reads back unchanged, the forms
// other writers produce are understood, and anything else is refused with
// the line it stopped on.
#include <gtest/gtest.h>

#include <random>

#include "platform/registry.h"
#include "platform/registry_format.h"

using namespace qm::platform;

namespace {

// Bytes gives raw characters with no terminator, like string data missing its zero. Text adds the
// zero that ordinary string data carries.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> Text(std::string_view text) {
  auto bytes = Bytes(text);
  bytes.push_back(0);
  return bytes;
}

// Every written text starts with this line. The malformed bodies are appended to it, so their line
// numbers start at 2.
constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n";

TEST(RegistryFormat, EveryKindOfValueReadsBackUnchanged) {
  // uint8_t(i * 7) wraps modulo 256; for example, i = 40 gives 280, stored as 24.
  std::vector<uint8_t> longBinary(100);
  for (size_t i = 0; i < longBinary.size(); ++i) longBinary[i] = uint8_t(i * 7);
  // The values are chosen to need escaping or a fallback form: quotes and backslashes in names and
  // data, the empty default name, a newline, invalid UTF-8, string data without its zero, empty
  // binary, and binary long enough to wrap.
  const RegKeyEntry key{"Software\\Tallowin Works\\Encryption", {
      {"PATH", REG_SZ, Text("C:\\dir\\\"quoted\"")},
      {"a \"quoted\\name\"", REG_SZ, Text("x")},
      {"", REG_SZ, Text("default value")},
      {"UTF8", REG_SZ, Text("Dokument\xc3\xa9")},
      {"TWO LINES", REG_SZ, Text("one\ntwo")},
      {"BAD UTF8", REG_SZ, Text("\xc3(")},
      {"NO ZERO", REG_SZ, Bytes("abc")},
      {"EMPTY TEXT", REG_SZ, Text("")},
      {"COUNT", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"BYTE", REG_BINARY, {0x03}},
      {"NOTHING", REG_BINARY, {}},
      {"LONG", REG_BINARY, longBinary},
  }};
  RegDocument doc("HKEY_CURRENT_USER");
  doc.AddKey(key.path).values = key.values;
  // An empty path is a key at the root itself, written after the first key.
  doc.AddKey("").values.push_back({"AT ROOT", REG_DWORD, {1, 0, 0, 0}});

  const std::string text = FormatRegText(doc);
  RegDocument back("HKEY_CURRENT_USER");
  std::string error;
  ASSERT_TRUE(ParseRegText(text, &back, &error)) << error << "\n" << text;
  ASSERT_EQ(back.Keys().size(), 2u);
  const RegKeyEntry& read = back.Keys()[0];
  EXPECT_EQ(read.path, key.path);
  ASSERT_EQ(read.values.size(), key.values.size());
  for (size_t i = 0; i < key.values.size(); ++i) {
    SCOPED_TRACE(key.values[i].name);
    EXPECT_EQ(read.values[i].name, key.values[i].name);
    EXPECT_EQ(read.values[i].type, key.values[i].type);
    EXPECT_EQ(read.values[i].data, key.values[i].data);
  }
  EXPECT_EQ(back.Keys()[1].values.at(0).name, "AT ROOT");
  // Formatting the parsed document reproduces the same text, so writing and reading form a fixed
  // point.
  EXPECT_EQ(FormatRegText(back), text);
}

TEST(RegistryFormat, WritesTheExportFormsOfEachType) {
  RegDocument doc("HKEY_CURRENT_USER");
  doc.AddKey("Software\\Tallowin Works\\Encryption").values = {
      {"PATH", REG_SZ, Text("C:\\a\"b")},
      {"", REG_SZ, Text("d")},
      {"WIPE ITERATIONS", REG_DWORD, {3, 0, 0, 0}},
      {"MODE", REG_BINARY, {0x03}},
      {"RAW", REG_SZ, Bytes("a\n")},
  };
  // A dword prints its little-endian bytes as eight hex digits, so {3,0,0,0} becomes 00000003.
  // String data without its zero falls back to hex(1) with its raw bytes.
  EXPECT_EQ(FormatRegText(doc), std::string(kHeader) +
                                    "\n[HKEY_CURRENT_USER\\Software\\Tallowin Works\\Encryption]\n"
                                    "\"PATH\"=\"C:\\\\a\\\"b\"\n"
                                    "@=\"d\"\n"
                                    "\"WIPE ITERATIONS\"=dword:00000003\n"
                                    "\"MODE\"=hex:03\n"
                                    "\"RAW\"=hex(1):61,0a\n");
}

// Sixty bytes at three characters each ("ab,") run to 180 characters, so the value must wrap. Each
// break ends a line with ",\" and the next line is indented by two spaces.
TEST(RegistryFormat, LongBinaryDataWrapsWithContinuationLines) {
  RegDocument doc("HKEY_CURRENT_USER");
  doc.AddKey("K").values = {{"BLOB", REG_BINARY, std::vector<uint8_t>(60, 0xab)}};
  const std::string text = FormatRegText(doc);
  EXPECT_NE(text.find(",\\\n  ab,"), std::string::npos) << text;
  // end - start is the length of one line without its newline.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u);
}

// The text uses a byte-order mark, CRLF line ends, a comment, lowercase root and key names, a
// short dword, a continuation line with other indentation, and a numbered hex type. Sections
// naming the same key without regard to case merge into one key. Value names also match without
// case, keeping the first spelling and the last data.
TEST(RegistryFormat, ReadsWhatOtherWritersProduce) {
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[hkey_current_user\\Software\\Tallowin Works]\r\n"
      "\"Short\"=dword:3\r\n"
      "\"Wrapped\"=hex:01,02,\\\r\n"
      "    03\r\n"
      "\"Other\"=hex(7):41,00\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\tallowin works]\r\n"
      "\"short\"=dword:00000004\r\n";
  RegDocument doc("HKEY_CURRENT_USER");
  std::string error;
  ASSERT_TRUE(ParseRegText(text, &doc, &error)) << error;
  ASSERT_EQ(doc.Keys().size(), 1u);  // the second section is the same key
  const RegKeyEntry& key = doc.Keys()[0];
  EXPECT_EQ(key.path, "Software\\Tallowin Works");
  ASSERT_EQ(key.values.size(), 3u);
  EXPECT_EQ(key.values[0].name, "Short");  // first spelling kept, last data wins
  EXPECT_EQ(key.values[0].data, (std::vector<uint8_t>{4, 0, 0, 0}));
  EXPECT_EQ(key.values[1].data, (std::vector<uint8_t>{1, 2, 3}));
  // hex(n) keeps n as the value's type, here 7.
  EXPECT_EQ(key.values[2].type, 7u);
}

// Input without even a header is accepted as an empty document, whereas a wrong header is refused.
TEST(RegistryFormat, EmptyTextIsAnEmptyDocument) {
  RegDocument doc("HKEY_CURRENT_USER");
  std::string error;
  EXPECT_TRUE(ParseRegText("", &doc, &error));
  EXPECT_TRUE(doc.Keys().empty());
}

struct BadText {
  const char* what;
  std::string body;  // after the header line
  int line;
};

TEST(RegistryFormat, RefusesMalformedTextNamingTheLine) {
  const BadText cases[] = {
      {"value before any key", "\"A\"=dword:1\n", 2},
      {"key of another root", "[HKEY_LOCAL_MACHINE\\X]\n", 2},
      {"root name run on", "[HKEY_CURRENT_USERX]\n", 2},
      {"empty key component", "[HKEY_CURRENT_USER\\A\\\\B]\n", 2},
      {"deletion entry", "[-HKEY_CURRENT_USER\\A]\n", 2},
      {"unclosed key", "[HKEY_CURRENT_USER\\A\n", 2},
      {"unknown escape", "[HKEY_CURRENT_USER\\A]\n\"A\"=\"x\\n\"\n", 3},
      {"unterminated text", "[HKEY_CURRENT_USER\\A]\n\"A\"=\"x\n", 3},
      {"text after the quote", "[HKEY_CURRENT_USER\\A]\n\"A\"=\"x\" y\n", 3},
      {"no equals sign", "[HKEY_CURRENT_USER\\A]\n\"A\" dword:1\n", 3},
      {"value deletion", "[HKEY_CURRENT_USER\\A]\n\"A\"=-\n", 3},
      {"dword too long", "[HKEY_CURRENT_USER\\A]\n\"A\"=dword:123456789\n", 3},
      {"dword not hex", "[HKEY_CURRENT_USER\\A]\n\"A\"=dword:xyz\n", 3},
      {"odd hex digit", "[HKEY_CURRENT_USER\\A]\n\"A\"=hex:0\n", 3},
      {"trailing comma", "[HKEY_CURRENT_USER\\A]\n\"A\"=hex:01,\n", 3},
      {"continuation at the end", "[HKEY_CURRENT_USER\\A]\n\"A\"=hex:01,\\\n", 3},
      {"bad continuation line", "[HKEY_CURRENT_USER\\A]\n\"A\"=hex:01,\\\n  zz\n", 4},
      {"bad hex type", "[HKEY_CURRENT_USER\\A]\n\"A\"=hex(q):01\n", 3},
      {"unknown data", "[HKEY_CURRENT_USER\\A]\n\"A\"=qword:01\n", 3},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.what);
    RegDocument doc("HKEY_CURRENT_USER");
    std::string error;
    EXPECT_FALSE(ParseRegText(kHeader + c.body, &doc, &error));
    // rfind(prefix, 0) == 0 tests that the message starts with "line N: ". A continuation left
    // open at the end of input is reported on the line it started, while a bad continuation line
    // is reported on its own line.
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
  }
  RegDocument doc("HKEY_CURRENT_USER");
  std::string error;
  EXPECT_FALSE(ParseRegText("REGEDIT4\n", &doc, &error));
  EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
}

TEST(RegistryFormat, KeysAndValuesMatchWithoutCase) {
  RegDocument doc("HKEY_CURRENT_USER");
  doc.AddKey("Software\\Tallowin Works\\Encryption").values.push_back({"Mode", REG_BINARY, {3}});
  // FindKey matches without regard to case, and AddKey given another spelling returns the existing
  // entry rather than adding a second one.
  RegKeyEntry* key = doc.FindKey("SOFTWARE\\tallowin works\\encryption");
  ASSERT_NE(key, nullptr);
  EXPECT_NE(FindValue(*key, "MODE"), nullptr);
  EXPECT_EQ(&doc.AddKey("software\\TALLOWIN WORKS\\Encryption"), key);

  std::string canonical;
  // FindKeyOrParent accepts an ancestor of a stored key and reports the stored spelling. A path
  // that ends partway through a component is not a parent.
  EXPECT_TRUE(doc.FindKeyOrParent("SOFTWARE\\TALLOWIN WORKS", &canonical));
  EXPECT_EQ(canonical, "Software\\Tallowin Works");
  EXPECT_FALSE(doc.FindKeyOrParent("Software\\Tallowin", &canonical));  // a prefix, not a parent
}

// Random damage to a valid file: the parser must stop cleanly, and whatever
// it does accept must write out to text that reads back the same.
TEST(RegistryFormat, DamagedTextIsRefusedOrReadConsistently) {
  RegDocument doc("HKEY_CURRENT_USER");
  doc.AddKey("Software\\Tallowin Works\\Encryption").values = {
      {"PATH", REG_SZ, Text("C:\\a\"b")},
      {"MODE", REG_BINARY, {3}},
      {"COUNT", REG_DWORD, {1, 2, 3, 4}},
      {"LONG", REG_BINARY, std::vector<uint8_t>(40, 0x5a)},
      {"RAW", REG_SZ, Bytes("x\n")},
  };
  const std::string original = FormatRegText(doc);
  // The damage characters are the format's own syntax plus a few control and high bytes, so edits
  // land on parsing decisions.
  const char alphabet[] = "\"\\[]=@,:;\n\r\x01\xff" "0aZ hex(dword";
  // The fixed seed makes the 3000 rounds the same on every run, so any failure reproduces.
  std::mt19937 random(20240611);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    // Each round makes 1 to 4 edits. Each edit inserts, deletes or replaces one byte, and a
    // position equal to the size can only append.
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        // sizeof alphabet - 1 leaves out the array's terminating zero.
        case 0: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
      }
    }
    RegDocument damaged("HKEY_CURRENT_USER");
    std::string error;
    if (!ParseRegText(text, &damaged, &error)) {
      // Even a refusal of damaged text must name a line.
      EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
      continue;
    }
    ++accepted;
    // Accepted text need not match the original; it only has to be stable, with its written form
    // parsing again to the same text.
    const std::string written = FormatRegText(damaged);
    RegDocument again("HKEY_CURRENT_USER");
    ASSERT_TRUE(ParseRegText(written, &again, &error)) << error << "\n" << written;
    ASSERT_EQ(FormatRegText(again), written);
  }
  // At least one damaged text must parse, so the consistency branch actually runs.
  EXPECT_GT(accepted, 0);
}

}  // namespace
