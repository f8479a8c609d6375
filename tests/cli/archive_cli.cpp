// `qm archive` run as a user would run it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class ArchiveCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
    m_dir.Write("d/a.txt", "alpha");
    m_dir.Write("d/sub/b.txt", "beta");
    m_archive = m_dir.File("t.qma");
  }

  qmtest::QmResult Qm(std::vector<std::string> args, const std::string& passFile = "") {
    args.push_back("--passphrase-file");
    args.push_back(passFile.empty() ? m_pass : passFile);
    return qmtest::RunQm(args);
  }

  void Add() {
    const auto added = Qm({"archive", "add", m_archive, m_dir.File("d"), "--code", "5"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
  }

  // Puts a stand-in xdg-open that exits with `status` first on PATH until
  // RestorePath.
  void UseOpener(int status) {
    const std::string bin = m_dir.Write("bin/xdg-open", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    fs::permissions(bin, fs::perms::owner_all);
    if (m_oldPath.empty()) m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (m_dir.File("bin") + ":" + m_oldPath).c_str(), 1);
  }
  void RestorePath() { ::setenv("PATH", m_oldPath.c_str(), 1); }

  qmtest::TempDir m_dir;
  std::string m_pass;
  std::string m_archive;
  std::string m_oldPath;
};

TEST_F(ArchiveCliTest, AddsListsAndExtracts) {
  Add();
  EXPECT_EQ(qmtest::ReadFile(m_archive)[6], 5);
  const auto listed = Qm({"archive", "list", m_archive, "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const nlohmann::json entries = nlohmann::json::parse(listed.out);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["name"], "d/a.txt");
  EXPECT_EQ(entries[0]["size"], 5);
  EXPECT_EQ(entries[1]["name"], "d/sub/b.txt");

  const auto all = Qm({"archive", "extract", m_archive, "-C", m_dir.File("all")});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("all/d/sub/b.txt")), "beta");
  const auto one = Qm({"archive", "extract", m_archive, "D\\A.TXT", "-C", m_dir.File("one")});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("one/d/a.txt")), "alpha");
  EXPECT_FALSE(fs::exists(m_dir.File("one/d/sub")));
}

TEST_F(ArchiveCliTest, FailuresEndWithTheLibraryMessage) {
  Add();
  const std::string before = qmtest::ReadFile(m_archive);
  struct Case {
    std::vector<std::string> args;
    std::string pass;
    std::string error;
  };
  const std::string wrong = m_dir.Write("wrong.txt", "not it\n");
  // Ends before byte 6: no archive, whatever the passphrase.
  const std::string empty = m_dir.Write("empty.qma", "");
  const std::vector<Case> cases{
      {{"archive", "list", empty}, wrong, "qm: error: Cannot read file: " + empty + "\n"},
      {{"archive", "extract", empty, "-C", m_dir.File("e")}, wrong, "qm: error: Cannot read file: " + empty + "\n"},
      {{"archive", "list", m_archive}, wrong, "qm: error: Invalid password.\n"},
      {{"archive", "remove", m_archive, "d\\a.txt"}, wrong, "qm: error: Invalid password.\n"},
      {{"archive", "extract", m_archive, "nope"}, "", "qm: error: The archive holds no entry named nope\n"},
      {{"archive", "list", m_dir.File("none.qma")}, "", "qm: error: "},
  };
  for (const Case& c : cases) {
    const auto result = Qm(c.args, c.pass);
    EXPECT_EQ(result.exitCode, 1) << c.args[1];
    EXPECT_EQ(result.err.rfind(c.error, 0), 0u) << result.err;
  }
  EXPECT_EQ(qmtest::ReadFile(m_archive), before);
  EXPECT_EQ(qmtest::ReadFile(empty), "");
  EXPECT_FALSE(fs::exists(m_dir.File("e")));
}

TEST_F(ArchiveCliTest, RemovesReplacesAndDeletesAnEmptiedArchive) {
  Add();
  const std::string edited = m_dir.Write("edited.txt", "alpha v2");
  const auto replaced = Qm({"archive", "replace", m_archive, "d\\a.txt", edited});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  const auto moved = Qm({"archive", "extract-remove", m_archive, "d\\edited.txt", "-C", m_dir.File("x")});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("x/d/edited.txt")), "alpha v2");
  const auto listed = Qm({"archive", "list", m_archive});
  EXPECT_EQ(listed.out.find("a.txt"), std::string::npos) << listed.out;
  const auto removed = Qm({"archive", "remove", m_archive, "d\\sub\\b.txt"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_NE(removed.err.find("the archive is now empty and was deleted"), std::string::npos) << removed.err;
  EXPECT_FALSE(fs::exists(m_archive));
}

// A file kept in place was not extracted, so its entry must not go.
TEST_F(ArchiveCliTest, ExtractRemoveKeepsTheEntryOfAFileItSkipped) {
  Add();
  m_dir.Write("x/d/a.txt", "edited here");
  const auto moved = Qm({"archive", "extract-remove", m_archive, "d/a.txt", "d/sub/b.txt", "-C", m_dir.File("x"),
                         "--skip-existing"});
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_NE(moved.err.find("its entry stays in the archive"), std::string::npos) << moved.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("x/d/a.txt")), "edited here");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("x/d/sub/b.txt")), "beta");
  const auto listed = Qm({"archive", "list", m_archive});
  EXPECT_NE(listed.out.find("d/a.txt"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("b.txt"), std::string::npos) << listed.out;
}

// Names are typed with '/', folders by their name, and extract takes shell
// wildcards; a name that matches nothing ends the run before any change.
TEST_F(ArchiveCliTest, NamesAreTypedWithSlashesFoldersAndWildcards) {
  Add();
  struct Case {
    std::string typed;
    std::vector<std::string> extracted;  // of "d/a.txt", "d/sub/b.txt"
  };
  const std::vector<Case> cases{
      {"d/a.txt", {"d/a.txt"}},
      {"D/SUB/B.TXT", {"d/sub/b.txt"}},
      {"d/sub/", {"d/sub/b.txt"}},
      {"d/sub", {"d/sub/b.txt"}},
      {"d/*", {"d/a.txt", "d/sub/b.txt"}},
      {"*/b.t?t", {"d/sub/b.txt"}},
      {"d/[a]*", {"d/a.txt"}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string into = m_dir.File("x" + std::to_string(run++));
    const auto extracted = Qm({"archive", "extract", m_archive, c.typed, "-C", into});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    for (const char* name : {"d/a.txt", "d/sub/b.txt"}) {
      const bool wanted = std::find(c.extracted.begin(), c.extracted.end(), name) != c.extracted.end();
      EXPECT_EQ(fs::exists(into + "/" + name), wanted) << name;
    }
  }

  const std::string before = qmtest::ReadFile(m_archive);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"archive", "extract", m_archive, "d/a.txt", "nothing*", "-C", m_dir.File("n")},
        {"archive", "extract-remove", m_archive, "d/a.txt", "d/nope/", "-C", m_dir.File("n")},
        {"archive", "remove", m_archive, "d/a.txt", "d/nope.txt"}}) {
    // The name that matches nothing comes last, before any -C.
    const std::string missing = args.at(args.size() - (args[1] == "remove" ? 1 : 3));
    SCOPED_TRACE(args[1] + " " + missing);
    const auto failed = Qm(args);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("The archive holds no entry named " + missing), std::string::npos) << failed.err;
    EXPECT_EQ(qmtest::ReadFile(m_archive), before);
    EXPECT_FALSE(fs::exists(m_dir.File("n")));
  }
  const auto removed = Qm({"archive", "remove", m_archive, "d/a.txt"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  const nlohmann::json left = nlohmann::json::parse(Qm({"archive", "list", m_archive, "--json"}).out);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["name"], "d/sub/b.txt");
}

// A name reaches the archive as typed: between entries that differ only in
// case (written where names keep their case) the library refuses to guess,
// and the exact name of one picks that one alone; a wildcard still selects
// every entry it matches.
TEST_F(ArchiveCliTest, ANameMatchingEntriesThatDifferOnlyInCaseIsRefused) {
  const std::string key = m_dir.File("k.qmk");
  ASSERT_EQ(qmtest::RunQm({"key", "generate", key, "--algorithm", "aes"}).exitCode, 0);
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--key-file", key});
    return qmtest::RunQm(args);
  };
  // One-entry archives of one key file, back to back, are one archive
  // holding every entry.
  std::string joined;
  for (const char* source : {"u/B.bin", "l/b.BIN", "c/c.txt"}) {
    const std::string single = m_dir.File(std::string(source).substr(0, 1) + ".qma");
    const auto added = run({"archive", "add", single, m_dir.Write(source, source)});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    joined += qmtest::ReadFile(single);
  }
  const std::string archive = m_dir.Write("pair.qma", joined);
  const std::string refusal =
      "qm: error: The name b.bin matches several entries of the archive, which differ only in case:\n"
      "B.bin\nb.BIN\nGive one of them exactly as listed.\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"archive", "remove", archive, "b.bin"},
        {"archive", "extract", archive, "b.bin", "-C", m_dir.File("n")},
        {"archive", "extract-remove", archive, "c.txt", "b.bin", "-C", m_dir.File("n")},
        {"archive", "replace", archive, "b.bin", m_dir.File("c/c.txt")}}) {
    SCOPED_TRACE(args[1]);
    const auto refused = run(args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, refusal);
    EXPECT_TRUE(qmtest::ReadFile(archive) == joined) << "the archive was changed";
    EXPECT_FALSE(fs::exists(m_dir.File("n")));
  }

  const auto some = run({"archive", "extract", archive, "*.bin", "C.TXT", "-C", m_dir.File("some")});
  ASSERT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("some/B.bin")), "u/B.bin");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("some/b.BIN")), "l/b.BIN");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("some/c.txt")), "c/c.txt");

  const auto exact = run({"archive", "extract", archive, "b.BIN", "-C", m_dir.File("exact")});
  ASSERT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("exact/b.BIN")), "l/b.BIN");
  EXPECT_FALSE(fs::exists(m_dir.File("exact/B.bin")));

  const auto removed = run({"archive", "remove", archive, "B.bin"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  const nlohmann::json left = nlohmann::json::parse(run({"archive", "list", archive, "--json"}).out);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["name"], "b.BIN");
  EXPECT_EQ(left[1]["name"], "c.txt");
}

// A removal this near the front rewrites the archive beside itself; through
// a link the rewrite replaces the real file and the link stays, and one of
// two hard links is changed in place, so both names still share the file.
TEST_F(ArchiveCliTest, RemovingThroughALinkChangesTheArchiveItself) {
  // Added in this order, each removal takes the first entry of the file.
  const auto added = Qm({"archive", "add", m_archive, m_dir.Write("first.txt", "1"), m_dir.Write("second.txt", "22"),
                         m_dir.Write("third.txt", std::string(1000, '3'))});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const std::string link = m_dir.File("link.qma"), other = m_dir.File("other.qma");
  fs::create_symlink("t.qma", link);
  fs::create_hard_link(m_archive, other);
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(m_archive, ownerOnly);
  for (const auto& [via, entry] : {std::pair{link, "first.txt"}, std::pair{other, "second.txt"}}) {
    SCOPED_TRACE(via);
    const auto removed = Qm({"archive", "remove", via, entry});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    const auto listed = Qm({"archive", "list", m_archive});
    EXPECT_EQ(listed.out.find(entry), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("third.txt"), std::string::npos) << listed.out;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::equivalent(m_archive, other));
    EXPECT_EQ(fs::status(m_archive).permissions(), ownerOnly);
  }
}

TEST_F(ArchiveCliTest, ABackslashInAFileNameIsWarnedAbout) {
  m_dir.Write("w/plain.txt", "p");
  m_dir.Write("w/odd\\name.txt", "o");
  const auto added = Qm({"archive", "add", m_archive, m_dir.File("w")});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_NE(added.err.find("qm: warning: the name of " + m_dir.File("w/odd\\name.txt") + " holds '\\'"),
            std::string::npos)
      << added.err;
  EXPECT_EQ(added.err.find("plain.txt"), std::string::npos) << added.err;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `archive test` and `verify` read everything and write nothing, anywhere.
TEST_F(ArchiveCliTest, TestAndVerifyCheckEverythingAndWriteNothing) {
  Add();
  const std::string sealed = m_dir.File("a.qmp");
  ASSERT_EQ(Qm({"encrypt", m_dir.File("d/a.txt"), "-o", sealed}).exitCode, 0);
  std::string bytes = qmtest::ReadFile(sealed);
  bytes[bytes.size() - 2] ^= 1;
  const std::string damaged = m_dir.Write("damaged.qmp", bytes);
  const std::string wrong = m_dir.Write("wrong.txt", "not it\n");
  const auto before = Listing(m_dir.Str());

  const auto tested = Qm({"archive", "test", m_archive, "--json"});
  ASSERT_EQ(tested.exitCode, 0) << tested.err;
  const nlohmann::json report = nlohmann::json::parse(tested.out);
  EXPECT_EQ(report["ok"], true);
  ASSERT_EQ(report["entries"].size(), 2u);
  EXPECT_EQ(report["entries"][1], (nlohmann::json{{"name", "d/sub/b.txt"}, {"ok", true}}));

  struct Case {
    std::vector<std::string> args;
    std::string pass;
    int exitCode;
  };
  const std::vector<Case> cases{
      {{"archive", "test", m_archive}, m_pass, 0},
      {{"archive", "test", m_archive}, wrong, 1},
      {{"verify", sealed, m_archive}, m_pass, 0},
      {{"verify", sealed}, wrong, 1},
      {{"verify", m_archive}, wrong, 1},
      {{"verify", damaged}, m_pass, 1},
      {{"verify", sealed, damaged}, m_pass, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " " + c.pass);
    const auto run = Qm(c.args, c.pass);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err.empty(), c.exitCode == 0) << run.err;
  }
  EXPECT_EQ(Listing(m_dir.Str()), before);
}

// `archive open` decrypts into a private folder of the session's runtime
// folder, says where, and clears the copies of earlier runs that no program
// holds open any more.
TEST_F(ArchiveCliTest, OpenKeepsItsCopyPrivateAndClearsEndedOnes) {
  Add();
  UseOpener(0);
  const std::string session = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillmark";
  auto open = [&] {
    const auto opened = Qm({"archive", "open", m_archive, "d/sub/b.txt"});
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    const std::string prefix = "qm: the decrypted copy is ";
    EXPECT_EQ(opened.err.rfind(prefix, 0), 0u) << opened.err;
    return opened.err.substr(prefix.size(), opened.err.find(';') - prefix.size());
  };
  const std::string first = open();
  RestorePath();
  EXPECT_EQ(first.rfind(session + "/open-", 0), 0u) << first;
  EXPECT_TRUE(first.ends_with("/b.txt")) << first;
  EXPECT_EQ(qmtest::ReadFile(first), "beta");
  EXPECT_EQ(fs::status(fs::path(first).parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(first).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

  // An hour-old copy nobody holds goes; one held open, or a fresh one, stays.
  const fs::path held = fs::path(session) / "open-held";
  fs::create_directory(held);
  const std::string heldFile = (held / "c.txt").string();
  std::ofstream holder(heldFile);
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(held, hourAgo);
  fs::last_write_time(fs::path(first).parent_path(), hourAgo);
  UseOpener(0);
  const std::string second = open();
  RestorePath();
  EXPECT_FALSE(fs::exists(fs::path(first).parent_path())) << "the ended copy stayed";
  EXPECT_TRUE(fs::exists(heldFile)) << "a copy still open was removed";
  EXPECT_TRUE(fs::exists(second));
}

// With no program for the entry's type the run did not do what was asked,
// and the plain copy nobody will open does not wait for logout.
TEST_F(ArchiveCliTest, OpenWithoutAProgramFailsAndRemovesTheCopy) {
  Add();
  UseOpener(3);
  const auto opened = Qm({"archive", "open", m_archive, "d/sub/b.txt"});
  RestorePath();
  EXPECT_EQ(opened.exitCode, 1) << opened.err;
  EXPECT_NE(opened.err.find("No program is associated with the file"), std::string::npos) << opened.err;
  EXPECT_NE(opened.err.find("no program opened d/sub/b.txt"), std::string::npos) << opened.err;
  const std::string session = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillmark";
  for (const auto& entry : fs::directory_iterator(session))
    EXPECT_NE(entry.path().filename().string().rfind("open-", 0), 0u) << entry.path();
}

// A damaged entry is found before any plain byte is written: no copy, no
// program started.
TEST_F(ArchiveCliTest, OpenOfADamagedEntryMakesNoCopyAndStartsNothing) {
  Add();
  std::string bytes = qmtest::ReadFile(m_archive);
  bytes[bytes.size() - 6] ^= 0x01;
  m_dir.Write("t.qma", bytes);
  const std::string started = m_dir.File("started");
  UseOpener(0);
  // The stand-in leaves a mark when it is started.
  m_dir.Write("bin/xdg-open", "#!/bin/sh\ntouch '" + started + "'\n");
  const auto opened = Qm({"archive", "open", m_archive, "d/sub/b.txt"});
  RestorePath();
  EXPECT_EQ(opened.exitCode, 1) << opened.err;
  EXPECT_NE(opened.err.find("qm: error: Wrong file checksum."), std::string::npos) << opened.err;
  EXPECT_FALSE(fs::exists(started)) << "a program was started";
  const std::string session = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillmark";
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(session, error))
    EXPECT_FALSE(entry.is_regular_file()) << "left behind: " << entry.path();
}

TEST_F(ArchiveCliTest, AddWithWipeRemovesTheOriginals) {
  const auto added = Qm({"archive", "add", m_archive, m_dir.File("d/a.txt"), "--wipe"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_FALSE(fs::exists(m_dir.File("d/a.txt")));
  EXPECT_TRUE(fs::exists(m_dir.File("d/sub/b.txt")));
  const auto one = Qm({"archive", "extract", m_archive, "-C", m_dir.File("back")});
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("back/a.txt")), "alpha");
}

}  // namespace

namespace {

// Little-endian fields of the first journals, which named no archive.
void Put(std::string& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

// A journal of the first layout that anyone can write: "cut the archive
// back to 0 bytes", with a valid header checksum.
std::string PlantedJournal() {
  std::string bytes(56 + 32, '\0');
  bytes.replace(0, 8, "QMAJRNL1");
  Put(bytes, 8, 2, 4);  // an append that never committed
  Put(bytes, 48, 1, 4);
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < 52; ++i) {
    a = (a + uint8_t(bytes[i])) % 65521;
    b = (b + a) % 65521;
  }
  Put(bytes, 52, uint64_t(b) << 16 | a, 4);
  return bytes;
}

}  // namespace

// A journal the archive's writer did not leave is never applied: the
// archive keeps its bytes, the journal stays for its owner to look at, and
// the run says why it was left alone.
TEST_F(ArchiveCliTest, APlantedJournalIsReportedAndNeverApplied) {
  Add();
  const std::string before = qmtest::ReadFile(m_archive);
  const std::string journal = m_dir.Write("t.qma-journal", PlantedJournal());
  const auto listed = Qm({"archive", "list", m_archive});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.err.find("t.qma-journal was not applied"), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("earlier version"), std::string::npos) << listed.err;
  EXPECT_EQ(qmtest::ReadFile(m_archive), before);
  EXPECT_EQ(qmtest::ReadFile(journal), PlantedJournal());

  // A removal this near the front rewrites the archive beside itself and
  // needs no journal: it goes ahead, and the planted file is still not
  // applied and stays as it was.
  const auto removed = Qm({"archive", "remove", m_archive, "d\\a.txt"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_NE(removed.err.find("t.qma-journal was not applied"), std::string::npos) << removed.err;
  EXPECT_EQ(qmtest::ReadFile(journal), PlantedJournal());
  EXPECT_NE(qmtest::ReadFile(m_archive), before);
}

// Nothing the library writes beside the archive goes through a link
// planted under a name it once used.
TEST_F(ArchiveCliTest, ALinkPlantedUnderATemporaryNameIsNotWrittenThrough) {
  Add();
  const std::string victim = m_dir.Write("victim.txt", "keep me");
  for (const char* planted : {"t.qma-journal.part", "t.qma-qmrewrite"})
    fs::create_symlink(victim, m_dir.File(planted));
  m_dir.Write("more/c.txt", "gamma");
  const auto added = Qm({"archive", "add", m_archive, m_dir.File("more")});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const auto removed = Qm({"archive", "remove", m_archive, "d\\a.txt"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(qmtest::ReadFile(victim), "keep me");
  const auto listed = Qm({"archive", "list", m_archive});
  EXPECT_NE(listed.out.find("c.txt"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("a.txt"), std::string::npos) << listed.out;
  EXPECT_TRUE(fs::is_symlink(m_dir.File("t.qma-journal.part"))) << "a file that is not its own is left alone";
}

namespace {

// The same archive with damage in two entries: `archive test` names both
// with their bytes and fails; `archive salvage` extracts the rest, says what
// was lost, fails, and leaves the archive as it was.
TEST_F(ArchiveCliTest, TestAndSalvageNameEveryDamagedEntry) {
  m_dir.Write("d/c.txt", std::string(3000, 'c'));
  Add();
  std::string bytes = qmtest::ReadFile(m_archive);
  const auto entryEnd = [&](size_t start) {
    return start + (uint8_t(bytes[start + 1]) | uint8_t(bytes[start + 2]) << 8) + 4;
  };
  // Three entries: the first's last byte and the second's header are damaged.
  const size_t second = entryEnd(0), third = entryEnd(second);
  ASSERT_EQ(entryEnd(third), bytes.size());
  bytes[second - 5] ^= 0x01;
  for (size_t i = second; i < second + 30; ++i) bytes[i] = '\0';
  m_dir.Write("t.qma", bytes);
  const std::string first = "d/a.txt (bytes 0-" + std::to_string(second - 1) + ")";
  const std::string stretch = "bytes " + std::to_string(second) + "-" + std::to_string(third - 1);

  const auto tested = Qm({"archive", "test", m_archive});
  EXPECT_EQ(tested.exitCode, 1);
  EXPECT_EQ(tested.out, "ok   d/sub/b.txt\nBAD  " + first + ": Wrong file checksum. File may be corrupted or has "
                        "incorrect format.\nBAD  " + stretch + ": No entry header could be read here.\n");
  EXPECT_EQ(tested.err, "qm: error: 2 of 3 entries are damaged\n");
  const nlohmann::json report = nlohmann::json::parse(Qm({"archive", "test", m_archive, "--json"}).out);
  EXPECT_EQ(report["ok"], false);
  ASSERT_EQ(report["entries"].size(), 3u);
  EXPECT_EQ(report["entries"][2]["name"], nullptr);
  EXPECT_EQ(report["entries"][2]["start"], second);
  EXPECT_EQ(report["entries"][2]["end"], third);

  const auto salvaged = Qm({"archive", "salvage", m_archive, "-C", m_dir.File("out")});
  EXPECT_EQ(salvaged.exitCode, 1) << salvaged.err;
  EXPECT_EQ(salvaged.out, "recovered  d/sub/b.txt\nlost       " + first + "\nlost       " + stretch +
                              "\n1 recovered, 2 lost\n");
  EXPECT_EQ(salvaged.err, "qm: error: 2 entries were lost, 1 recovered\n");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/d/sub/b.txt")), "beta");
  EXPECT_FALSE(fs::exists(m_dir.File("out/d/a.txt")));
  EXPECT_EQ(qmtest::ReadFile(m_archive), bytes);
  // Again into the same folder: the existing file is the output rule's.
  const auto again = Qm({"archive", "salvage", m_archive, "-C", m_dir.File("out")});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("b.txt exists already"), std::string::npos) << again.err;
  const auto skipping = Qm({"archive", "salvage", m_archive, "-C", m_dir.File("out"), "--skip-existing"});
  EXPECT_EQ(skipping.out, "lost       " + first + "\nlost       " + stretch + "\n0 recovered, 2 lost\n");

  // Nothing lost: everything comes back and the run succeeds.
  const std::string whole = m_dir.File("whole.qma");
  ASSERT_EQ(Qm({"archive", "add", whole, m_dir.File("d/a.txt")}).exitCode, 0);
  const auto clean = Qm({"archive", "salvage", whole, "-C", m_dir.File("clean")});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.out, "recovered  a.txt\n1 recovered, 0 lost\n");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("clean/a.txt")), "alpha");
}

}  // namespace
