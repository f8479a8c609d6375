// `qm keypair generate` and `qm keyring ...` run as a user would run them,
// in a private profile whose key rings lie in its documents folder.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

using qmtest::RunQm;

namespace {

// Upper-case hex in the 8-4-4-4-12 pattern inside braces, the form in which qm prints a key ID.
const std::regex kGuid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");

class KeyringCli : public qmtest::ProfileTest {
 protected:
  // Generates a pair and returns its key ID.
  std::string Generate(const std::string& name, const std::string& email) {
    // The passphrase file is named after the email, so each pair gets its own file in the test
    // folder.
    const std::string pass = m_dir.Write("pass-" + email, "pass phrase\n");
    const auto result = RunQm({"keypair", "generate", "--name", name, "--email", email, "--passphrase-file", pass});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::smatch match;
    EXPECT_TRUE(std::regex_search(result.out, match, kGuid)) << result.out;
    // The guard matters because an unmatched search holds no group to read; the EXPECTs above have
    // already recorded the failure, and callers go on with an empty ID.
    return match.empty() ? std::string() : match.str();
  }
  // The private ring lies in the profile's documents folder, under m_home from ProfileTest.
  std::string PrivateRing() const { return m_home.File("Documents/QMKeys/privkeys.qsk"); }

  qmtest::TempDir m_dir;
};

TEST_F(KeyringCli, GeneratedPairIsListedInBothRings) {
  const std::string id = Generate("Ann Example", "ann@example.org");
  const auto list = RunQm({"keyring", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::smatch match;
  // The ID's closing brace is swapped for an escaped one and a backslash goes before its opening
  // brace, so "{AB…}" becomes "\{AB…\}"; hex digits and dashes need no escaping. Then come the UTC
  // creation time, 2048 bits, the user ID, and a line of 16 four-digit hex groups, captured whole.
  ASSERT_TRUE(std::regex_match(list.out, match, std::regex(
      "\\" + id.substr(0, id.size() - 1) + "\\}  \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ  2048  Ann Example <ann@example.org>\n"
      "    fingerprint ((?:[0-9A-F]{4} ){15}[0-9A-F]{4})\n")))
      << list.out;
  // Group 1 is the spaced fingerprint, compared below with the private listing and typed back as a
  // key name.
  const std::string fingerprint = match.str(1);
  const auto priv = RunQm({"keyring", "list", "--private", "--json"});
  ASSERT_EQ(priv.exitCode, 0) << priv.err;
  const nlohmann::json keys = nlohmann::json::parse(priv.out);
  // Generate made one pair, so the private ring holds exactly one key.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]["id"], id);
  EXPECT_EQ(keys[0]["bits"], 2048);
  EXPECT_EQ(keys[0]["fingerprint"], fingerprint) << "a private key shows its public half's fingerprint";

  // A fingerprint names the key wherever a key ID does (--to included),
  // whole only, with or without its spaces, in any case.
  std::string bare = fingerprint;
  // From "AB12 CD34 …" this gives "ab12cd34…", with no spaces and in lower case, which must name
  // the same key as the spaced form.
  std::erase(bare, ' ');
  std::transform(bare.begin(), bare.end(), bare.begin(), ::tolower);
  const std::string armor = RunQm({"keyring", "export", id}).out;
  for (const std::string& typed : {fingerprint, bare}) EXPECT_EQ(RunQm({"keyring", "export", typed}).out, armor);
  std::string other = bare;
  // Changing only the first digit keeps the length but names no key, so a fingerprint must match
  // whole; the error quotes it as typed.
  other[0] = other[0] == 'a' ? 'b' : 'a';
  const auto wrong = RunQm({"keyring", "export", other});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "qm: error: no key has the fingerprint \"" + other + "\"\n");
  struct stat status {};
  ASSERT_EQ(::stat(PrivateRing().c_str(), &status), 0);
  // 077 masks all group and others bits, which must be clear.
  EXPECT_EQ(status.st_mode & 077, 0u) << "the private key ring is the owner's alone";
}

TEST_F(KeyringCli, ExportDeleteAndImportAgain) {
  const std::string id = Generate("Bo", "bo@example.org");
  Generate("Cy", "cy@example.org");
  const std::string armor = m_dir.File("bo.asc");
  // Six hex digits after the brace are a prefix of Bo's key ID; the export by email below must
  // give the same text, so the prefix picked Bo's key and not Cy's.
  const auto exported = RunQm({"keyring", "export", id.substr(1, 6), "-o", armor});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const std::string text = qmtest::ReadFile(armor);
  // rfind at position 0 tests that the armor starts with the header line.
  EXPECT_EQ(text.rfind("-----BEGIN QUILLMARK PUBLIC KEY-----\n", 0), 0u);
  EXPECT_EQ(RunQm({"keyring", "export", "bo@example.org"}).out, text);

  // The email matches regardless of case: BO@ finds bo@.
  const auto deleted = RunQm({"keyring", "delete", "BO@example.org"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(RunQm({"keyring", "list"}).out.find("Bo <"), std::string::npos);

  // The same armor twice in one file: the first copy is imported and the second counted as already
  // present.
  const auto imported = RunQm({"keyring", "import", m_dir.Write("two.txt", text + "\n" + text)});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_TRUE(imported.out.ends_with("Imported 1 key(s), skipped 1 already present\n")) << imported.out;
  EXPECT_NE(imported.out.find(id + "  "), std::string::npos) << imported.out;
  EXPECT_NE(imported.out.find("    fingerprint "), std::string::npos) << imported.out;
  EXPECT_NE(RunQm({"keyring", "list"}).out.find(id + "  "), std::string::npos);
}

// A cleared key ring path is said plainly and stays cleared: no ring is
// made in the documents folder behind the user's back.
TEST_F(KeyringCli, AClearedRingPathIsReportedAndLeftCleared) {
  // An empty value clears the public key ring path.
  ASSERT_EQ(RunQm({"config", "set", "PUBLIC KEYS FILE", ""}).exitCode, 0);
  const std::string message =
      "qm: error: Public keys file is not specified. You should specify public keys fileon the \"Paths\" page in "
      "the \"Preferences\" dialog box.\n";
  // Listing, deleting and importing all stop at the cleared path with the same message; the import
  // gives it rather than an error about its empty input file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"keyring", "list"}, {"keyring", "delete", "abc"},
        {"keyring", "import", m_dir.Write("none.asc", "")}}) {
    SCOPED_TRACE(args[1]);
    const auto run = RunQm(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, message);
  }
  EXPECT_EQ(RunQm({"config", "get", "PUBLIC KEYS FILE"}).out, "\n");
  // The setting reads back as an empty line, and no default ring appears in the documents folder.
  EXPECT_FALSE(std::filesystem::exists(m_home.File("Documents/QMKeys/pubkeys.qpk")));
}

TEST_F(KeyringCli, UnknownOrAmbiguousKeysAreErrors) {
  Generate("Di", "di@example.org");
  const auto unknown = RunQm({"keyring", "export", "nobody@example.org"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "qm: error: no key matches \"nobody@example.org\"\n");
  // A second pair with the same email makes that email name two keys, so delete refuses and gives
  // the count.
  Generate("Di again", "di@example.org");
  const auto ambiguous = RunQm({"keyring", "delete", "di@example.org"});
  EXPECT_EQ(ambiguous.exitCode, 1);
  EXPECT_NE(ambiguous.err.find("matches 2 keys"), std::string::npos) << ambiguous.err;
}

TEST_F(KeyringCli, DeletingThePrivateKeyLeavesThePublicOne) {
  const std::string id = Generate("Ed", "ed@example.org");
  // --force skips the confirmation; only the private key goes, and the public one stays listed.
  const auto deleted = RunQm({"keyring", "delete", id, "--private", "--force"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(RunQm({"keyring", "list", "--private"}).out, "");
  EXPECT_NE(RunQm({"keyring", "list"}).out.find(id), std::string::npos);
}

// A private key cannot be made again: its removal takes a yes at the
// terminal or --force.
TEST_F(KeyringCli, DeletingAPrivateKeyIsConfirmed) {
  const std::string id = Generate("Flo", "flo@example.org");
  const struct {
    const char* name;
    bool terminal;
    const char* typed;
    bool force;
    int exitCode;
  } cases[] = {
      {"no terminal", false, "", false, 1},
      {"terminal, no", true, "n\n", false, 1},
      {"terminal, yes", true, "y\n", false, 0},
  };
  // The cases run in order on one key: both refusals must leave it, and once the yes removes it
  // the loop stops, as no later case would have a key to delete.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args{"keyring", "delete", id, "--private"};
    const auto run = c.terminal ? qmtest::RunQmOnTerminal(args, c.typed) : RunQm(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // The key stays exactly when the delete failed.
    const bool kept = RunQm({"keyring", "list", "--private"}).out.find(id) != std::string::npos;
    EXPECT_EQ(kept, c.exitCode != 0);
    if (c.exitCode == 0) break;
  }
}

TEST_F(KeyringCli, APrivateKeyBackupRestoresTheStoredKey) {
  const std::string id = Generate("Gus", "gus@example.org");
  // The ring holds only Gus's key, so its bytes can be compared whole after the delete and restore
  // below.
  const std::string ring = qmtest::ReadFile(PrivateRing());
  const std::string backup = m_dir.File("gus.qsk");
  const auto exported = RunQm({"keyring", "export", "gus@example.org", "--private", "-o", backup});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  struct stat status {};
  ASSERT_EQ(::stat(backup.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u) << "a private key backup is the owner's alone";
  // Without --force an existing backup is not replaced, and the command fails with exit 1.
  EXPECT_EQ(RunQm({"keyring", "export", id, "--private", "-o", backup}).exitCode, 1) << "an existing backup stays";
  // Replacing one puts the new backup in its place, still the owner's alone.
  const std::string first = qmtest::ReadFile(backup);
  // New content in the backup shows that the forced export writes a fresh copy, which must equal
  // the first export again.
  m_dir.Write("gus.qsk", "an older backup");
  ASSERT_EQ(RunQm({"keyring", "export", id, "--private", "-o", backup, "--force"}).exitCode, 0);
  EXPECT_EQ(qmtest::ReadFile(backup), first);
  ASSERT_EQ(::stat(backup.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u);

  ASSERT_EQ(RunQm({"keyring", "delete", id, "--private", "--force"}).exitCode, 0);
  const auto imported = RunQm({"keyring", "import", "--private", backup});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported 1 private key(s), skipped 0 already present\n");
  // Restoring into the emptied ring yields the same bytes as before, so the record passes
  // unchanged through backup and import.
  EXPECT_EQ(qmtest::ReadFile(PrivateRing()), ring) << "the record comes back as it was stored";
  // A second import finds the key present and adds nothing.
  EXPECT_EQ(RunQm({"keyring", "import", "--private", backup}).out,
            "Imported 0 private key(s), skipped 1 already present\n");
  // An empty backup file is an error, not an import of zero keys.
  EXPECT_EQ(RunQm({"keyring", "import", "--private", m_dir.Write("empty.qsk", "")}).exitCode, 1);
}

TEST_F(KeyringCli, MailWithoutMailProgramOrMailboxFailsClearly) {
  const std::string id = Generate("Fay", "fay@example.org");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // With PATH holding only the test folder no mail program can be found; PATH is put back straight
  // after the run.
  setenv("PATH", m_dir.Str().c_str(), 1);
  const auto sent = RunQm({"keyring", "send", id});
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(sent.exitCode, 1);
  EXPECT_EQ(sent.err.rfind("qm: error: Unable to load mail system support.", 0), 0u) << sent.err;

  // MAIL names a file that does not exist, so there is no mailbox to read.
  setenv("MAIL", m_dir.File("none").c_str(), 1);
  const auto read = RunQm({"keyring", "read-mail"});
  EXPECT_EQ(read.exitCode, 1);
  EXPECT_NE(read.err.find("No local mailbox"), std::string::npos) << read.err;

  const std::string armor = RunQm({"keyring", "export", id}).out;
  // Deleting the key first lets the mailbox import count 1 imported and 0 skipped.
  ASSERT_EQ(RunQm({"keyring", "delete", id}).exitCode, 0);
  // The mailbox holds one message in mbox form: a From line, a header, a blank line, then the
  // armor as its body.
  setenv("MAIL", m_dir.Write("mbox", "From a@b Sat Dec 12 10:00:00 2026\nSubject: key\n\n" + armor + "\n").c_str(), 1);
  const auto imported = RunQm({"keyring", "read-mail", "--import"});
  // MAIL is cleared again so later tests see no mailbox.
  unsetenv("MAIL");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_NE(imported.out.find("Imported 1 key(s), skipped 0 already present"), std::string::npos) << imported.out;
}

TEST_F(KeyringCli, PassphraseOptionsExcludeEachOther) {
  const auto both = RunQm({"keypair", "generate", "--name", "G", "--email", "g@example.org", "--passphrase-file",
                           m_dir.Write("p", "x"), "--passphrase-fd", "0"});
  // Giving both passphrase sources is a usage error, exit 2.
  EXPECT_EQ(both.exitCode, 2);
}

}  // namespace

namespace {

// Every command reads a passphrase file the same way: the first line, and a
// zero byte (which would quietly cut the passphrase short) is refused.
TEST_F(KeyringCli, EveryCommandReadsAPassphraseFileTheSameWay) {
  // The length 12 keeps the zero byte; built from the literal alone the string would stop at it
  // and hold only "pass".
  const std::string zero = m_dir.Write("zero", std::string("pass\0phrase\n", 12));
  const std::string input = m_dir.Write("input", "text");
  const std::vector<std::vector<std::string>> commands = {
      {"keypair", "generate", "--name", "Z", "--email", "z@example.org", "--passphrase-file", zero},
      {"encrypt", input, "-o", m_dir.File("input.qmp"), "--passphrase-file", zero},
  };
  for (const auto& command : commands) {
    const auto result = RunQm(command);
    EXPECT_EQ(result.exitCode, 1) << command[0];
    EXPECT_EQ(result.err, "qm: error: the passphrase from " + zero + " holds a zero byte\n") << command[0];
  }
  // The refused encrypt leaves no output file.
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("input.qmp")));

  // The key pair's passphrase is the first line: a later line is no part of it.
  const std::string twoLines = m_dir.Write("two", "first line\nsecond line\n");
  // The pair's passphrase file has two lines, of which only the first should count.
  const auto made = RunQm({"keypair", "generate", "--name", "T", "--email", "t@example.org", "--passphrase-file",
                           twoLines});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(made.out, match, kGuid)) << made.out;
  const std::string source = m_dir.Write("secret.txt", "contents");
  const std::string archive = m_dir.File("secret.qma");
  ASSERT_EQ(RunQm({"pk-archive", "create", "--to", match.str(), "-o", archive, source}).exitCode, 0);
  const std::string firstLine = m_dir.Write("first", "first line\n");
  // Opening the archive with a file holding only the first line succeeds, which shows the second
  // line took no part in the passphrase.
  const auto opened = RunQm({"pk-archive", "decrypt", archive, "--passphrase-file", firstLine, "--key-out",
                             m_dir.File("k.qmk"), "--archive-out", m_dir.File("plain.qma")});
  EXPECT_EQ(opened.exitCode, 0) << opened.err;
}

}  // namespace

namespace {

// A new secret must not be empty: an empty passphrase file, or one whose
// first line is bare, is refused in the passphrase dialog's words and
// nothing is made.
TEST_F(KeyringCli, AnEmptyNewPassphraseIsRefused) {
  const std::string input = m_dir.Write("input", "text");
  // Three files whose first line is empty: no bytes, a bare LF, and CR LF, so a trailing CR is
  // dropped before the emptiness check.
  for (const std::string& pass : {m_dir.Write("empty", ""), m_dir.Write("newline", "\n"), m_dir.Write("crlf", "\r\n")}) {
    const std::vector<std::vector<std::string>> commands = {
        {"keypair", "generate", "--name", "E", "--email", "e@example.org", "--passphrase-file", pass},
        {"encrypt", input, "-o", m_dir.File("input.qmp"), "--passphrase-file", pass},
        {"encrypt", input, "--archive", "-o", m_dir.File("input.qma"), "--passphrase-file", pass},
        {"archive", "add", m_dir.File("new.qma"), input, "--passphrase-file", pass},
    };
    for (const auto& command : commands) {
      const auto result = RunQm(command);
      SCOPED_TRACE(command[0] + " " + command[1] + " with " + pass);
      EXPECT_EQ(result.exitCode, 1);
      // ends_with allows earlier lines on standard error; the last one must be the refusal.
      EXPECT_TRUE(result.err.ends_with("qm: error: Enter password.\n")) << result.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("input.qmp")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("input.qma")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("new.qma")));
  // Passes when the private ring is missing or empty, so no key was stored.
  EXPECT_FALSE(std::filesystem::exists(PrivateRing()) && !qmtest::ReadFile(PrivateRing()).empty());
}

}  // namespace

namespace {

// Puts `bytes` in place of the file's contents; the file keeps its mode.
void Overwrite(const std::string& path, const std::string& bytes) {
  // Truncating in place keeps the file and so its permission bits; the flush check catches a
  // failed write.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  ASSERT_TRUE(file.flush()) << path;
}

// Where each record of a key ring starts, by its length prefixes.
std::vector<size_t> RecordOffsets(const std::string& ring) {
  std::vector<size_t> offsets;
  // Each record is a 4-byte little-endian length then that many bytes: prefix bytes 10 01 00 00
  // give 272, so the next record starts at at + 276. Fewer than 4 bytes left ends the walk; a
  // record running past the end still gets its offset.
  for (size_t at = 0; at + 4 <= ring.size();) {
    offsets.push_back(at);
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(ring[at + i])); };
    at += 4 + (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
  return offsets;
}

// Makes one Base64 character of the text between `from` and `to` a byte
// outside the alphabet, half-way between them (inside the key bytes, which
// fill most of a record).
std::string FlipBetween(std::string text, size_t from, size_t to) {
  // For from 100 and to 300 the middle is 200; newlines are stepped over so a text character is
  // hit, and XOR with 0x80 sets the high bit, which no Base64 character has.
  size_t middle = from + (to - from) / 2;
  while (text[middle] == '\n') ++middle;
  text[middle] = char(text[middle] ^ 0x80);
  return text;
}

// A damaged record costs that record (or, when its length cannot be
// trusted, the ones after it too) and nothing more: the other keys are
// listed, the damage is named with its place, and nothing is added to the
// damaged ring, which stays byte for byte as it was.
TEST_F(KeyringCli, ADamagedRingShowsItsIntactKeysAndTakesNoNewOnes) {
  // Three pairs give each ring exactly three records, which the offsets and cases below rely on.
  const std::vector<std::string> ids = {Generate("Ka", "ka@example.org"), Generate("Kb", "kb@example.org"),
                                        Generate("Kc", "kc@example.org")};
  const std::string armor = m_dir.File("ka.asc");
  ASSERT_EQ(RunQm({"keyring", "export", ids[0], "-o", armor}).exitCode, 0);
  const std::string backup = m_dir.File("ka.qsk");
  ASSERT_EQ(RunQm({"keyring", "export", ids[0], "--private", "-o", backup}).exitCode, 0);
  const std::string publicPath = m_home.File("Documents/QMKeys/pubkeys.qpk");
  const std::string pass = m_dir.Write("pass", "pass phrase\n");

  // Each ring is damaged in turn while the other stays intact; restoring it at the end lets the
  // private pass start from a whole public ring, which keypair generate also writes to.
  for (const bool isPrivate : {false, true}) {
    const std::string path = isPrivate ? PrivateRing() : publicPath;
    const std::string otherPath = isPrivate ? publicPath : PrivateRing();
    const std::string pristine = qmtest::ReadFile(path);
    const std::string other = qmtest::ReadFile(otherPath);
    const std::vector<size_t> at = RecordOffsets(pristine);
    ASSERT_EQ(at.size(), 3u);
    std::string longLength = pristine;
    // at[1] + 3 is the top byte of record 2's little-endian length; 0x7f there makes it over 2
    // billion bytes, past the file end, so record 2 and the one after it are lost.
    longLength[at[1] + 3] = 0x7f;
    // The flipped byte leaves every length intact, so only record 2 is lost; cutting 100 bytes
    // makes record 3 run short; the long length loses records 2 and 3. damaged is 0-based, named
    // 1-based in messages.
    const struct {
      const char* name;
      std::string ring;
      std::vector<bool> listed;
      size_t damaged;  // the record the warning names
      const char* says;
    } cases[] = {
        {"flipped key byte", FlipBetween(pristine, at[1] + 4, at[2]), {true, false, true}, 1,
         "does not decode (BER decode error); it was skipped"},
        {"cut tail", pristine.substr(0, pristine.size() - 100), {true, true, false}, 2,
         "runs past the end of the file"},
        {"damaged length", longLength, {true, false, false}, 1,
         "; it and any records after it cannot be read"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (isPrivate ? " in the private ring" : " in the public ring"));
      Overwrite(path, c.ring);
      // The place names the record 1-based with its offset from RecordOffsets: for the cut tail,
      // record 3 at at[2].
      const std::string place = path + ": record " + std::to_string(c.damaged + 1) + " at byte offset " +
                                std::to_string(at[c.damaged]) + " ";

      std::vector<std::string> list = {"keyring", "list"};
      if (isPrivate) list.push_back("--private");
      const auto listed = RunQm(list);
      EXPECT_EQ(listed.exitCode, 0) << listed.err;
      for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(listed.out.find(ids[i]) != std::string::npos, c.listed[i]) << i << "\n" << listed.out;
      // The warning must open standard error, while the listing still exits 0.
      EXPECT_EQ(listed.err.rfind("qm: warning: " + place, 0), 0u) << listed.err;
      EXPECT_NE(listed.err.find(c.says), std::string::npos) << listed.err;

      // Both ways to add a key: keypair generate writes to both rings, and import writes to the
      // ring under test.
      const std::vector<std::vector<std::string>> adders = {
          {"keypair", "generate", "--name", "New", "--email", "new@example.org", "--passphrase-file", pass},
          isPrivate ? std::vector<std::string>{"keyring", "import", "--private", backup}
                    : std::vector<std::string>{"keyring", "import", armor},
      };
      for (const auto& adder : adders) {
        SCOPED_TRACE(adder[1]);
        const auto refused = RunQm(adder);
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        EXPECT_NE(refused.err.find("qm: error: " + path + " is damaged: record " + std::to_string(c.damaged + 1) +
                                   " at byte offset " + std::to_string(at[c.damaged]) + " "),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("Nothing was added to it"), std::string::npos) << refused.err;
        // Refusal leaves the damaged ring byte for byte as written, and the other ring gets no
        // half of a new pair.
        EXPECT_EQ(qmtest::ReadFile(path), c.ring) << "the damaged ring is left as it was";
        EXPECT_EQ(qmtest::ReadFile(otherPath), other) << "no half of a pair is stored";
      }
    }
    Overwrite(path, pristine);
  }
}

// One mangled key among the mail does not hide the good ones.
TEST_F(KeyringCli, ReadMailKeepsTheGoodKeysBesideABadOne) {
  const std::string first = Generate("Ma", "ma@example.org");
  const std::string second = Generate("Mb", "mb@example.org");
  const std::string armorA = RunQm({"keyring", "export", first}).out;
  const std::string armorB = RunQm({"keyring", "export", second}).out;
  // Both are deleted so importing them from the mailbox counts 2 new keys.
  ASSERT_EQ(RunQm({"keyring", "delete", first}).exitCode, 0);
  ASSERT_EQ(RunQm({"keyring", "delete", second}).exitCode, 0);
  // The armor body starts after its first blank line and ends at the END line, so the flip lands
  // in the key data, not in a header.
  const size_t body = armorA.find("\n\n") + 2;
  const std::string bad = FlipBetween(armorA, body, armorA.find("-----END"));
  const auto message = [](const std::string& text) {
    return "From a@b Sat Dec 12 10:00:00 2026\nSubject: key\n\n" + text + "\n";
  };
  // The bad copy is the second of three messages, matching message 2 in the warning, while armorA
  // also arrives intact in message 1.
  setenv("MAIL", m_dir.Write("mbox", message(armorA) + message(bad) + message(armorB)).c_str(), 1);
  const auto read = RunQm({"keyring", "read-mail", "--import"});
  unsetenv("MAIL");
  // A key that does not decode is only a warning: the run still succeeds and imports the other
  // two.
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.err,
            "qm: warning: the public key in message 2 of the mailbox does not decode (BER decode error); it was "
            "skipped\n");
  EXPECT_NE(read.out.find("Imported 2 key(s), skipped 0 already present"), std::string::npos) << read.out;
  const std::string listed = RunQm({"keyring", "list"}).out;
  EXPECT_NE(listed.find(first), std::string::npos) << listed;
  EXPECT_NE(listed.find(second), std::string::npos) << listed;
}

}  // namespace
