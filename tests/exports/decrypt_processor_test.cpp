// The decrypt command: one question, the check against the first file, the
// run over the list, and what each refusal leaves behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/entry_reference.h"
#include "engine/files/decrypt_processor.h"
#include "engine/files/file_encrypt.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

using namespace entrytest;
namespace fs = std::filesystem;

// Records, in order, each path the run announces and the count text after each finished file. The
// tests compare these with the input list and with the "n of m files" texts. The size is ignored.
class RecordingView : public qm::progress::RunView {
 public:
  void OnFile(const std::string& path, uint64_t size) override { files.push_back(path); }
  void OnFileDone(unsigned, unsigned, const std::string& text) override { counts.push_back(text); }
  std::vector<std::string> files;
  std::vector<std::string> counts;
};

// Encrypted files and decrypted outputs share m_dir, while plain sources live in m_sources. So a
// plain file beside a .qmp can only have come from decryption.
class DecryptTest : public qmtest::ProfileTest {
 protected:
  // Encrypts `data` into `name`.qmp with `password` (or the test key block).
  std::string Encrypted(const std::string& name, const std::string& data, const char* password = kPassword,
                        uint8_t code = 3) {
    // The source goes to the other folder, so nothing named `name` exists in m_dir until a decrypt
    // writes it.
    const std::string source = m_sources.Write(name, data);
    const std::string output = m_dir.File(name + ".qmp");
    // This processor is set to `code` only so that KeyBlock builds a block for that algorithm.
    // Seed 7 is the block the key test later supplies as the right one.
    CCryptProcessor geometry;
    geometry.SetAlgMode(code);
    const std::string block = KeyBlock(geometry, 7);
    // A null password switches both the material (the key block's bytes) and the kind argument (2
    // instead of 0).
    const void* material = password ? static_cast<const void*>(password) : block.data();
    // EXPECT rather than ASSERT, so a failed encryption still returns the path and the test goes
    // on to fail on its own checks.
    EXPECT_EQ(QMEncryptFile(source.c_str(), output.c_str(), material, password ? 0 : 2, code, nullptr, nullptr, 0), 1);
    return output;
  }

  // Runs the decrypt command and returns the code it throws (-1 for none).
  int Decrypt(CDecryptProcessor& processor, const std::vector<std::string>& paths, bool* completed = nullptr) {
    // The same view is attached on every call, so files and counts accumulate over repeated runs
    // within one test.
    processor.SetRunView(&m_view);
    try {
      // `completed` is written only on a normal return; after a throw the caller's flag keeps the
      // value it started with.
      const bool done = processor.DecryptFilesWithPrompt(paths);
      if (completed) *completed = done;
    } catch (CQMException* failure) {
      const int code = failure->Code();
      failure->Delete();
      return code;
    }
    // -1 only means nothing was thrown. Whether the run finished is reported separately through
    // `completed`.
    return -1;
  }

  // Looks in m_dir, where decrypted files land beside their .qmp.
  bool Exists(const std::string& name) const { return fs::exists(m_dir.File(name)); }

  qmtest::TempDir m_dir;
  qmtest::TempDir m_sources;
  // m_scope is declared after m_ui, so it is built after the scripted UI and destroyed before it.
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
  RecordingView m_view;
};

// One queued passphrase serves all three files. c.bin uses code 19, not 3, so each file must be
// read with its own stored algorithm.
TEST_F(DecryptTest, AsksOnceAndDecryptsEveryFileBesideItself) {
  const std::vector<std::string> paths = {Encrypted("a.txt", "alpha"), Encrypted("b.txt", TextBytes(70000)),
                                          Encrypted("c.bin", RandomBytes(131072, 4), kPassword, 19)};
  m_ui.QueuePassphrase(std::string(kPassword));
  CDecryptProcessor processor;
  bool completed = false;
  EXPECT_EQ(Decrypt(processor, paths, &completed), -1);
  EXPECT_TRUE(completed);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("a.txt")), "alpha");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("b.txt")), TextBytes(70000));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("c.bin")), RandomBytes(131072, 4)) << "its own algorithm and mode";
  // A single dialog proves the passphrase was asked once for the whole list, not once per file.
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[0].kind, qm::platform::DialogCall::Kind::Passphrase);
  // confirm is false, so decryption asks for the passphrase without a second entry to verify it.
  EXPECT_FALSE(m_ui.Dialogs()[0].confirm);
  EXPECT_EQ(m_view.files, paths);
  EXPECT_EQ(m_view.counts, (std::vector<std::string>{"1 of 3 files have been processed",
                                                      "2 of 3 files have been processed",
                                                      "3 of 3 files have been processed"}));
}

// The wrong passphrase throws QM_INVALID_PASSWORD. No output exists and the view never announced a
// file, so the check runs before any file is processed.
TEST_F(DecryptTest, WrongPasswordIsRefusedBeforeAnythingIsWritten) {
  const std::string path = Encrypted("a.txt", "alpha");
  m_ui.QueuePassphrase(std::string("wrong"));
  CDecryptProcessor processor;
  EXPECT_EQ(Decrypt(processor, {path}), QM_INVALID_PASSWORD);
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_TRUE(m_view.files.empty());
}

// The file is key-encrypted (null password, code 8). The question callback must report keyBased,
// and it loads the processor's key from a block built from `seed`.
TEST_F(DecryptTest, KeyFilesAreCheckedAndAWrongKeyIsCode55) {
  const std::string path = Encrypted("k.txt", "keyed", nullptr, 8);
  CDecryptProcessor processor;
  // `seed` is captured by reference, so changing it later changes the block the second run
  // receives.
  uint8_t seed = 8;  // a different key block
  processor.SetKeyQuestion([&](CCryptProcessor& p, bool keyBased, const std::string&) {
    EXPECT_TRUE(keyBased);
    p.Key().SetKeyInfo(KeyBlock(p, seed).data(), 2);
    return true;
  });
  // A block from seed 8 does not match the seed-7 block used to encrypt, so the run throws
  // QM_INVALID_KEY and writes nothing.
  EXPECT_EQ(Decrypt(processor, {path}), QM_INVALID_KEY);
  EXPECT_FALSE(Exists("k.txt"));
  // The same processor is reused, and its question is called again with the matching seed 7.
  seed = 7;
  EXPECT_EQ(Decrypt(processor, {path}), -1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("k.txt")), "keyed");
}

// A file whose first byte is 15 or 30 ends the run normally but with completed false and an error
// box.
TEST_F(DecryptTest, OldVersionsAreRefusedBeforeAnyQuestion) {
  for (char first : {char(15), char(30)}) {
    const std::string path = m_dir.Write("old.qmp", std::string(1, first) + std::string(70, 'x'));
    CDecryptProcessor processor;
    // Starting at true makes the expected false prove the flag was actually written.
    bool completed = true;
    EXPECT_EQ(Decrypt(processor, {path}, &completed), -1);
    EXPECT_FALSE(completed);
    ASSERT_FALSE(m_ui.Boxes().empty());
    EXPECT_EQ(m_ui.Boxes().back().text, "Wrong version of file.");
    EXPECT_EQ(m_ui.Boxes().back().caption, "ERROR");
    EXPECT_EQ(m_ui.Boxes().back().flags, MB_ICONERROR);
  }
  // Across both files no dialog appeared, so the version check comes before any passphrase
  // question.
  EXPECT_TRUE(m_ui.Dialogs().empty());
}

// b.txt was encrypted with "other". a.txt is decrypted, then b fails with an "Invalid password."
// box rather than an exception, and c is never reached.
TEST_F(DecryptTest, ADifferentPasswordStopsTheRunAfterItsMessage) {
  const std::vector<std::string> paths = {Encrypted("a.txt", "alpha"), Encrypted("b.txt", "beta", "other"),
                                          Encrypted("c.txt", "gamma")};
  m_ui.QueuePassphrase(std::string(kPassword));
  CDecryptProcessor processor;
  bool completed = true;
  EXPECT_EQ(Decrypt(processor, paths, &completed), -1);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_FALSE(Exists("b.txt") || Exists("c.txt"));
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Invalid password.");
  // Only a.txt finished, so only one count text was recorded.
  EXPECT_EQ(m_view.counts.size(), 1u);
}

// The .qma holds the same bytes as a valid .qmp and only its name differs. ProcessFile is called
// directly with no passphrase queued, and the file is answered with an info box and not decrypted.
TEST_F(DecryptTest, ArchivesAreLeftToTheArchiveCommands) {
  const std::string path = Encrypted("a.txt", "alpha");
  const std::string archive = m_dir.File("a.qma");
  fs::copy_file(path, archive);
  CDecryptProcessor processor;
  processor.ProcessFile(archive, m_dir.Str());
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "File " + archive + " is an archive.\nTo work with archive, open it separately.");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_ICONINFORMATION);
  EXPECT_FALSE(Exists("a.txt"));
}

// A cancel arriving through the run sink partway through the 384 KiB file ends the run with a box,
// not an exception.
TEST_F(DecryptTest, CancelLeavesNoOutput) {
  const std::string path = Encrypted("big.bin", RandomBytes(6 * 65536, 2));
  m_ui.QueuePassphrase(std::string(kPassword));
  CancelAfter cancel(3);
  CDecryptProcessor processor;
  processor.SetRunSink(&cancel.sink);
  EXPECT_EQ(Decrypt(processor, {path}), -1);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "Operation canceled.");
  // The first entry is the .qmp and the folder holds exactly one entry, so the partly written
  // big.bin was removed.
  EXPECT_EQ(fs::directory_iterator(m_dir.Path())->path(), path) << "only the encrypted file stays";
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);
}

// With overwrite off, the existing a.txt prompts a question. IDNO leads to Save As, and cancelling
// it skips the entry while leaving "mine" intact.
TEST_F(DecryptTest, ExistingOutputAnsweredNoThenSaveAsCancelledIsSkipped) {
  CQMRegistry().WriteBYTE(encreg::szBOverwrite, 0, nullptr);
  const std::string path = Encrypted("a.txt", "alpha");
  m_dir.Write("a.txt", "mine");
  m_ui.QueuePassphrase(std::string(kPassword));
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(std::nullopt);
  CDecryptProcessor processor;
  bool completed = false;
  EXPECT_EQ(Decrypt(processor, {path}, &completed), -1);
  EXPECT_TRUE(completed) << "a skipped entry is no failure";
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("a.txt")), "mine");
  ASSERT_EQ(m_ui.Dialogs().size(), 2u);
  // The second dialog is that Save As. It offers one filter and takes "txt" from the output name
  // as the default extension.
  EXPECT_EQ(m_ui.Dialogs()[1].request.filters.size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[1].request.defaultExtension, "txt");
}

// Decrypts one file twice. With the restore setting off, the written time is the current time;
// with it on, it is within a microsecond of the source's time.
TEST_F(DecryptTest, RestoreTimeSetsTheLastWriteTime) {
  const std::string source = m_sources.Write("t.txt", "timed");
  // Backdating by 400 days keeps a fresh write time far outside the one-microsecond window, so the
  // off case cannot pass by accident.
  const auto old = fs::last_write_time(source) - std::chrono::hours(24 * 400);
  fs::last_write_time(source, old);
  const std::string path = m_dir.File("t.qmp");
  ASSERT_EQ(QMEncryptFile(source.c_str(), path.c_str(), kPassword, 0, 3, nullptr, nullptr, 0), 1);
  for (bool restore : {false, true}) {
    CQMRegistry().WriteBYTE(encreg::szBRestoreTime, restore ? 1 : 0, nullptr);
    // Removing the previous output means each pass writes anew and no overwrite question is
    // raised.
    fs::remove(m_dir.File("t.txt"));
    m_ui.QueuePassphrase(std::string(kPassword));
    CDecryptProcessor processor;
    EXPECT_EQ(Decrypt(processor, {path}), -1);
    // The stored time keeps 100-nanosecond steps.
    const auto apart = fs::last_write_time(m_dir.File("t.txt")) - old;
    EXPECT_EQ(apart < std::chrono::microseconds(1) && apart > -std::chrono::microseconds(1), restore);
  }
}

// "new/place" is two missing levels deep, and the run still writes a.txt into it.
TEST_F(DecryptTest, DestinationFolderIsCreatedWhenMissing) {
  const std::string path = Encrypted("a.txt", "alpha");
  m_ui.QueuePassphrase(std::string(kPassword));
  CDecryptProcessor processor;
  processor.SetDestination(m_dir.File("new/place"));
  EXPECT_EQ(Decrypt(processor, {path}), -1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("new/place/a.txt")), "alpha");
}

}  // namespace
