// Quick Encrypt end to end: into folders, new archives and existing
// archives, the keys it stores and names, the missing-destination
// questions, wiping and breaking.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "operations/archive_ops.h"
#include "operations/file_operations.h"
#include "operations/key_operations.h"
#include "platform/qmmisc.h"
#include "progress/sink.h"
#include "quick/quick_encrypt.h"
#include "quick/session_key.h"
#include "session_fixture.h"
#include "support/doubles/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::quick;
using qm::ops::KeyMaterial;
using qm::ops::Status;

// The scripted port, also recording which Preferences page was opened.
class PreferencesUi : public qm::platform::ScriptedUi {
 public:
  bool ShowPreferences(HWND, int startPage) override {
    pages.push_back(startPage);
    return false;
  }
  std::vector<int> pages;
};

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class QuickEncryptTest : public qmtest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    m_keys = m_home.File("keys");
    m_out = m_home.File("out");
    fs::create_directories(m_keys);
    fs::create_directories(m_out);
    SetText(encreg::szKeyFolder, m_keys);
    SetMain(encreg::szBIntoSingle, 0);
  }

  static void SetMain(const char* name, unsigned char value) {
    ASSERT_TRUE(CQMRegistry().WriteBYTE(name, value, nullptr));
  }
  static void SetText(const char* name, const std::string& value) {
    ASSERT_TRUE(CQMRegistry().WriteString(name, value.c_str(), nullptr));
  }
  static void SetQuick(const char* name, unsigned char value) {
    ASSERT_TRUE(CQMRegistry(HKEY_CURRENT_USER, encreg::szEncRegQuick).WriteBYTE(name, value, nullptr));
  }
  static void SetItem(int item, const std::string& value) {
    ASSERT_TRUE(CQMRegistry(HKEY_CURRENT_USER, encreg::szEncRegQuick)
                    .WriteString(ItemName(item).c_str(), value.c_str(), nullptr));
  }

  qm::ops::Outcome Run(std::vector<std::string> paths, int command, const std::atomic<bool>* running = nullptr,
                       qm::progress::Sink* sink = nullptr) {
    QuickRequest request;
    request.paths = std::move(paths);
    request.command = command;
    request.running = running;
    request.progress = sink;
    return QuickEncrypt(request);
  }

  // Decrypts `encrypted` into a folder of its own with `key` and returns the
  // plain file's contents ("" when it did not decrypt).
  std::string Decrypted(const std::string& encrypted, const std::string& name, KeyMaterial& key) {
    const std::string folder = m_home.File("plain" + std::to_string(++m_decrypts));
    fs::create_directories(folder);
    qm::ops::DecryptRequest request;
    request.paths = {encrypted};
    request.destination = folder;
    request.askKey = [&](bool, const std::string&, KeyMaterial& asked) {
      asked.kind = key.kind;
      asked.bytes.CopyFrom(key.bytes);
      return true;
    };
    if (!qm::ops::DecryptFiles(request).Ok()) return {};
    return qmtest::ReadFile(folder + "/" + name);
  }
  std::string DecryptedWithKeyFile(const std::string& encrypted, const std::string& name, const std::string& keyFile) {
    KeyMaterial key;
    key.kind = qm::crypto::KeyKind::KeyFile;
    key.bytes.Assign(keyFile);
    return Decrypted(encrypted, name, key);
  }

  // The plain `name` out of an encrypted file or an archive, with a key file.
  std::string Opened(const std::string& output, const std::string& name, const std::string& keyFile) {
    if (!output.ends_with(".qma")) return DecryptedWithKeyFile(output, name, keyFile);
    const std::string folder = m_home.File("plain" + std::to_string(++m_decrypts));
    qm::ops::ExtractRequest request;
    request.archive = output;
    request.all = true;
    request.destination = folder;
    request.key.kind = qm::crypto::KeyKind::KeyFile;
    request.key.bytes.Assign(keyFile);
    if (!qm::ops::ExtractFromArchive(request).Ok()) return {};
    return qmtest::ReadFile(folder + "/" + name);
  }

  std::string Key(const std::string& name) const { return m_keys + "/" + name + qmmisc::szQMKeyExt; }
  std::string Out(const std::string& name) const { return m_out + "/" + name; }

  PreferencesUi m_ui;
  qm::platform::ScopedUi m_scoped{m_ui};
  qmtest::TempDir m_src;
  std::string m_keys, m_out;
  int m_decrypts = 0;
};

TEST_F(QuickEncryptTest, NewKeyPerFileIsStoredUnderTheFileNameAndOpensThatFile) {
  SetItem(1, m_out + "/");
  SetQuick(qmQuickReg::szBNewKey, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  const std::string a = m_src.Write("a.txt", "first file"), b = m_src.Write("b.txt", "second file");

  const qm::ops::Outcome outcome = Run({a, b}, 8);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(outcome.done, 2u);
  EXPECT_EQ(Names(m_out), (std::set<std::string>{"a.txt.qmp", "b.txt.qmp"}));
  EXPECT_EQ(Names(m_keys), (std::set<std::string>{"a.txt.qmk", "b.txt.qmk"}));
  EXPECT_EQ(DecryptedWithKeyFile(Out("a.txt.qmp"), "a.txt", Key("a.txt")), "first file");
  EXPECT_EQ(DecryptedWithKeyFile(Out("b.txt.qmp"), "b.txt", Key("b.txt")), "second file");
  EXPECT_EQ(DecryptedWithKeyFile(Out("b.txt.qmp"), "b.txt", Key("a.txt")), "");
}

// Without a session key and without "NEW KEY" every file still gets a key
// that is stored: one for the run, named after the first file.
TEST_F(QuickEncryptTest, WithoutNewKeyOneStoredKeyOpensEveryFileOfTheRun) {
  SetItem(1, m_out + "/");
  SetQuick(qmQuickReg::szBNaming, 1);
  const std::string a = m_src.Write("a.txt", "first file"), b = m_src.Write("b.txt", "second file");

  ASSERT_TRUE(Run({a, b}, 8).Ok());
  EXPECT_EQ(Names(m_keys), (std::set<std::string>{"a.txt.qmk"}));
  EXPECT_EQ(DecryptedWithKeyFile(Out("a.txt.qmp"), "a.txt", Key("a.txt")), "first file");
  EXPECT_EQ(DecryptedWithKeyFile(Out("b.txt.qmp"), "b.txt", Key("a.txt")), "second file");
}

// Command 7 writes beside the first file (beside a folder given with its
// trailing separator); folder values of either separator are folders.
TEST_F(QuickEncryptTest, FolderDestinations) {
  const std::string a = m_src.Write("in/a.txt", "beside");
  const std::string inFolder = m_src.File("in");
  struct Case {
    std::string value;  // "Quick Item 1"; empty: command 7
    std::string first;
    std::string output;
  } cases[] = {
      {"", a, m_src.File("in/a.txt.qmp")},
      {"", inFolder + "/", m_src.File("a.txt.qmp")},
      {m_out + "/", a, Out("a.txt.qmp")},
      {m_out + "\\", a, Out("a.txt.qmp")},
  };
  SetQuick(qmQuickReg::szBNaming, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " " + c.first);
    if (!c.value.empty()) SetItem(1, c.value);
    const qm::ops::Outcome outcome = Run({c.first}, c.value.empty() ? 7 : 8);
    ASSERT_TRUE(outcome.Ok()) << outcome.Message();
    EXPECT_TRUE(fs::exists(c.output));
    fs::remove(c.output);
    fs::remove_all(m_keys);
    fs::create_directories(m_keys);
  }
}

TEST_F(QuickEncryptTest, CreateArchiveWritesOneNewArchiveWithOneStoredKey) {
  SetItem(2, m_out + "/");
  SetMain(encreg::szBIntoSingle, 1);
  SetQuick(qmQuickReg::szBNewKey, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  const std::string a = m_src.Write("a.txt", "one"), b = m_src.Write("b.txt", "two");

  ASSERT_TRUE(Run({a, b}, 9).Ok());
  EXPECT_EQ(Names(m_out), (std::set<std::string>{"a.txt.qma"}));
  EXPECT_EQ(Names(m_keys), (std::set<std::string>{"a.txt.qmk"}));
  qm::ops::ArchiveRequest open;
  open.archive = Out("a.txt.qma");
  open.key.kind = qm::crypto::KeyKind::KeyFile;
  open.key.bytes.Assign(Key("a.txt"));
  std::vector<qm::ops::ArchiveEntryFacts> entries;
  ASSERT_TRUE(qm::ops::ListArchive(open, entries).Ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[1].name, "b.txt");
}

// An existing archive keeps its key: its passphrase is asked and checked
// before anything is added.
TEST_F(QuickEncryptTest, ArchiveDestinationTakesTheArchivesOwnPassphrase) {
  const std::string archive = Out("box.qma");
  {
    qm::ops::EncryptRequest create;
    create.output = archive;
    create.key.bytes.Assign(std::string_view("right passphrase"));
    create.paths = {m_src.Write("first.txt", "already there")};
    const qm::ops::Outcome created = qm::ops::EncryptIntoArchive(create);
    ASSERT_TRUE(created.Ok()) << created.Message();
  }
  SetItem(3, archive);
  const std::string added = m_src.Write("added.txt", "new entry");
  struct Case {
    std::optional<std::string> answer;
    Status status;
    size_t entries;
  } cases[] = {
      {"wrong passphrase", Status::Failed, 1},
      {std::nullopt, Status::Cancelled, 1},
      {"right passphrase", Status::Done, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(cancelled)"));
    const std::string before = qmtest::ReadFile(archive);
    m_ui.QueuePassphrase(c.answer);
    const qm::ops::Outcome outcome = Run({added}, 10);
    EXPECT_EQ(outcome.status, c.status) << outcome.Message();
    if (c.status != Status::Done) {
      EXPECT_EQ(qmtest::ReadFile(archive), before);
    }

    qm::ops::ArchiveRequest open;
    open.archive = archive;
    open.key.bytes.Assign(std::string_view("right passphrase"));
    std::vector<qm::ops::ArchiveEntryFacts> entries;
    ASSERT_TRUE(qm::ops::ListArchive(open, entries).Ok());
    EXPECT_EQ(entries.size(), c.entries);
  }
  EXPECT_TRUE(Names(m_keys).empty());
}

// An archive written with a key asks for its key file instead.
TEST_F(QuickEncryptTest, KeyedArchiveDestinationTakesItsKeyFile) {
  const std::string keyFile = m_home.File("box.qmk");
  qm::ops::KeyFileRequest generate;
  generate.algMode = CQMRegistry().GetMode();
  generate.path = keyFile;
  ASSERT_TRUE(qm::ops::GenerateKeyFile(generate).Ok());
  const std::string archive = Out("box.qma");
  qm::ops::EncryptRequest create;
  create.output = archive;
  create.key.kind = qm::crypto::KeyKind::KeyFile;
  create.key.bytes.Assign(keyFile);
  create.paths = {m_src.Write("first.txt", "already there")};
  ASSERT_TRUE(qm::ops::EncryptIntoArchive(create).Ok());
  SetItem(1, archive);

  m_ui.QueuePath(keyFile);
  const qm::ops::Outcome outcome = Run({m_src.Write("added.txt", "new entry")}, 8);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[0].kind, qm::platform::DialogCall::Kind::OpenFile);
  qm::ops::ArchiveRequest open;
  open.archive = archive;
  open.key.kind = qm::crypto::KeyKind::KeyFile;
  open.key.bytes.Assign(keyFile);
  std::vector<qm::ops::ArchiveEntryFacts> entries;
  ASSERT_TRUE(qm::ops::ListArchive(open, entries).Ok());
  EXPECT_EQ(entries.size(), 2u);
}

// Each missing place is asked about; Yes opens Preferences at the Quick
// Encrypt page, and either way nothing is written.
TEST_F(QuickEncryptTest, MissingDestinationOrKeyFolderIsAskedAboutAndNothingIsWritten) {
  const std::string a = m_src.Write("a.txt", "kept");
  struct Case {
    std::string item;
    std::string keyFolder;
    std::string text;
    unsigned flags;
  } cases[] = {
      {m_out + "/gone/", m_keys,
       "Target folder not found:\n" + m_out + "/gone/\n\nDo you want to check \"Quick Encrypt\" settings?",
       MB_YESNO | MB_ICONERROR},
      {m_out + "/gone.qma", m_keys,
       "Target archive not found:\n" + m_out + "/gone.qma\n\nDo you want to check \"Quick Encrypt\" settings?",
       MB_YESNO | MB_ICONERROR},
      {m_out + "/", m_home.File("nokeys"),
       "Directory for storing encryption keys is not found:\n" + m_home.File("nokeys") +
           "\n\nWould you like to set Quick Encrypt settings?",
       MB_YESNO | MB_ICONQUESTION},
  };
  for (const Case& c : cases) {
    for (int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(c.text + (answer == IDYES ? " Yes" : " No"));
      SetItem(1, c.item);
      SetText(encreg::szKeyFolder, c.keyFolder);
      m_ui.pages.clear();
      m_ui.QueueAnswer(answer);
      const size_t boxes = m_ui.Boxes().size();
      const qm::ops::Outcome outcome = Run({a}, 8);
      EXPECT_EQ(outcome.status, Status::Refused);
      EXPECT_TRUE(outcome.reported);
      ASSERT_EQ(m_ui.Boxes().size(), boxes + 1);
      EXPECT_EQ(m_ui.Boxes().back().text, c.text);
      EXPECT_EQ(m_ui.Boxes().back().caption, qmmisc::szAppName);
      EXPECT_EQ(m_ui.Boxes().back().flags, c.flags);
      EXPECT_EQ(m_ui.pages, answer == IDYES ? std::vector<int>{4}  /* the Quick Encrypt tab */ : std::vector<int>{});
      EXPECT_TRUE(Names(m_out).empty());
      EXPECT_TRUE(Names(m_keys).empty());
    }
  }
}

TEST_F(QuickEncryptTest, DestinationThatCannotBeHadFailsWithCode2) {
  const std::string a = m_src.Write("a.txt", "x");
  SetItem(1, "x");
  SetItem(2, "");
  struct Case {
    std::vector<std::string> paths;
    int command;
  } cases[] = {
      {{a}, 8},                         // one character
      {{a}, 9},                         // empty
      {{a}, 7 + 17},                    // never set
      {{a}, -1},                        // no such command
      {{m_src.File("missing")}, 7},     // the first file names nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const qm::ops::Outcome outcome = Run(c.paths, c.command);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.code, 2);
  }
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(QuickEncryptTest, KeyFilesNamedAfterTheFileGrowANumberWhileTaken) {
  SetItem(1, m_out + "/");
  SetQuick(qmQuickReg::szBNewKey, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  SetMain(encreg::szBOverwrite, 1);  // each run replaces the last one's output
  const std::string report = m_src.Write("report.doc", "quarterly");
  for (int i = 0; i < 3; ++i) {
    m_ui.QueueAnswer(IDYES);  // replacing the output of the run before
    ASSERT_TRUE(Run({report}, 8).Ok());
  }
  EXPECT_EQ(Names(m_keys), (std::set<std::string>{"report.doc.qmk", "report.doc1.qmk", "report.doc12.qmk"}));
  // The output was replaced each time: the last key opens it.
  EXPECT_EQ(DecryptedWithKeyFile(Out("report.doc.qmp"), "report.doc", Key("report.doc12")), "quarterly");
}

TEST_F(QuickEncryptTest, KeyFilesNamedAfterTheTimeStepBothHalvesWhileTaken) {
  const FILETIME now{0x9f3e1234, 0x01db4c2a};  // low, high
  const std::string first = KeyFilePath(m_keys, "a.txt", false, now);
  EXPECT_EQ(first, Key("1db4c2a9"));
  qmtest::TempDir unused;
  m_src.Write("taken", "");
  fs::copy_file(m_src.File("taken"), first);
  EXPECT_EQ(KeyFilePath(m_keys, "a.txt", false, now), Key("1db4c2b9"));
  // A low half that wraps: "%x%x" of 0x01db4c2b, 0x0.
  const FILETIME wraps{0xffffffff, 0x01db4c2a};
  EXPECT_EQ(KeyFilePath(m_keys, "a.txt", false, wraps), Key("1db4c2af"));

  // A run names its key file after the clock, 8 hexadecimal digits.
  SetItem(1, m_out + "/");
  fs::remove(first);
  ASSERT_TRUE(Run({m_src.Write("a.txt", "timed")}, 8).Ok());
  const std::set<std::string> keys = Names(m_keys);
  ASSERT_EQ(keys.size(), 1u);
  const std::string name = *keys.begin();
  EXPECT_EQ(name.size(), 8 + std::string(qmmisc::szQMKeyExt).size());
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 8u);
  EXPECT_EQ(DecryptedWithKeyFile(Out("a.txt.qmp"), "a.txt", m_keys + "/" + name), "timed");
}

// With "WIPE" each original goes only once its own output stands: a file
// whose output cannot be put in place keeps its original.
TEST_F(QuickEncryptTest, WipeRemovesOnlyOriginalsWhoseOutputStands) {
  SetItem(1, m_out + "/");
  SetMain(encreg::szBWipeOriginal, 1);
  SetMain(encreg::szBOverwrite, 1);  // replacing, not asking, meets the folder
  SetQuick(qmQuickReg::szBNaming, 1);
  const std::string a = m_src.Write("a.txt", "goes"), b = m_src.Write("b.txt", "stays");
  // b's output place is taken by a folder that cannot be replaced.
  m_src.Write("blocker", "");
  fs::create_directories(Out("b.txt.qmp"));
  fs::copy_file(m_src.File("blocker"), Out("b.txt.qmp/inside"));

  // Nobody answers the question about the taken name: kept, b skipped.
  const qm::ops::Outcome outcome = Run({a, b}, 8);
  EXPECT_EQ(outcome.done, 1u);
  EXPECT_EQ(outcome.skipped, 1u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(qmtest::ReadFile(b), "stays");
  EXPECT_EQ(DecryptedWithKeyFile(Out("a.txt.qmp"), "a.txt", Key("a.txt")), "goes");
}

// The output of an earlier run is replaced only on a Yes, whatever
// "OVERWRITE" says, in a folder and as a new archive there; on No the file is
// skipped and, with "WIPE" on, not wiped, so the first version survives.
TEST_F(QuickEncryptTest, AnExistingOutputIsReplacedOnlyOnYes) {
  SetItem(1, m_out + "/");
  SetMain(encreg::szBOverwrite, 1);
  SetMain(encreg::szBWipeOriginal, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  SetQuick(qmQuickReg::szBNewKey, 1);
  for (const unsigned char intoArchive : {0, 1}) {
    SCOPED_TRACE(intoArchive ? "new archive" : "encrypted file");
    SetMain(encreg::szBIntoSingle, intoArchive);
    fs::remove_all(m_keys);
    fs::create_directories(m_keys);
    const std::string output = Out(intoArchive ? "report.doc.qma" : "report.doc.qmp");
    const std::string source = m_src.File("report.doc");
    m_src.Write("report.doc", "first");
    ASSERT_TRUE(Run({source}, 8).Ok());
    ASSERT_FALSE(fs::exists(source));

    m_src.Write("report.doc", "second");
    m_ui.QueueAnswer(IDNO);
    const size_t boxes = m_ui.Boxes().size();
    const qm::ops::Outcome kept = Run({source}, 8);
    EXPECT_EQ(kept.done, 0u);
    EXPECT_EQ(kept.skipped, 1u);
    ASSERT_EQ(m_ui.Boxes().size(), boxes + 1);
    EXPECT_EQ(m_ui.Boxes().back().text, output + "\n\nThe file already exists. Overwrite?");
    EXPECT_EQ(m_ui.Boxes().back().flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(qmtest::ReadFile(source), "second") << "a skipped file is never wiped";
    EXPECT_EQ(Opened(output, "report.doc", Key("report.doc")), "first");
    EXPECT_FALSE(fs::exists(Key("report.doc1"))) << "the unused key file is removed";

    m_ui.QueueAnswer(IDYES);
    const qm::ops::Outcome replaced = Run({source}, 8);
    EXPECT_TRUE(replaced.Ok()) << replaced.Message();
    EXPECT_EQ(replaced.done, 1u);
    EXPECT_EQ(Opened(output, "report.doc", Key("report.doc1")), "second");
    fs::remove(output);
  }
}

// Folders are opened into their files, so F/a.txt and F/sub/a.txt both map
// to one output: the second never replaces the first, and is not wiped.
TEST_F(QuickEncryptTest, TwoFilesOfOneNameInOneRunNeverReplaceEachOther) {
  SetItem(1, m_out + "/");
  SetMain(encreg::szBOverwrite, 1);
  SetMain(encreg::szBWipeOriginal, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  for (const unsigned char newKey : {1, 0}) {
    SCOPED_TRACE(newKey ? "a key per file" : "one key for the run");
    SetQuick(qmQuickReg::szBNewKey, newKey);
    fs::remove_all(m_keys);
    fs::create_directories(m_keys);
    fs::remove(Out("a.txt.qmp"));
    const std::string top = m_src.Write("F/a.txt", "top");
    const std::string deep = m_src.Write("F/sub/a.txt", "deep");

    const qm::ops::Outcome outcome = Run({m_src.File("F")}, 8);
    EXPECT_EQ(outcome.done, 1u);
    EXPECT_EQ(outcome.skipped, 1u);
    EXPECT_TRUE(m_ui.Boxes().empty()) << "a clash within the run is not a question";
    ASSERT_NE(fs::exists(top), fs::exists(deep)) << "exactly the source that was written is wiped";
    const std::string expected = fs::exists(top) ? "deep" : "top";
    EXPECT_EQ(DecryptedWithKeyFile(Out("a.txt.qmp"), "a.txt", Key("a.txt")), expected);
    EXPECT_EQ(qmtest::ReadFile(fs::exists(top) ? top : deep), fs::exists(top) ? "top" : "deep");
  }
}

// A sink that clears the running flag as soon as a file makes progress, as
// the tray's Break does while a file is under way.
class BreakingSink : public qm::progress::Sink {
 public:
  explicit BreakingSink(std::atomic<bool>& running) : m_running(running) {}
  void SetRange(uint64_t) override {}
  void Step(uint64_t) override { m_running = false; }
  void ShowLabel(const std::string&) override {}
  bool Pump() override { return true; }

 private:
  std::atomic<bool>& m_running;
};

TEST_F(QuickEncryptTest, BreakStopsTheRunWithNoPartialOutput) {
  SetItem(1, m_out + "/");
  SetMain(encreg::szBWipeOriginal, 1);
  SetQuick(qmQuickReg::szBNewKey, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  const std::string big(3 << 20, 'q');
  const std::string a = m_src.Write("a.bin", big), b = m_src.Write("b.bin", big);
  std::atomic<bool> running{true};
  BreakingSink sink(running);

  const qm::ops::Outcome outcome = Run({a, b}, 8, &running, &sink);
  EXPECT_EQ(outcome.status, Status::Cancelled);
  EXPECT_EQ(outcome.done, 0u);
  EXPECT_TRUE(Names(m_out).empty());
  EXPECT_TRUE(Names(m_keys).empty());
  EXPECT_EQ(qmtest::ReadFile(a), big);
  EXPECT_EQ(qmtest::ReadFile(b), big);
}

// "USE SESSION KEY" takes the manager's passphrase and stores no key; once
// the manager is gone the run says so and goes on with a stored new key.
TEST_F(QuickEncryptTest, SessionPassphraseIsUsedWhileTheManagerHoldsIt) {
  SetItem(1, m_out + "/");
  SetQuick(qmQuickReg::szBSession, 1);
  SetQuick(qmQuickReg::szBNaming, 1);
  SetMain(encreg::szBOverwrite, 1);  // the second run replaces the first one's output
  KeyInfoBlock block;
  const std::string secret = "session passphrase";
  ASSERT_TRUE(block.Fill(SecretKind::Passphrase, nullptr, secret.data(), secret.size()));
  ASSERT_TRUE(ApplySession(2, block, 5));
  const std::string a = m_src.Write("a.txt", "in session");

  ASSERT_TRUE(Run({a}, 8).Ok());
  EXPECT_TRUE(Names(m_keys).empty());
  KeyMaterial key;
  key.bytes.Assign(secret);
  EXPECT_EQ(Decrypted(Out("a.txt.qmp"), "a.txt", key), "in session");

  StopManager();
  const size_t boxes = m_ui.Boxes().size();
  m_ui.QueueAnswer(IDOK);   // the manager is gone
  m_ui.QueueAnswer(IDYES);  // replacing the output of the run before
  ASSERT_TRUE(Run({a}, 8).Ok());
  ASSERT_EQ(m_ui.Boxes().size(), boxes + 2);
  EXPECT_EQ(m_ui.Boxes()[boxes].text, kNotFoundText);
  EXPECT_EQ(CQMRegistry().GetSession(), 0);
  EXPECT_EQ(DecryptedWithKeyFile(Out("a.txt.qmp"), "a.txt", Key("a.txt")), "in session");
}

}  // namespace
