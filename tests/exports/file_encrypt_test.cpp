// Encrypting files: the exported single-file operation and the two runs of
// the encrypt command with their questions, failures and cancellation.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "engine/entry_reference.h"
#include "engine/files/encrypt_processor.h"
#include "engine/files/file_encrypt.h"
#include "engine/format/entry_format.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

using namespace entrytest;
using qm::platform::File;
namespace fs = std::filesystem;

// Appended after the output path in the overwrite question's text.
constexpr char kExists[] = "\n\nThe file already exists. Overwrite?";

class FileEncryptTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    CQMRegistry registry;
    // Overwrite is off, so an existing output raises a question instead of being replaced.
    registry.WriteBYTE(encreg::szBOverwrite, 0, nullptr);
  }

  // A processor over `paths` with the test password and `code`.
  void Prepare(CEncryptProcessor& processor, const std::vector<std::string>& paths, bool archive,
               uint8_t code = 3) {
    // Every file is added with m_dir as its root. A file in a subfolder such as sub/c therefore
    // keeps that subfolder below the target.
    for (const std::string& path : paths) processor.AddFile(path, m_dir.Str(), 0);
    CCryptProcessor& crypt = processor.Crypt();
    crypt.LoadSettings();
    crypt.SetAlgMode(code);
    // A fresh salt is taken for this password.
    crypt.UseKeyMaterial(kPassword, 0, CCryptProcessor::Salt::Fresh);
    // kFlagNameWithFolder is set only for archive runs; separate runs get no flags here.
    crypt.SetFlags(archive ? CCryptProcessor::kFlagNameWithFolder : 0);
    // The hook records paths instead of wiping, so tests can check which files would be wiped and
    // when.
    processor.SetWipeHook([this](const std::string& path) { m_wiped.push_back(path); });
  }

  // A processor over a file whose output in the returned folder makes a
  // path over 260 characters, then a short one; returns the folder and the
  // long file's name.
  std::pair<std::string, std::string> PrepareOverLongOutput(CEncryptProcessor& processor) {
    // The deep folder is m_dir.size() + 251 - m_dir.size() % 100 characters long. For example,
    // with a 30-character m_dir: 30 + 1 + 220 = 251.
    const std::string deep = m_dir.Str() + "/" + std::string(250 - m_dir.Str().size() % 100, 'd');
    fs::create_directories(deep);
    // The name fills deep out to 260 characters. With "/" and ".qmp" the output is deep + 1 + (260
    // - deep) + 4 = 265 characters, whatever deep is.
    const std::string longName = std::string(260 - deep.size(), 'n');
    // Both sources sit in m_dir, while outputs go to deep. "s" gives a short output that needs no
    // question.
    Prepare(processor, {m_dir.Write(longName, "long"), m_dir.Write("s", "short")}, false);
    return {deep, longName};
  }

  // Decrypts every entry of `path` into `folder`.
  void DecryptAll(const std::string& path, const std::string& folder, uint8_t code = 3) {
    CCryptProcessor reader;
    reader.SetAlgMode(code);
    File in = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                         qm::platform::Disposition::OpenExisting);
    ASSERT_TRUE(in.IsOpen()) << path;
    // One password check on the opened file serves every entry that follows.
    ASSERT_TRUE(reader.VerifyPassword(in, kPassword));
    const std::string bytes = qmtest::ReadFile(path);
    // The next entry starts 4 bytes past the 32-bit value read at entry + 1. For example, a value
    // of 100 at offset 1 puts the next entry at 104.
    for (size_t entry = 0; entry < bytes.size(); entry += U32At(bytes, entry + 1) + 4) {
      in.Seek(int64_t(entry), qm::platform::SeekFrom::Begin);
      reader.ExtractEntry(in, folder);
    }
  }

  std::vector<std::string> FilesIn(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, so comparisons ignore directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }

  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
  std::vector<std::string> m_wiped;
};

// Code 0 is written as 1 in byte 6, and byte 5 stays 0, so decryption uses code 1.
TEST_F(FileEncryptTest, ExportEncryptsOneFileThatDecryptsAgain) {
  const std::string source = m_dir.Write("one.txt", TextBytes(100000));
  const std::string output = m_dir.File("one.txt.qmp");
  char err[256] = "";
  ASSERT_EQ(QMEncryptFile(source.c_str(), output.c_str(), kPassword, 0, 0, nullptr, err, sizeof err), 1) << err;
  const std::string written = qmtest::ReadFile(output);
  EXPECT_EQ(uint8_t(written[6]), 1) << "code 0 means 1";
  EXPECT_EQ(uint8_t(written[5]), 0) << "no compression, no folders, a password";
  DecryptAll(output, m_dir.File("out"), 1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/one.txt")), TextBytes(100000));

  // A missing source returns 0 with its name in err, and the earlier output is byte-for-byte
  // unchanged.
  EXPECT_EQ(QMEncryptFile(m_dir.File("none.txt").c_str(), output.c_str(), kPassword, 0, 3, nullptr, err,
                          sizeof err),
            0);
  EXPECT_NE(std::string(err).find("none.txt"), std::string::npos) << err;
  EXPECT_EQ(qmtest::ReadFile(output), written) << "a missing source leaves the destination alone";
}

// A raw key (kind 2, code 40) sets byte 5 to 1, and bytes 23–38 carry the block's first 16 bytes.
TEST_F(FileEncryptTest, ExportWithARawKeyWritesTheKeyId) {
  const std::string source = m_dir.Write("k.bin", RandomBytes(70000, 9));
  const std::string output = m_dir.File("k.qmp");
  CCryptProcessor geometry;
  geometry.SetAlgMode(40);
  const std::string block = KeyBlock(geometry, 7);
  ASSERT_EQ(QMEncryptFile(source.c_str(), output.c_str(), block.data(), 2, 40, nullptr, nullptr, 0), 1);
  const std::string written = qmtest::ReadFile(output);
  EXPECT_EQ(uint8_t(written[5]), 1);
  EXPECT_EQ(written.substr(23, 16), block.substr(0, 16));
}

TEST_F(FileEncryptTest, SeparateFilesGoIntoTheTargetFolder) {
  const std::vector<std::string> sources = {m_dir.Write("a.txt", "alpha"), m_dir.Write("b.doc", "beta"),
                                            m_dir.Write("sub/c", TextBytes(70000))};
  fs::create_directory(m_dir.Path() / "enc");
  CEncryptProcessor processor;
  Prepare(processor, sources, false);
  // After Prepare, this replaces the flags with compression alone.
  processor.Crypt().SetFlags(CCryptProcessor::kFlagCompress);
  processor.EncryptSeparately(m_dir.File("enc"));
  // A file below the root keeps its folder below the target, so files of
  // one name from two folders never meet.
  EXPECT_EQ(FilesIn(m_dir.Path() / "enc"), (std::vector<std::string>{"a.txt.qmp", "b.doc.qmp", "sub"}));
  DecryptAll(m_dir.File("enc/sub/c.qmp"), m_dir.File("out"));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/c")), TextBytes(70000));
  EXPECT_TRUE(m_wiped.empty()) << "the wipe setting is off by default";
}

// a.txt.qmp already exists. IDNO followed by a cancelled Save As skips a while b and c are still
// written. The question defaults to No and names the existing path.
TEST_F(FileEncryptTest, OverwriteNoThenSaveAsCancelledSkipsThatFile) {
  const std::vector<std::string> sources = {m_dir.Write("a.txt", "alpha"), m_dir.Write("b.txt", "beta"),
                                            m_dir.Write("c.txt", "gamma")};
  const std::string existing = m_dir.Write("a.txt.qmp", "keep me");
  CEncryptProcessor processor;
  Prepare(processor, sources, false);
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(std::nullopt);
  processor.EncryptSeparately(m_dir.Str());

  EXPECT_EQ(qmtest::ReadFile(existing), "keep me");
  EXPECT_TRUE(fs::exists(m_dir.File("b.txt.qmp")) && fs::exists(m_dir.File("c.txt.qmp")));
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, existing + kExists);
  EXPECT_EQ(m_ui.Boxes()[0].caption, "Quillmark");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) << "replacing is not the default";
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  const auto& request = m_ui.Dialogs()[0].request;
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].description, "Quillmark encrypted files (*.qmp)");
  EXPECT_EQ(request.filters[1].description, "All files (*.*)");
  EXPECT_EQ(request.defaultExtension, "qmp");
  // Saving at once must not lead back to the name that stands.
  EXPECT_EQ(m_ui.Dialogs()[0].path, m_dir.File("a.txt (2).qmp")) << "starts on a free name beside it";
}

// The target given is a file path. After IDNO, the Save As answer renamed.qmp becomes the output,
// and the existing a.qmp is kept.
TEST_F(FileEncryptTest, SaveAsGivesTheOutputANewName) {
  const std::string source = m_dir.Write("a.txt", "alpha");
  m_dir.Write("a.qmp", "keep me");
  CEncryptProcessor processor;
  Prepare(processor, {source}, false);
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(m_dir.File("renamed.qmp"));
  processor.EncryptSeparately(m_dir.File("a.qmp"));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("a.qmp")), "keep me");
  DecryptAll(m_dir.File("renamed.qmp"), m_dir.File("out"));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/a.txt")), "alpha");
}

// Cancel on the over-long-name warning skips the 265-character output, while the short file after
// it is still written.
TEST_F(FileEncryptTest, OverLongOutputPathAsksAndCancelSkipsTheFile) {
  CEncryptProcessor processor;
  const auto [deep, longName] = PrepareOverLongOutput(processor);
  m_ui.QueueAnswer(IDCANCEL);
  processor.EncryptSeparately(deep);
  const std::string skipped = deep + "/" + longName + ".qmp";
  ASSERT_GT(skipped.size(), 260u);
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, "The length of name of file\n" + skipped +
                                      "\nexceeds maximal allowed length.\n\nPress OK to rename the file;\n"
                                      "Press \"Cancel\" to skip the file");
  EXPECT_EQ(m_ui.Boxes()[0].flags, MB_OKCANCEL | MB_ICONWARNING);
  EXPECT_FALSE(fs::exists(skipped));
  EXPECT_TRUE(fs::exists(deep + "/s.qmp"));
}

// OK asks for a new name; cancelling that leaves no name that may be used,
// so the file fails as one that cannot be created, and the run stops there.
TEST_F(FileEncryptTest, OverLongOutputPathWithACancelledSaveAsFailsAndStopsTheRun) {
  // OK asks for a new name. A null Save As answer makes the run throw QM_OPEN_FAILED carrying the
  // over-long path, and the short file that follows is never written.
  CEncryptProcessor processor;
  const auto [deep, longName] = PrepareOverLongOutput(processor);
  m_ui.QueueAnswer(IDOK);
  m_ui.QueuePath(std::nullopt);
  const std::string overLong = deep + "/" + longName + ".qmp";
  try {
    processor.EncryptSeparately(deep);
    ADD_FAILURE() << "a cancelled Save As must fail the file";
  } catch (CQMException* failure) {
    EXPECT_EQ(failure->Code(), QM_OPEN_FAILED);
    EXPECT_EQ(failure->Text1(), overLong);
    failure->Delete();
  }
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[0].kind, qm::platform::DialogCall::Kind::SaveAs);
  EXPECT_TRUE(FilesIn(deep).empty()) << "nothing written under the over-long name, nor for the next file";
}

// b.txt is deleted after being added, so a.txt.qmp is written, b fails with QM_OPEN_FAILED, and c
// is never reached. No partial b output is left.
TEST_F(FileEncryptTest, AFailureKeepsEarlierOutputsAndRemovesTheFailedOne) {
  const std::vector<std::string> sources = {m_dir.Write("a.txt", "alpha"), m_dir.Write("b.txt", "beta"),
                                            m_dir.Write("c.txt", "gamma")};
  CEncryptProcessor processor;
  Prepare(processor, sources, false);
  fs::remove(sources[1]);
  fs::create_directory(m_dir.Path() / "enc");
  try {
    processor.EncryptSeparately(m_dir.File("enc"));
    ADD_FAILURE() << "a missing source must fail";
  } catch (CQMException* failure) {
    EXPECT_EQ(failure->Code(), QM_OPEN_FAILED);
    failure->Delete();
  }
  EXPECT_EQ(FilesIn(m_dir.Path() / "enc"), std::vector<std::string>{"a.txt.qmp"});
}

// One folder added with an empty root becomes an archive whose entries keep tree/… paths. The wipe
// hook checks that the archive exists each time it is called, and both files are wiped.
TEST_F(FileEncryptTest, ArchiveHoldsEveryFileWithItsFolderAndWipesOnlyAfterwards) {
  m_dir.Write("tree/top.txt", "top");
  m_dir.Write("tree/inner/deep.txt", TextBytes(140000));
  CEncryptProcessor processor;
  processor.SetWipeOriginal(true);
  processor.AddFile(m_dir.File("tree"), "", 0);
  processor.Crypt().LoadSettings();
  processor.Crypt().SetAlgMode(30);
  processor.Crypt().UseKeyMaterial(kPassword, 0, CCryptProcessor::Salt::Fresh);
  processor.Crypt().SetFlags(CCryptProcessor::kFlagNameWithFolder | CCryptProcessor::kFlagCompress);
  processor.SetWipeHook([this](const std::string& path) {
    EXPECT_TRUE(fs::exists(m_dir.File("all.qma"))) << "wiped before the archive stood";
    m_wiped.push_back(path);
  });
  std::string target = m_dir.File("all.qma");
  // Run produces a single archive at target, unlike EncryptSeparately.
  processor.Run(target);
  EXPECT_EQ(m_wiped.size(), 2u);
  DecryptAll(target, m_dir.File("out"), 30);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/tree/top.txt")), "top");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/tree/inner/deep.txt")), TextBytes(140000));
}

// Cancelling during the third file throws QM_CANCELED. The folder then holds only the sources, so
// x.qma was removed, and no wipe happened.
TEST_F(FileEncryptTest, CancelDuringTheThirdFileRemovesTheWholeArchive) {
  const std::vector<std::string> sources = {m_dir.Write("a", "1"), m_dir.Write("b", "2"),
                                            m_dir.Write("c", RandomBytes(200000, 1))};
  CEncryptProcessor processor;
  processor.SetWipeOriginal(true);
  Prepare(processor, sources, true);
  CancelAfter cancel(6);  // a label and a chunk for each small file, then the third's label and chunk
  processor.SetProgress(&cancel.sink);
  std::string target = m_dir.File("x.qma");
  try {
    processor.Run(target);
    ADD_FAILURE() << "the run must be cancelled";
  } catch (CQMException* failure) {
    EXPECT_EQ(failure->Code(), QM_CANCELED);
    failure->Delete();
  }
  EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(m_wiped.empty());
}

// The holder keeps the file open read-write and shares only reading, yet encryption still reads
// it.
TEST_F(FileEncryptTest, ASourceHeldOpenForWritingIsStillRead) {
  const std::string source = m_dir.Write("busy.log", "still being written");
  File holder = File::Open(source, qm::platform::Access::ReadWrite, qm::platform::Share::Read,
                           qm::platform::Disposition::OpenExisting);
  ASSERT_TRUE(holder.IsOpen());
  CEncryptProcessor processor;
  Prepare(processor, {source}, false);
  processor.EncryptSeparately(m_dir.File("busy.qmp"));
  DecryptAll(m_dir.File("busy.qmp"), m_dir.File("out"));
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/busy.log")), "still being written");
}

// Each entry's compressed flag is its own under "only compressible files";
// 1 and 0 keep compressing every file or none, and every entry decrypts.
TEST_F(FileEncryptTest, TheCompressSettingDecidesPerEntry) {
  // Noise and text are used so that, under setting 2, compressing pays off for the text and not
  // for the noise.
  const std::string noise = RandomBytes(300000, 3), text = TextBytes(300000);
  struct Case {
    uint8_t setting;
    std::vector<bool> compressed;
  } cases[] = {{0, {false, false, false}}, {1, {true, true, true}}, {2, {false, true, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.setting));
    qmtest::TempDir dir;
    const std::vector<std::string> sources = {dir.Write("a.bin", noise), dir.Write("b.txt", text),
                                              dir.Write("c.bin", noise)};
    CQMRegistry().WriteBYTE(encreg::szBCompress, c.setting, nullptr);
    CEncryptProcessor processor;
    for (const std::string& path : sources) processor.AddFile(path, dir.Str(), 0);
    CCryptProcessor& crypt = processor.Crypt();
    crypt.LoadSettings();
    crypt.SetAlgMode(2);  // CBC: compressed chunks carry zero fill
    crypt.UseKeyMaterial(kPassword, 0, CCryptProcessor::Salt::Fresh);
    // kFlagCompress is set from the loaded setting. Under setting 2 each entry's own flag still
    // differs from the run's.
    crypt.SetFlags(uint8_t(CCryptProcessor::kFlagNameWithFolder | (crypt.Compress() ? CCryptProcessor::kFlagCompress : 0)));
    std::string target = dir.File("all.qma");
    processor.Run(target);

    const std::string bytes = qmtest::ReadFile(target);
    std::vector<bool> compressed;
    for (size_t entry = 0; entry < bytes.size(); entry += U32At(bytes, entry + 1) + 4)
      compressed.push_back((uint8_t(bytes[entry + 5]) & CCryptProcessor::kFlagCompress) != 0);
    EXPECT_EQ(compressed, c.compressed);
    DecryptAll(target, dir.File("out"), 2);
    EXPECT_EQ(qmtest::ReadFile(dir.File("out/a.bin")), noise);
    EXPECT_EQ(qmtest::ReadFile(dir.File("out/b.txt")), text);
    EXPECT_EQ(qmtest::ReadFile(dir.File("out/c.bin")), noise);
  }
}

// Kept in tests/data: compressed files that zlib wrote before libdeflate
// took over, in CBC (zero fill behind each stream) and OFB.
TEST_F(FileEncryptTest, FilesWrittenWithZlibStillDecrypt) {
  std::string expected;
  char line[80];
  // Rebuilds the 4000-line text the fixtures were made from.
  for (int i = 0; i < 4000; ++i) {
    std::snprintf(line, sizeof line, "line %05d of the zlib-written fixture: entry chunk piece\n", i);
    expected += line;
  }
  for (const char* name : {"zlib_written_cbc.qmp", "zlib_written_ofb.qmp"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(QM_TEST_DATA_DIR) + "/" + name;
    const std::string bytes = qmtest::ReadFile(path);
    ASSERT_GT(bytes.size(), 7u);
    EXPECT_NE(uint8_t(bytes[5]) & CCryptProcessor::kFlagCompress, 0);
    CCryptProcessor reader;
    // Each fixture's own algorithm code is read from byte 6.
    reader.SetAlgMode(uint8_t(bytes[6]));
    File in = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                         qm::platform::Disposition::OpenExisting);
    ASSERT_TRUE(in.IsOpen());
    ASSERT_TRUE(reader.VerifyPassword(in, "fixture passphrase"));
    qmtest::TempDir out;
    // Each fixture holds one entry, so a single extraction gives the whole text.
    reader.ExtractEntry(in, out.Str());
    EXPECT_EQ(qmtest::ReadFile(out.File("zlib_written.txt")), expected);
  }
}

}  // namespace
