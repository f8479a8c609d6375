// The file operations as a front end drives them: requests in, outcomes out,
// with the questions answered by callbacks and the scripted UI port.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/files/crypt_processor.h"
#include "engine/files/file_encrypt.h"
#include "engine/format/format_constants.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"
#include "operations/file_operations.h"
#include "operations/key_operations.h"
#include "operations/wipe_operation.h"
#include "platform/file.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

using qm::ops::Outcome;
using qm::ops::Status;
namespace fs = std::filesystem;

constexpr char kPassphrase[] = "correct horse";

// A fatal assertion in a void helper returns only from the helper, so a failed Assign here does
// not by itself stop the calling test.
void SetPassphrase(qm::ops::KeyMaterial& key, const char* text = kPassphrase) {
  key.kind = qm::crypto::KeyKind::Passphrase;
  ASSERT_TRUE(key.bytes.Assign(text));
}

class FileOperationsTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // The overwrite setting is written as 0 before each test, so an existing output is settled by
    // a question to the scripted UI, as AnOutputTheUserKeepsIsCountedAsSkipped relies on.
    CQMRegistry().WriteBYTE(encreg::szBOverwrite, 0, nullptr);
  }

  // Encrypts `sources` one by one beside themselves with the test passphrase.
  Outcome EncryptBeside(const std::vector<std::string>& sources) {
    qm::ops::EncryptRequest request;
    request.paths = sources;
    request.algMode = 3;
    SetPassphrase(request.key);
    // Each source gets its own output: the source's path with .qmp added.
    return qm::ops::EncryptFiles(request);
  }

  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  // Declared after m_ui so that m_ui is built before this scope installs it and outlives it.
  qm::platform::ScopedUi m_scope{m_ui};
};

TEST_F(FileOperationsTest, EncryptThenDecryptThroughTheKeyQuestion) {
  const std::string a = m_dir.Write("a.txt", std::string(5000, 'a'));
  const std::string b = m_dir.Write("b.txt", "bee");
  Outcome encrypted = EncryptBeside({a, b});
  ASSERT_TRUE(encrypted.Ok()) << encrypted.Message();
  // done counts the outputs written, one for each source.
  EXPECT_EQ(encrypted.done, 2u);

  qmtest::TempDir out;
  qm::ops::DecryptRequest request;
  request.paths = {a + ".qmp", b + ".qmp"};
  request.destination = out.Str();
  std::vector<bool> keyBased;
  // The question gets the first path of the run; isKeyBased false means a passphrase is wanted.
  request.askKey = [&](bool isKeyBased, const std::string& first, qm::ops::KeyMaterial& key) {
    keyBased.push_back(isKeyBased);
    EXPECT_EQ(first, a + ".qmp");
    SetPassphrase(key);
    return true;
  };
  Outcome decrypted = qm::ops::DecryptFiles(request);
  ASSERT_TRUE(decrypted.Ok()) << decrypted.Message();
  EXPECT_EQ(decrypted.done, 2u);
  // One answer serves both files, so the key given for the first is used for the second.
  EXPECT_EQ(keyBased, std::vector<bool>{false}) << "asked once, for a passphrase";
  EXPECT_EQ(qmtest::ReadFile(out.File("a.txt")), std::string(5000, 'a'));
  EXPECT_EQ(qmtest::ReadFile(out.File("b.txt")), "bee");
}

// --compress and --no-compress are choices for every file: under the
// default "only compressible files" a request that names one is obeyed even
// where the samples would say otherwise.
TEST_F(FileOperationsTest, AnExplicitCompressChoiceOverridesTheSamples) {
  std::string noise(200000, '\0'), text;
  uint32_t state = 1;
  // A fixed linear congruential step gives the same noise on every run; the byte comes from the
  // high bits of the state, not the low ones.
  for (char& c : noise) c = char((state = state * 1103515245u + 12345u) >> 23);
  while (text.size() < 200000) text += "compressible words, again and again. ";
  const std::string a = m_dir.Write("noise.bin", noise), b = m_dir.Write("text.txt", text);
  struct Case {
    std::optional<bool> compress;
    uint8_t noiseFlag, textFlag;
  } cases[] = {{std::nullopt, 0, 2}, {true, 2, 2}, {false, 0, 0}};
  for (const Case& c : cases) {
    qm::ops::EncryptRequest request;
    request.paths = {a, b};
    request.algMode = 3;
    request.compress = c.compress;
    // Earlier outputs are removed so that no overwrite question comes up between cases.
    fs::remove(a + ".qmp");
    fs::remove(b + ".qmp");
    SetPassphrase(request.key);
    ASSERT_TRUE(qm::ops::EncryptFiles(request).Ok());
    // Byte 5 of the output holds the flags that kFlagCompress is masked out of.
    EXPECT_EQ(qmtest::ReadFile(a + ".qmp")[5] & CCryptProcessor::kFlagCompress, c.noiseFlag);
    EXPECT_EQ(qmtest::ReadFile(b + ".qmp")[5] & CCryptProcessor::kFlagCompress, c.textFlag);
  }
}

// The key keeps only 299 characters of its password; the files after the
// first are checked with the whole passphrase all the same.
TEST_F(FileOperationsTest, APassphraseLongerThanTheKeysFieldDecryptsEveryFileOfARun) {
  // 299 fits the key's field exactly, 300 is one over it, and 1024 is far over it.
  for (const size_t length : {size_t(299), size_t(300), size_t(1024)}) {
    SCOPED_TRACE(length);
    std::string passphrase(length, 'p');
    // The characters run from '!' to 'z' and vary along the string, so a passphrase cut short
    // differs from the whole one.
    for (size_t i = 0; i < length; ++i) passphrase[i] = char('!' + (i * 31) % 90);
    std::vector<std::string> encrypted;
    qmtest::TempDir in;
    qm::ops::EncryptRequest request;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) request.paths.push_back(in.Write(name, name));
    request.algMode = 3;
    SetPassphrase(request.key, passphrase.c_str());
    Outcome outcome = qm::ops::EncryptFiles(request);
    ASSERT_TRUE(outcome.Ok()) << outcome.Message();
    for (const std::string& path : request.paths) encrypted.push_back(path + ".qmp");

    qmtest::TempDir out;
    qm::ops::DecryptRequest decrypt;
    decrypt.paths = encrypted;
    decrypt.destination = out.Str();
    decrypt.askKey = [&](bool, const std::string&, qm::ops::KeyMaterial& key) {
      SetPassphrase(key, passphrase.c_str());
      return true;
    };
    Outcome decrypted = qm::ops::DecryptFiles(decrypt);
    // done shows how many files came through before a failure, telling a failure on the first file
    // apart from one on a later file.
    ASSERT_TRUE(decrypted.Ok()) << decrypted.Message() << " after " << decrypted.done << " files";
    EXPECT_EQ(decrypted.done, 3u);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) EXPECT_EQ(qmtest::ReadFile(out.File(name)), name);
  }
}

// With one key and IV for two files in output feedback, the XOR of the two
// encrypted files is the XOR of their contents: one known file gives away
// the other. Each file of a passphrase run has a salt, so a key, of its own.
TEST_F(FileOperationsTest, FilesOfOnePassphraseRunDoNotShareAKeystream) {
  std::string known, secret;
  // Letters for the known file and digits for the secret, 188 of each, so the two outputs line up
  // byte for byte.
  for (int i = 0; i < 188; ++i) {
    known += char('a' + i % 26);
    secret += char('0' + (i * 7) % 10);
  }
  const std::string a = m_dir.Write("a.txt", known);
  const std::string b = m_dir.Write("b.txt", secret);
  qm::ops::EncryptRequest request;
  request.paths = {a, b};
  request.algMode = 3;
  // Compression is off so that each ciphertext byte sits at the same offset as its plain byte.
  request.compress = false;
  SetPassphrase(request.key);
  Outcome outcome = qm::ops::EncryptFiles(request);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();

  using namespace qm::engine;
  const std::string first = qmtest::ReadFile(a + ".qmp"), second = qmtest::ReadFile(b + ".qmp");
  // Both names, a.txt and b.txt, are five bytes, so in both files the data starts after the
  // header, the name and one chunk length field.
  const size_t data = kHeaderBase + 5 + kChunkLengthSize;  // names of five bytes, one chunk
  ASSERT_EQ(first.size(), second.size());
  ASSERT_GE(first.size(), data + known.size());
  // Different salts are what give each file a key of its own.
  EXPECT_NE(first.substr(kOffsetSalt, kSaltSize), second.substr(kOffsetSalt, kSaltSize));
  size_t recovered = 0;
  for (size_t i = 0; i < known.size(); ++i)
    recovered += (first[data + i] ^ second[data + i] ^ known[i]) == secret[i];
  EXPECT_LT(recovered, 16u) << "bytes of the second file read off the first";

  qmtest::TempDir out;
  qm::ops::DecryptRequest decrypt;
  decrypt.paths = {a + ".qmp", b + ".qmp"};
  decrypt.destination = out.Str();
  decrypt.askKey = [](bool, const std::string&, qm::ops::KeyMaterial& key) {
    SetPassphrase(key);
    return true;
  };
  ASSERT_TRUE(qm::ops::DecryptFiles(decrypt).Ok());
  // Despite their different salts, both files decrypt with the one passphrase answer.
  EXPECT_EQ(qmtest::ReadFile(out.File("b.txt")), secret);
}

// Asking about every output first reads each file's name with its own key;
// the run then decrypts each file with that key again: one of another
// algorithm and one of another passphrase must not be handed a key made
// for a different salt or code.
TEST_F(FileOperationsTest, OutputsAskedAboutFirstDecryptEachFileWithItsOwnKey) {
  struct Source {
    const char* name;
    uint8_t algMode;
    const char* passphrase;
  };
  // one and two share a code and a passphrase, three has another code, four returns to the first
  // code, and other, with another passphrase, comes last so that it can be left off.
  const Source sources[] = {{"one.txt", 3, kPassphrase},
                            {"two.txt", 3, kPassphrase},
                            {"three.txt", 4 * 2 + 2, kPassphrase},
                            {"four.txt", 3, kPassphrase},
                            {"other.txt", 3, "another passphrase"}};
  std::vector<std::string> encrypted;
  for (const Source& source : sources) {
    qm::ops::EncryptRequest request;
    request.paths = {m_dir.Write(source.name, std::string(source.name) + " holds these words")};
    request.algMode = source.algMode;
    SetPassphrase(request.key, source.passphrase);
    const Outcome outcome = qm::ops::EncryptFiles(request);
    ASSERT_TRUE(outcome.Ok()) << outcome.Message();
    encrypted.push_back(request.paths.front() + ".qmp");
  }

  for (const bool withOther : {false, true}) {
    SCOPED_TRACE(withOther ? "with a file of another passphrase" : "one passphrase");
    qmtest::TempDir out;
    // two.txt already stands in the output folder, so it alone is passed to beforeRun, and ask
    // answers yes to replacing it.
    out.Write("two.txt", "stands already");
    qm::ops::DecryptRequest decrypt;
    // Without the other file the last path is dropped, leaving four.
    decrypt.paths.assign(encrypted.begin(), encrypted.end() - (withOther ? 0 : 1));
    decrypt.destination = out.Str();
    decrypt.askKey = [](bool, const std::string&, qm::ops::KeyMaterial& key) {
      SetPassphrase(key);
      return true;
    };
    std::vector<std::string> standing;
    decrypt.existing.rule = qm::ops::ExistingRule::Ask;
    decrypt.existing.beforeRun = [&](const std::vector<std::string>& outputs) {
      standing = outputs;
      return true;
    };
    decrypt.existing.ask = [](std::string&) { return true; };
    const Outcome outcome = qm::ops::DecryptFiles(decrypt);
    EXPECT_EQ(standing, std::vector<std::string>{out.File("two.txt")});
    // The first four come out whole in both runs, so each was decrypted with a key for its own
    // salt and code, not with the key of the file read before it.
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(qmtest::ReadFile(out.File(sources[i].name)), std::string(sources[i].name) + " holds these words");
    if (!withOther) {
      EXPECT_TRUE(outcome.Ok()) << outcome.Message();
      continue;
    }
    // With the other file, the run fails on it after four are done and leaves no output for it.
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.done, 4u);
    EXPECT_FALSE(fs::exists(out.File("other.txt")));
  }
}

// An empty passphrase protects nothing; the ways to make something new with
// one are refused with the passphrase dialog's own words and write nothing.
TEST_F(FileOperationsTest, NothingNewIsEncryptedWithAnEmptyPassphrase) {
  const std::string a = m_dir.Write("a.txt", "alpha");
  const std::string archive = m_dir.File("new.qma");
  const std::string single = m_dir.File("single.qmp");
  // Each case tries one way of making new encrypted output with an empty passphrase; the archive
  // case converts its ArchiveOutcome to an Outcome so that all share one check.
  const std::pair<const char*, std::function<Outcome()>> cases[] = {
      {"separately",
       [&] {
         qm::ops::EncryptRequest request;
         request.paths = {a};
         SetPassphrase(request.key, "");
         return qm::ops::EncryptFiles(request);
       }},
      {"into an archive",
       [&] {
         qm::ops::EncryptRequest request;
         request.paths = {a};
         request.output = archive;
         SetPassphrase(request.key, "");
         return qm::ops::EncryptIntoArchive(request);
       }},
      {"to a named file",
       [&] {
         qm::ops::EncryptFileRequest request;
         request.source = a.c_str();
         request.destination = single.c_str();
         SetPassphrase(request.key, "");
         return qm::ops::EncryptFileTo(request);
       }},
      {"adding to a new archive",
       [&] {
         qm::ops::AddToArchiveRequest request;
         request.archive = archive;
         request.files = {a};
         request.code = 2;
         SetPassphrase(request.key, "");
         return Outcome(qm::ops::AddToArchive(request));
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, Status::Failed);
    // The message is the same for all four ways.
    EXPECT_EQ(outcome.Message(), "Enter password.");
  }
  EXPECT_FALSE(fs::exists(a + ".qmp"));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(single));
}

// Files made with an empty passphrase before it was refused stay readable.
TEST_F(FileOperationsTest, AFileMadeWithAnEmptyPassphraseStillDecrypts) {
  const std::string a = m_dir.Write("a.txt", "made long ago");
  {
    // The file is written directly through the engine, which does not apply the operations'
    // refusal, so it stands for a file made before the refusal.
    CCryptProcessor maker;
    maker.SetAlgMode(3);
    maker.Key().GenerateKeyFromPassword("", 1);
    CFileInfo info = qm::engine::MakeFileInfo(a);
    maker.SetCurrentFile(&info);
    qm::platform::File out = qm::platform::File::Open(a + ".qmp", qm::platform::Access::ReadWrite,
                                                      qm::platform::Share::None,
                                                      qm::platform::Disposition::CreateAlways);
    ASSERT_TRUE(out.IsOpen());
    maker.EncryptEntry(out);
    // The current file is cleared while info is still in scope, and the block ends before
    // decryption begins.
    maker.SetCurrentFile(nullptr);
  }
  qmtest::TempDir out;
  qm::ops::DecryptRequest request;
  request.paths = {a + ".qmp"};
  request.destination = out.Str();
  // Decryption accepts the empty passphrase that the operations refuse for encryption.
  request.askKey = [](bool, const std::string&, qm::ops::KeyMaterial& key) {
    SetPassphrase(key, "");
    return true;
  };
  Outcome decrypted = qm::ops::DecryptFiles(request);
  ASSERT_TRUE(decrypted.Ok()) << decrypted.Message();
  EXPECT_EQ(qmtest::ReadFile(out.File("a.txt")), "made long ago");
}

TEST_F(FileOperationsTest, DecryptEndsAsCancelledOrFailedWithTheCode) {
  const std::string a = m_dir.Write("a.txt", "alpha");
  ASSERT_TRUE(EncryptBeside({a}).Ok());
  qmtest::TempDir out;
  qm::ops::DecryptRequest request;
  request.paths = {a + ".qmp"};
  request.destination = out.Str();

  // Returning false from the key question ends the run as Cancelled, with nothing reported.
  request.askKey = [](bool, const std::string&, qm::ops::KeyMaterial&) { return false; };
  Outcome cancelled = qm::ops::DecryptFiles(request);
  EXPECT_EQ(cancelled.status, Status::Cancelled);
  EXPECT_FALSE(cancelled.reported);

  request.askKey = [](bool, const std::string&, qm::ops::KeyMaterial& key) {
    SetPassphrase(key, "wrong");
    return true;
  };
  Outcome wrong = qm::ops::DecryptFiles(request);
  EXPECT_EQ(wrong.status, Status::Failed);
  EXPECT_EQ(wrong.code, QM_INVALID_PASSWORD);
  EXPECT_EQ(wrong.Message(), "Invalid password.");
  // A wrong passphrase writes nothing into the destination.
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

// A later file of the run cut short fails where its bytes end: its leading
// fields (flags, code, salt, key check) as a read failure, a header cut
// after them as the damage the checksum stands for.
TEST_F(FileOperationsTest, AFileCutShortFailsTheRunWithTheCodeOfWhereItEnds) {
  const std::string a = m_dir.Write("a.txt", "alpha");
  const std::string b = m_dir.Write("b.txt", "bravo");
  ASSERT_TRUE(EncryptBeside({a, b}).Ok());
  const std::string whole = qmtest::ReadFile(b + ".qmp");
  const struct {
    size_t length;
    uint32_t code;
  } cases[] = {{0, QM_READ_FAILED}, {3, QM_READ_FAILED}, {6, QM_READ_FAILED}, {7, QM_READ_FAILED},
               {22, QM_READ_FAILED}, {23, QM_BAD_CHECKSUM}, {whole.size() - 1, QM_BAD_CHECKSUM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string cut = m_dir.Write("cut.txt.qmp", whole.substr(0, c.length));
    qmtest::TempDir out;
    qm::ops::DecryptRequest request;
    // The whole first file ahead of the cut one makes the cut file a later file of the run, read
    // with the key already given.
    request.paths = {a + ".qmp", cut};
    request.destination = out.Str();
    request.askKey = [](bool, const std::string&, qm::ops::KeyMaterial& key) {
      SetPassphrase(key);
      return true;
    };
    // The box count before the run, so that exactly one new box can be checked.
    const size_t shown = m_ui.Boxes().size();
    const Outcome outcome = qm::ops::DecryptFiles(request);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_TRUE(outcome.reported);
    EXPECT_EQ(outcome.done, 1u);
    EXPECT_FALSE(fs::exists(out.File("b.txt")));
    // The run reports its failure itself, as the failure's own text.
    const Outcome expected = qm::ops::Attempt([&] {
      if (c.code == QM_READ_FAILED) ThrowQM(QM_READ_FAILED, cut);
      ThrowQM(c.code);
    });
    ASSERT_EQ(m_ui.Boxes().size(), shown + 1);
    EXPECT_EQ(m_ui.Boxes().back().text, expected.Message());
  }
}

// A person who mistypes is told and asked again, up to three tries; a
// front end that gives its key in advance is asked once, as before.
TEST_F(FileOperationsTest, AWrongPassphraseIsAskedForAgainOnlyWhenAPersonAnswers) {
  const std::string a = m_dir.Write("a.txt", "alpha");
  ASSERT_TRUE(EncryptBeside({a}).Ok());
  struct Case {
    bool askAgain;
    std::vector<const char*> answers;
    size_t asked;
    bool decrypted;
  } cases[] = {
      {false, {"wrong", kPassphrase}, 1, false},
      {true, {"wrong", kPassphrase}, 2, true},
      {true, {"wrong", "worse", kPassphrase}, 3, true},
      {true, {"wrong", "worse", "worst", kPassphrase}, 3, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.askAgain) + "/" + std::to_string(c.answers.size());
    qmtest::TempDir out;
    qm::platform::ScriptedUi ui;
    // A UI of its own for each case, so that Boxes counts only this case's messages.
    qm::platform::ScopedUi scope(ui);
    qm::ops::DecryptRequest request;
    request.paths = {a + ".qmp"};
    request.destination = out.Str();
    request.askAgain = c.askAgain;
    size_t asked = 0;
    request.askKey = [&](bool, const std::string&, qm::ops::KeyMaterial& key) {
      SetPassphrase(key, c.answers[asked++]);
      return true;
    };
    const Outcome outcome = qm::ops::DecryptFiles(request);
    EXPECT_EQ(asked, c.asked) << label;
    // Each wrong answer that is asked again is told first.
    ASSERT_EQ(ui.Boxes().size(), c.askAgain ? c.asked - 1 : 0) << label;
    for (const auto& box : ui.Boxes()) EXPECT_EQ(box.text, "Invalid password.") << label;
    if (c.decrypted) {
      EXPECT_TRUE(outcome.Ok()) << label << ": " << outcome.Message();
      EXPECT_EQ(qmtest::ReadFile(out.File("a.txt")), "alpha") << label;
    } else {
      EXPECT_EQ(outcome.status, Status::Failed) << label;
      EXPECT_EQ(outcome.code, QM_INVALID_PASSWORD) << label;
      EXPECT_TRUE(fs::is_empty(out.Path())) << label;
    }
  }
}

TEST_F(FileOperationsTest, EncryptRefusesAnUnreadableSourceBeforeAskingAnything) {
  const std::string good = m_dir.Write("good.txt", "x");
  const std::string missing = m_dir.File("missing.txt");
  qm::ops::EncryptRequest request;
  request.paths = {good, missing};
  bool prepared = false;
  // prepare returning true would let the run go on; the check is that it is never reached.
  request.prepare = [&](const qm::ops::SourceSummary&, qm::ops::EncryptRequest&) { return prepared = true; };
  Outcome outcome = qm::ops::EncryptFiles(request);
  // The missing source refuses the whole run before anything is written, so the readable one is
  // not encrypted either.
  EXPECT_EQ(outcome.status, Status::Refused);
  EXPECT_EQ(outcome.code, QM_OPEN_FAILED);
  EXPECT_EQ(outcome.subject, missing);
  EXPECT_FALSE(prepared);
  EXPECT_FALSE(fs::exists(good + ".qmp"));
}

TEST_F(FileOperationsTest, PrepareSeesTheSourcesAndChoosesOutputAndKey) {
  const std::string a = m_dir.Write("in/a.txt", std::string(300, 'a'));
  m_dir.Write("in/sub/b.txt", std::string(40, 'b'));
  const std::string archive = m_dir.File("all.qma");
  qm::ops::EncryptRequest request;
  request.paths = {m_dir.File("in")};
  request.prepare = [&](const qm::ops::SourceSummary& sources, qm::ops::EncryptRequest& run) {
    // The summary goes into sub as well: 300 + 40 = 340 bytes in two files.
    EXPECT_EQ(sources.files, 2u);
    EXPECT_EQ(sources.totalSize, 340u);
    run.output = archive;
    SetPassphrase(run.key);
    return true;
  };
  Outcome outcome = qm::ops::EncryptIntoArchive(request);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  // One archive for the whole folder counts as one done.
  EXPECT_EQ(outcome.done, 1u);
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(a + ".qmp"));

  // Declining in prepare cancels the run before any archive is made.
  request.prepare = [](const qm::ops::SourceSummary&, qm::ops::EncryptRequest&) { return false; };
  fs::remove(archive);
  EXPECT_EQ(qm::ops::EncryptIntoArchive(request).status, Status::Cancelled);
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(FileOperationsTest, AnOutputTheUserKeepsIsCountedAsSkipped) {
  const std::string a = m_dir.Write("a.txt", "new");
  const std::string b = m_dir.Write("b.txt", "new");
  m_dir.Write("a.txt.qmp", "keep me");
  // The one queued answer declines to overwrite a.txt.qmp; b has no output yet and is encrypted.
  m_ui.QueueAnswer(IDNO);
  Outcome outcome = EncryptBeside({a, b});
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(outcome.done, 1u);
  EXPECT_EQ(outcome.skipped, 1u);
  EXPECT_EQ(qmtest::ReadFile(a + ".qmp"), "keep me");
}

TEST_F(FileOperationsTest, StringsRoundTripAndATooSmallBufferFails) {
  const std::string plain = "attack at dawn";
  uint8_t cipher[32], back[32];
  // On the way in these are the buffer sizes; on the way out, the lengths written.
  uint32_t cipherLength = sizeof cipher, backLength = sizeof back;
  qm::ops::StringRequest encrypt;
  encrypt.input = reinterpret_cast<const uint8_t*>(plain.data());
  encrypt.inputLength = int32_t(plain.size());
  encrypt.output = cipher;
  encrypt.outputLength = &cipherLength;
  encrypt.algMode = 3;
  SetPassphrase(encrypt.key);
  ASSERT_TRUE(qm::ops::TransformString(encrypt).Ok());
  // 14 bytes in, 14 bytes out.
  EXPECT_EQ(cipherLength, plain.size()) << "output feedback keeps the length";

  qm::ops::StringRequest decrypt;
  decrypt.direction = qm::ops::Direction::Decrypt;
  decrypt.input = cipher;
  decrypt.inputLength = int32_t(cipherLength);
  decrypt.output = back;
  decrypt.outputLength = &backLength;
  decrypt.algMode = 3;
  SetPassphrase(decrypt.key);
  ASSERT_TRUE(qm::ops::TransformString(decrypt).Ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), backLength), plain);

  // Four bytes cannot hold the 14-byte result, and the failure leaves the length as it was given.
  uint32_t tiny = 4;
  encrypt.outputLength = &tiny;
  Outcome small = qm::ops::TransformString(encrypt);
  EXPECT_EQ(small.status, Status::Failed);
  EXPECT_EQ(small.Message(), "Output buffer is too small for encrypted string.");
  EXPECT_EQ(tiny, 4u);
}

TEST_F(FileOperationsTest, AGeneratedKeyFileIsFoundForWhatItEncrypted) {
  const std::string keyPath = m_dir.File("keys/k.qmk");
  fs::create_directories(m_dir.Path() / "keys");
  Outcome made = qm::ops::GenerateKeyFile({3, keyPath});
  ASSERT_TRUE(made.Ok()) << made.Message();
  // The outcome's subject holds the new key's identifier in braces.
  EXPECT_EQ(made.subject.size(), 38u) << made.subject;  // {8-4-4-4-12}
  EXPECT_EQ(made.subject.front(), '{');
  // A second file at the same path fails rather than replace the first.
  EXPECT_EQ(qm::ops::GenerateKeyFile({3, keyPath}).status, Status::Failed) << "never replaced";

  const std::string a = m_dir.Write("a.txt", "alpha");
  qm::ops::EncryptRequest request;
  request.paths = {a};
  request.key.kind = qm::crypto::KeyKind::KeyFile;
  // For a key file, the key bytes carry the file's path.
  ASSERT_TRUE(request.key.bytes.Assign(keyPath));
  ASSERT_TRUE(qm::ops::EncryptFiles(request).Ok());
  // FindKeyFile looks in the keys folder for the key the .qmp file was made with and names it in
  // subject.
  Outcome found = qm::ops::FindKeyFile({m_dir.File("keys"), a + ".qmp"});
  ASSERT_TRUE(found.Ok()) << found.text;
  EXPECT_EQ(fs::path(found.subject).filename(), "k.qmk");

  const std::string b = m_dir.Write("b.txt", "beta");
  ASSERT_TRUE(EncryptBeside({b}).Ok());
  Outcome passphrase = qm::ops::FindKeyFile({m_dir.File("keys"), b + ".qmp"});
  // A passphrase-encrypted file has no key to find, so it is refused with a message.
  EXPECT_EQ(passphrase.status, Status::Refused);
  EXPECT_EQ(passphrase.text, "File is not encrypted with key.");
}

TEST_F(FileOperationsTest, WipeChecksAsksAndCounts) {
  const std::string a = m_dir.Write("a.txt", "secret");
  qm::ops::WipeRequest request;
  request.paths = {a, m_dir.File("gone.txt")};
  request.passes = 1;
  request.checkFirst = true;
  // With checkFirst every path is checked before any is wiped, so the missing one refuses the run
  // and a stays.
  Outcome refused = qm::ops::WipeFiles(request);
  EXPECT_EQ(refused.status, Status::Refused);
  // rfind from position 0 checks only that the text starts with this prefix; what follows the
  // prefix is not fixed.
  EXPECT_EQ(refused.text.rfind("Cannot wipe file " + m_dir.File("gone.txt") + ". ", 0), 0u) << refused.text;
  EXPECT_TRUE(fs::exists(a)) << "nothing is wiped before the check passes";

  // The pattern matches only a.txt, since gone.txt was never created.
  request.paths = {m_dir.File("*.txt")};
  std::string asked;
  request.confirm = [&](const std::string& question) {
    asked = question;
    return false;
  };
  EXPECT_EQ(qm::ops::WipeFiles(request).status, Status::Cancelled);
  // The question counts the files and lists their paths after a blank line.
  EXPECT_EQ(asked, "Are you sure you want to wipe 1 file(s)?\n\n" + a);
  EXPECT_TRUE(fs::exists(a));

  request.confirm = [](const std::string&) { return true; };
  Outcome wiped = qm::ops::WipeFiles(request);
  ASSERT_TRUE(wiped.Ok()) << wiped.Message();
  EXPECT_EQ(wiped.done, 1u);
  EXPECT_FALSE(fs::exists(a));
}

}  // namespace

namespace {

// Everything a wipe's paths come to that is not a file or a link is named
// with its reason and never touched; the files beside it still go.
TEST_F(FileOperationsTest, WipeNamesEveryItemItLeavesAndWipesTheRest) {
  // file is the only item the wipe may take; everything else must be left and named.
  const std::string file = m_dir.Write("dir/file", "file"), nested = m_dir.Write("dir/sub/nested", "nested");
  const std::string fifo = m_dir.File("dir/fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory_symlink(m_dir.File("dir"), m_dir.File("dir-link"));
  const std::string matched = m_dir.Write("match/inner/kept", "kept");

  qm::ops::WipePlan plan;
  qm::ops::WipeRequest request;
  // The paths are the folder dir, the link to it written with a trailing slash, and a pattern
  // whose only match is a folder.
  request.paths = {m_dir.File("dir"), m_dir.File("dir-link") + "/", m_dir.File("match") + "/*"};
  request.passes = 1;
  // With recursion off, dir/sub is named rather than entered, and its file is kept.
  request.recurse = false;
  request.checkFirst = true;
  request.plan = &plan;
  const Outcome outcome = qm::ops::WipeFiles(request);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(outcome.done, 1u);
  // Four items are left out: the fifo, dir/sub, the link and match/inner.
  EXPECT_EQ(outcome.skipped, 4u);
  EXPECT_EQ(plan.files, std::vector<std::string>{file});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {fifo, "neither a file, a folder nor a link"},
      {m_dir.File("dir/sub"), "a subfolder, not entered"},
      {m_dir.File("dir-link") + "/", "a symbolic link to a folder; what it points at is never wiped"},
      {m_dir.File("match/inner"), "a folder, and a pattern never enters folders"},
  };
  // leftOut is compared in this order, path and reason for each item.
  ASSERT_EQ(plan.leftOut.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plan.leftOut[i].path, expected[i].first);
    EXPECT_EQ(plan.leftOut[i].reason, expected[i].second);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(qmtest::ReadFile(nested), "nested");
  EXPECT_EQ(qmtest::ReadFile(matched), "kept");
  // The fifo still exists as a fifo.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
