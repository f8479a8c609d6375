// The formats store no mode, so every way in and out of them carries the
// permission bits over from the file an output is made from: a file only its
// owner could read does not come back readable by everyone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "operations/archive_ops.h"
#include "operations/file_operations.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

constexpr char kPassphrase[] = "correct horse";

void SetPassphrase(qm::ops::KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind::Passphrase;
  ASSERT_TRUE(key.bytes.Assign(kPassphrase));
}

using qmtest::ModeOf;
using qmtest::Octal;

class FileModesTest : public qmtest::ProfileTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // Fixing the umask at 022 makes a new file's bits predictable, which the exact check in
    // ExpectCarried relies on; TearDown puts the old mask back.
    m_oldMask = ::umask(022);
    m_source = m_dir.Write("in/secret.txt", "only for some eyes");
    // The test parameter is the source's mode: 0600, 0640 or 0644.
    ASSERT_EQ(::chmod(m_source.c_str(), GetParam()), 0);
    // An archive of several sources is open only as far as all of them are.
    m_open = m_dir.Write("in/open.txt", "for every eye");
    // m_open stays at 0644, so an archive holding both it and m_source shows whether the output
    // follows the narrower source.
    ASSERT_EQ(::chmod(m_open.c_str(), 0644), 0);
  }
  void TearDown() override {
    ::umask(m_oldMask);
    ProfileTest::TearDown();
  }

  // What an output made from the source may be at most, and with umask 022
  // exactly: the source's bits as a new file would get them.
  void ExpectCarried(const std::string& output, const char* what) {
    const unsigned mode = ModeOf(output);
    // Any bit set here that the source lacks means the output can be read by more users than the
    // source.
    EXPECT_EQ(mode & ~GetParam(), 0u) << what << " " << Octal(mode) << " opens what the source closed";
    // For example, a 0640 source gives 0640 & 0644 = 0640, and a 0644 source gives 0644, which is
    // what a new file gets under umask 022.
    EXPECT_EQ(mode, GetParam() & 0644) << what << " " << Octal(mode);
  }

  qm::ops::KeyQuestion Answer() {
    // Answers every key question with the test passphrase and true, so decryption never waits on a
    // person.
    return [](bool, const std::string&, qm::ops::KeyMaterial& key) {
      SetPassphrase(key);
      return true;
    };
  }

  void ExtractAll(const std::string& archive, const std::string& destination) {
    qm::ops::ExtractRequest extract;
    extract.archive = archive;
    SetPassphrase(extract.key);
    extract.all = true;
    extract.destination = destination;
    // The key is given up front and every entry is extracted under destination.
    const qm::ops::ArchiveOutcome outcome = qm::ops::ExtractFromArchive(extract);
    ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  }

  mode_t m_oldMask = 022;
  qmtest::TempDir m_dir, m_out;
  std::string m_source, m_open;
  qm::platform::ScriptedUi m_ui;
  // Declared after m_ui so that the UI it installs already exists; it keeps the scripted UI in
  // place for the whole test.
  qm::platform::ScopedUi m_scope{m_ui};
};

TEST_P(FileModesTest, EncryptedFileAndItsDecryptionKeepTheSourcesBits) {
  qm::ops::EncryptRequest request;
  request.paths = {m_source};
  request.algMode = 3;
  SetPassphrase(request.key);
  const qm::ops::Outcome encrypted = qm::ops::EncryptFiles(request);
  ASSERT_TRUE(encrypted.Ok()) << encrypted.Message();
  // The encrypted file sits beside the source, named with .qmp added.
  ExpectCarried(m_source + ".qmp", "encrypted file");

  qm::ops::DecryptRequest decrypt;
  decrypt.paths = {m_source + ".qmp"};
  decrypt.destination = m_out.Str();
  decrypt.askKey = Answer();
  const qm::ops::Outcome decrypted = qm::ops::DecryptFiles(decrypt);
  ASSERT_TRUE(decrypted.Ok()) << decrypted.Message();
  ExpectCarried(m_out.File("secret.txt"), "decrypted file");
}

TEST_P(FileModesTest, OneFileToANamedDestinationKeepsTheSourcesBits) {
  const std::string destination = m_dir.File("named.qmp");
  qm::ops::EncryptFileRequest request;
  request.source = m_source.c_str();
  request.destination = destination.c_str();
  SetPassphrase(request.key);
  const qm::ops::Outcome outcome = qm::ops::EncryptFileTo(request);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  ExpectCarried(destination, "named destination");
}

TEST_P(FileModesTest, ArchivesAndTheirEntriesKeepWhatAllSourcesAllow) {
  const std::string made = m_dir.File("made.qma"), added = m_dir.File("added.qma");
  // Each way builds an archive from both sources and extracts it into its own folder under m_out,
  // for the checks after the loop.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"encrypted into an archive",
       [&] {
         qm::ops::EncryptRequest request;
         request.paths = {m_open, m_source};
         request.output = made;
         request.algMode = 3;
         SetPassphrase(request.key);
         const qm::ops::Outcome outcome = qm::ops::EncryptIntoArchive(request);
         ASSERT_TRUE(outcome.Ok()) << outcome.Message();
         ExpectCarried(made, "new archive");
         ExtractAll(made, m_out.File("made"));
       }},
      {"added to a new archive",
       [&] {
         qm::ops::AddToArchiveRequest request;
         request.archive = added;
         request.files = {m_open, m_source};
         request.code = 3;
         SetPassphrase(request.key);
         const qm::ops::ArchiveOutcome outcome = qm::ops::AddToArchive(request);
         ASSERT_TRUE(outcome.Ok()) << outcome.Message();
         ExpectCarried(added, "archive added to");
         ExtractAll(added, m_out.File("added"));
       }},
  };
  for (const auto& [name, way] : ways) {
    // Labels any failure inside the way with the way's name.
    SCOPED_TRACE(name);
    way();
  }
  // Every extracted entry, open.txt included, is expected at the source's mode, so an entry takes
  // the narrowest bits of all the archive's sources rather than its own.
  for (const char* folder : {"made", "added"})
    for (const char* file : {"secret.txt", "open.txt"})
      ExpectCarried(m_out.File(std::string(folder) + "/" + file), "extracted entry");
}

// Each mode gets its own test instance, named from the mode's octal form.
INSTANTIATE_TEST_SUITE_P(SourceModes, FileModesTest, ::testing::Values(0600u, 0640u, 0644u),
                         [](const ::testing::TestParamInfo<unsigned>& info) { return "Mode" + Octal(info.param); });

}  // namespace
