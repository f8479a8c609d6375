// Damaged, forged and truncated entries: each is refused with its code and
// leaves nothing behind; and the writer's refusals and cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <iterator>

#include "engine/files/crypt_processor.h"
#include "engine/files/file_encrypt.h"
#include "engine/format/entry_format.h"
#include "entry_reference.h"
#include "frame/qm_exception.h"
#include "platform/file.h"
#include "support/deadline.h"
#include "support/doubles/scripted_ui.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"

namespace {

using namespace entrytest;
using qm::platform::File;
namespace fs = std::filesystem;

// Algorithm mode shared by every forged entry and every reader in this file. Writer and reader
// must agree on it, or the key check fails before the damage under test is reached.
constexpr uint8_t kCode = 3;

// Packs `data` as one zlib stream, so a test can forge a compressed piece whose inflated size it
// chooses. The buffer is sized by compressBound, the largest output compress can give, and is then
// cut to the length that compress writes back into `length`.
std::string Deflate(const std::string& data) {
  std::string packed(compressBound(data.size()), '\0');
  uLongf length = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
           data.size());
  return packed.substr(0, length);
}

// Runs `operation` and returns the code of the CQMException it throws (-1
// when it throws none); `message` receives the exception's text.
template <typename Operation>
int CodeOf(Operation operation, std::string* message = nullptr) {
  try {
    operation();
  } catch (CQMException* failure) {
    // Failures are thrown as heap pointers, and the catcher owns them: the code and text are
    // copied out before Delete frees the object. Exceptions of any other type pass through to the
    // test.
    const int code = failure->Code();
    if (message) *message = failure->Message();
    failure->Delete();
    return code;
  }
  return -1;
}

// Every test gets its own temporary folder m_dir. Extraction in ExtractBytes targets out/sub below
// it, so a name that climbs one or two levels still stays inside m_dir, where NothingCreated can
// see it.
class EntryDamageTest : public qmtest::ProfileTest {
 protected:
  // The reference entry of `pieces` under the test password.
  std::string Forge(const std::string& name, const std::vector<std::string>& pieces, uint32_t size,
                    uint8_t flags = 0) {
    // Each call draws a fresh salt. The salt and key check come from this same keyed processor, so
    // a reader given kPassword accepts the entry and meets the damage under test.
    CCryptProcessor keyed;
    keyed.SetAlgMode(kCode);
    keyed.UseKeyMaterial(kPassword, 0, CCryptProcessor::Salt::Fresh);
    RefEntry entry;
    entry.flags = flags;
    entry.code = kCode;
    entry.salt = keyed.Key().GetSalt();
    entry.check = keyed.Key().GetKeyCheck();
    entry.sourceSize = size;
    entry.name = name;
    entry.pieces = pieces;
    return BuildEntry(keyed, entry);
  }

  // Extracts `bytes` (written to a file) into the folder "out/sub" and
  // returns the code it fails with; an extraction that hangs fails the test.
  int ExtractBytes(const std::string& bytes, std::string* message = nullptr) {
    // Each call overwrites in.qmp, so the loops below can reuse the one name.
    const std::string path = m_dir.Write("in.qmp", bytes);
    const auto extract = [&] {
      CCryptProcessor reader;
      reader.SetAlgMode(kCode);
      File in = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                           qm::platform::Disposition::OpenExisting);
      reader.Key().GenerateKeyFromPassword(kPassword, 0);
      // The salt and key check end at byte 23. Only an input at least that long gets the password
      // check. A failed check is raised as QM_INVALID_PASSWORD, so it comes back as a code like
      // any other failure.
      if (bytes.size() >= 23 && !reader.VerifyPassword(in, kPassword)) ThrowQM(QM_INVALID_PASSWORD);
      reader.ExtractEntry(in, m_dir.File("out/sub"));
    };
    // The deadline wraps the whole extraction, including the file open. Its own failure surfaces
    // through CodeOf just like the engine's.
    return CodeOf([&] { qmtest::WithinDeadline(extract, "extracting a damaged entry"); }, message);
  }

  // Folders may stand once the checksum passed; no file may.
  bool NoFileCreated() const {
    // A missing out folder counts as nothing written. Directories are skipped, because folders may
    // be made after the checksum passed even when a later check refuses the entry.
    if (!fs::exists(m_dir.Path() / "out")) return true;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path() / "out"))
      if (!entry.is_directory()) return false;
    return true;
  }

  bool NothingCreated() const {
    // Besides the output folder, this also looks for evil.txt in the folder that holds m_dir,
    // where a climbing name would land if it were followed.
    return !fs::exists(m_dir.Path() / "out") && !fs::exists(m_dir.Path().parent_path() / "evil.txt");
  }

  qmtest::TempDir m_dir;
};

TEST_F(EntryDamageTest, EveryFlippedByteFailsTheChecksumAndCreatesNothing) {
  const std::string good = Forge("f.txt", Pieces("hello", false), 5);
  ASSERT_EQ(good.size(), 62u);
  // The clean entry must extract first. Its output is removed so that NothingCreated starts each
  // flip from an empty tree.
  ASSERT_EQ(ExtractBytes(good), -1);
  fs::remove_all(m_dir.Path() / "out");
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = char(bad[i] ^ 0x20);
    File file = File::Open(m_dir.Write("flip.qmp", bad), qm::platform::Access::Read,
                           qm::platform::Share::Read, qm::platform::Disposition::OpenExisting);
    // 58 is the length the checksum covers: header 49, chunk length 4 and chunk 5. The last 4 of
    // the 62 bytes are the checksum itself, and flipping them must fail as well.
    EXPECT_FALSE(qm::engine::VerifyChecksum(file, 58)) << "byte " << i;
    // Salt and key check bytes fail the key check first, before any header read.
    const bool keyField = i >= 7 && i < 23;
    // Byte 0 is the version, so 22 ^ 0x20 = 54 is refused as newer. Bytes 7 to 22 hold the salt
    // and key check, so they fail the password. Every other byte reaches the checksum.
    const int expected = i == 0 ? QM_NEWER_VERSION : keyField ? QM_INVALID_PASSWORD : QM_BAD_CHECKSUM;
    EXPECT_EQ(ExtractBytes(bad), expected) << "byte " << i;
    EXPECT_TRUE(NothingCreated()) << "byte " << i;
  }
}

TEST_F(EntryDamageTest, FlipsInALargeCompressedEntryFailTheChecksum) {
  const std::string good = Forge("t.txt", Pieces(TextBytes(300000), true), 300000, 2);
  // Probing starts past the key fields at 23, so every flip must reach the checksum. Stepping by a
  // 37th of the size spreads about 38 probes over the header, the compressed chunks and the
  // checksum.
  for (size_t i = 23; i < good.size(); i += good.size() / 37) {
    std::string bad = good;
    bad[i] = char(bad[i] ^ 1);
    EXPECT_EQ(ExtractBytes(bad), QM_BAD_CHECKSUM) << "byte " << i;
    EXPECT_TRUE(NothingCreated());
  }
}

TEST_F(EntryDamageTest, TruncatedEntriesFailAsChecksumMismatches) {
  const std::string good = Forge("f.txt", Pieces("hello", false), 5);
  // The cuts fall after the key fields (23), inside the header (30), before the name length byte
  // (43), inside the name (48), right after the header (49), one chunk byte short (57) and one
  // checksum byte short (61). Each must read as a checksum mismatch.
  for (size_t length : {size_t(23), size_t(30), size_t(43), size_t(48), size_t(49), size_t(57), size_t(61)}) {
    EXPECT_EQ(ExtractBytes(good.substr(0, length)), QM_BAD_CHECKSUM) << length;
    EXPECT_TRUE(NothingCreated());
  }
}

TEST_F(EntryDamageTest, VersionBytesOtherThanTheCurrentAreRefused) {
  // Versions just below and just above the current 22, and one far above it, are all refused by
  // extraction as newer.
  for (uint8_t version : {uint8_t(21), uint8_t(23), uint8_t(32)}) {
    std::string bad = Forge("f.txt", Pieces("hello", false), 5);
    bad[0] = char(version);
    EXPECT_EQ(ExtractBytes(bad), QM_NEWER_VERSION);
  }
  const struct {
    uint8_t first;
    uint8_t reported;
  } probes[] = {{0, 30}, {15, 30}, {20, 30}, {21, 21}, {22, 22}, {30, 30}, {200, 200}};
  // ReadVersionOfFile reports a first byte of 21 or more as it stands and reports 30 for anything
  // below 21: 0, 15 and 20 all give 30. A file that cannot be opened throws QM_OPEN_FAILED instead
  // of returning a value.
  for (const auto& probe : probes)
    EXPECT_EQ(qm::engine::ReadVersionOfFile(m_dir.Write("v.qmp", std::string(1, char(probe.first)) + "rest")),
              probe.reported);
  EXPECT_EQ(CodeOf([&] { qm::engine::ReadVersionOfFile(m_dir.File("missing.qmp")); }), QM_OPEN_FAILED);
}

// Entries whose checksum is right but whose chunks lie about their lengths.
TEST_F(EntryDamageTest, ChunkLengthsAreNotTrusted) {
  std::string pastEntry = Forge("f.txt", Pieces("hello", false), 5);
  pastEntry[49] = char(0x40);  // 64 bytes claimed, 5 present
  // The checksum is made to match again, so only the chunk reader can catch the 64 claimed bytes.
  Reseal(pastEntry);
  EXPECT_EQ(ExtractBytes(pastEntry), QM_BAD_CHECKSUM);
  // Folders may already stand at this point, so only files are checked.
  EXPECT_TRUE(NoFileCreated());

  // A single plain piece of 70000 bytes is more than the 65536 bytes that one piece may hold.
  std::string bigPlain = Forge("f.txt", {std::string(70000, 'x')}, 70000);
  EXPECT_EQ(ExtractBytes(bigPlain), QM_BAD_CHECKSUM) << "a plain chunk is at most one piece";
  EXPECT_TRUE(NoFileCreated());

  // 70000 zero bytes pack into a small stream that would inflate past 65536. Flag 2 is set so the
  // reader inflates it.
  const std::string bomb = Deflate(std::string(70000, '\0'));
  EXPECT_EQ(ExtractBytes(Forge("f.txt", {bomb}, 70000, 2)), QM_BAD_CHECKSUM)
      << "a piece never inflates past 65,536 bytes";
  EXPECT_TRUE(NoFileCreated());

  // A piece that is no zlib stream fails as a mismatch, and so does an entry that records 10 bytes
  // while only 5 follow.
  EXPECT_EQ(ExtractBytes(Forge("f.txt", {"garbage that is no zlib stream"}, 30, 2)), QM_BAD_CHECKSUM);
  EXPECT_EQ(ExtractBytes(Forge("f.txt", Pieces("hello", false), 10)), QM_BAD_CHECKSUM)
      << "fewer bytes than the recorded size";
  EXPECT_TRUE(NoFileCreated());
}

TEST_F(EntryDamageTest, NamesThatLeaveTheDestinationAreRefused) {
  // The refused names cover parent steps with either separator, rooted paths, drive letters with
  // and without a separator, a trailing separator and the empty name. All give QM_MESSAGE with the
  // same text.
  for (const char* name : {"..\\evil.txt", "a\\..\\..\\evil.txt", "..", "\\evil.txt", "/evil.txt",
                           "C:\\evil.txt", "c:evil.txt", "sub\\", "", "a/../../evil.txt"}) {
    std::string message;
    EXPECT_EQ(ExtractBytes(Forge(name, Pieces("bad", false), 3), &message), QM_MESSAGE) << name;
    EXPECT_NE(message.find("points outside the destination folder"), std::string::npos) << message;
    EXPECT_TRUE(NothingCreated()) << name;
  }
  // The same backslash inside a good name makes nested folders below out/sub. ".." is refused only
  // as a whole component, not as dots inside a name.
  EXPECT_EQ(ExtractBytes(Forge("deep\\er\\ok.txt", Pieces("fine", false), 4)), -1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/sub/deep/er/ok.txt")), "fine");
  EXPECT_EQ(ExtractBytes(Forge("x..y.txt", Pieces("dots", false), 4)), -1) << "dots inside a name are fine";
}

// Links that already stand below the destination lead nowhere: neither the
// entry nor the folders made for it may land where a link points.
TEST_F(EntryDamageTest, LinksBelowTheDestinationAreNotFollowed) {
  // Three links are planted: link leads out to elsewhere, inner leads back inside to out/sub/real,
  // and filelink points at a file. Any name that passes through one of them is refused, including
  // inner, whose target stays inside the destination.
  fs::create_directories(m_dir.Path() / "out/sub/real");
  fs::create_directories(m_dir.Path() / "elsewhere");
  const std::string aFile = m_dir.Write("elsewhere/file.txt", "kept");
  fs::create_directory_symlink(m_dir.Path() / "elsewhere", m_dir.Path() / "out/sub/link");
  fs::create_directory_symlink(m_dir.Path() / "out/sub/real", m_dir.Path() / "out/sub/inner");
  fs::create_symlink(aFile, m_dir.Path() / "out/sub/real/filelink");
  for (const char* name : {"link\\pwned.txt", "link\\new\\pwned.txt", "link/pwned.txt", "inner\\pwned.txt", "real\\filelink\\pwned.txt", ".\\link\\pwned.txt"}) {
    std::string message;
    EXPECT_EQ(ExtractBytes(Forge(name, Pieces("bad", false), 3), &message), QM_MESSAGE) << name;
    EXPECT_NE(message.find("points outside the destination folder"), std::string::npos) << message;
  }
  // The elsewhere folder still holds only file.txt, and the linked file still holds its text.
  std::vector<std::string> elsewhere;
  for (const auto& entry : fs::recursive_directory_iterator(m_dir.Path() / "elsewhere"))
    elsewhere.push_back(entry.path().filename().string());
  EXPECT_EQ(elsewhere, std::vector<std::string>{"file.txt"});
  EXPECT_EQ(qmtest::ReadFile(aFile), "kept");

  // A real folder below the destination still works, and the folder made inside it is a directory,
  // not a link.
  EXPECT_EQ(ExtractBytes(Forge("real\\made\\ok.txt", Pieces("fine", false), 4)), -1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/sub/real/made/ok.txt")), "fine");
  EXPECT_FALSE(fs::is_symlink(m_dir.Path() / "out/sub/real/made"));
}

// Answers every question Yes, but first runs `m_meanwhile`: what another
// user may do while the question is open.
class MeanwhileUi : public qm::platform::ScriptedUi {
 public:
  explicit MeanwhileUi(std::function<void()> meanwhile) : m_meanwhile(std::move(meanwhile)) {}
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned flags) override {
    // The planted change runs first. Yes is then queued, so the base class's scripted reply to
    // this very box is Yes.
    if (m_meanwhile) m_meanwhile();
    QueueAnswer(IDYES);
    return ScriptedUi::MessageBox(owner, text, caption, flags);
  }

 private:
  std::function<void()> m_meanwhile;
};

// A link that appears after the folders were walked, in place of a walked
// folder or under the output's own name, leads nowhere either: the output is
// made in the folder that was walked and replaces a link under its name.
TEST_F(EntryDamageTest, LinksPlantedAfterTheWalkAreNotFollowed) {
  // outside is elsewhere/a.txt, the file the planted links lead to.
  const fs::path out = m_dir.Path() / "out/sub";
  const std::string outside = m_dir.Write("elsewhere/a.txt", "kept");
  struct Case {
    const char* name;
    std::function<void()> plant;
    fs::path landed;
  };
  const Case cases[] = {
      {"a walked folder swapped for a link",
       [&] {
         // The walked folder real is renamed to moved, and a link to elsewhere takes its name. The
         // output must follow the folder that was walked and land in moved.
         fs::rename(out / "real", out / "moved");
         fs::create_directory_symlink(m_dir.Path() / "elsewhere", out / "real");
       },
       out / "moved/a.txt"},
      {"a link under the output's name",
       [&] {
         // The old output is swapped for a link to outside. The output must replace the link
         // rather than write through it.
         fs::remove(out / "real/a.txt");
         fs::create_symlink(outside, out / "real/a.txt");
       },
       out / "real/a.txt"},
  };
  for (const Case& planted : cases) {
    SCOPED_TRACE(planted.name);
    fs::remove_all(m_dir.Path() / "out");
    // The old a.txt makes extraction ask before replacing it, and that question is the moment the
    // plant runs.
    m_dir.Write("out/sub/real/a.txt", "old");
    MeanwhileUi ui(planted.plant);
    // Message boxes go to ui for this iteration only.
    qm::platform::ScopedUi scope(ui);
    EXPECT_EQ(ExtractBytes(Forge("real\\a.txt", Pieces("fine", false), 4)), -1);
    ASSERT_EQ(ui.Boxes().size(), 1u) << "asked before replacing";
    EXPECT_EQ(qmtest::ReadFile(outside), "kept");
    // elsewhere still holds exactly one entry, a.txt, so nothing new was written there.
    EXPECT_EQ(fs::directory_iterator(m_dir.Path() / "elsewhere")->path().filename(), "a.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() / "elsewhere"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::is_symlink(planted.landed));
    EXPECT_EQ(qmtest::ReadFile(planted.landed.string()), "fine");
  }
}

TEST_F(EntryDamageTest, CancelledExtractionLeavesNoOutput) {
  // 5 × 65536 random bytes split into six pieces, the last one empty. The cancel sink is expected
  // to stop the extraction with QM_CANCELED.
  const std::string data = RandomBytes(5 * 65536, 3);
  const std::string path = m_dir.Write("c.qmp", Forge("c.bin", Pieces(data, false), uint32_t(data.size())));
  CancelAfter cancel(2);
  CCryptProcessor reader;
  reader.SetAlgMode(kCode);
  reader.SetProgress(&cancel.sink);
  File in = File::Open(path, qm::platform::Access::Read, qm::platform::Share::Read,
                       qm::platform::Disposition::OpenExisting);
  ASSERT_TRUE(reader.VerifyPassword(in, kPassword));
  EXPECT_EQ(CodeOf([&] { reader.ExtractEntry(in, m_dir.Str()); }), QM_CANCELED);
  // Extraction targets m_dir itself, so any temporary or partial file would appear beside c.qmp.
  // Only .qmp files may remain.
  EXPECT_FALSE(fs::exists(m_dir.File("c.bin")));
  for (const auto& entry : fs::directory_iterator(m_dir.Path()))
    EXPECT_EQ(entry.path().extension(), ".qmp") << "left behind: " << entry.path();
}

// A write that fails part way (a full disk) never puts a partial output over
// a complete file, and the message names the real output and the cause.
TEST_F(EntryDamageTest, AFailedWriteNeverReplacesAnExistingFile) {
  // 700000 bytes against a 300000-byte size limit make the write fail part way. The old file holds
  // other random bytes (seed 6), so any change to it would show.
  const std::string data = RandomBytes(700000, 5);
  const std::string input = m_dir.Write("big.qmp", Forge("big.bin", Pieces(data, false), uint32_t(data.size())));
  const std::string output = m_dir.File("out/big.bin");
  const std::string old = RandomBytes(700000, 6);
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an existing file" : "under a new name");
    fs::remove_all(m_dir.Path() / "out");
    if (existed) m_dir.Write("out/big.bin", old);
    std::string message;
    const int code = CodeOf(
        [&] {
          CCryptProcessor reader;
          reader.SetAlgMode(kCode);
          // Overwrite is on, so no question is asked over the existing file.
          reader.SetOverwrite(true);
          File in = File::Open(input, qm::platform::Access::Read, qm::platform::Share::Read,
                               qm::platform::Disposition::OpenExisting);
          if (!reader.VerifyPassword(in, kPassword)) ThrowQM(QM_INVALID_PASSWORD);
          // The limit is made after the input is opened and verified and lasts to the end of the
          // lambda, so only the extraction's writes meet it.
          qmtest::FileSizeLimit limit(300000);
          reader.ExtractEntry(in, m_dir.File("out"));
        },
        &message);
    EXPECT_EQ(code, QM_WRITE_FAILED);
    // The message names the real output, never a ".part" temporary name.
    EXPECT_EQ(message.find(".part"), std::string::npos) << message;
    EXPECT_NE(message.find("Cannot read or write file: " + output + "\nFile too large."), std::string::npos) << message;
    if (existed) {
      EXPECT_EQ(qmtest::ReadFile(output), old);
      EXPECT_NE(message.find("The existing file was left unchanged."), std::string::npos) << message;
    } else {
      // Kept, as before, under the name no file had.
      EXPECT_EQ(fs::file_size(output), 300000u);
      EXPECT_EQ(qmtest::ReadFile(output), data.substr(0, 300000));
      EXPECT_NE(message.find("The incomplete output was kept as " + output + "."), std::string::npos) << message;
    }
    std::vector<std::string> names;
    // In both cases only big.bin remains in out.
    for (const auto& entry : fs::directory_iterator(m_dir.Path() / "out")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"big.bin"}) << "no temporary file stays";
  }
}

// The temporary file is the owner's alone; the finished output gets the mode
// any new file would.
TEST_F(EntryDamageTest, TheFinishedOutputTakesTheUmaskMode) {
  // The expected 0640 is 0666 with the umask's 027 bits removed. The umask is restored before any
  // assertion, so a failure cannot leave it changed for later tests.
  const mode_t previous = ::umask(027);
  EXPECT_EQ(ExtractBytes(Forge("m.txt", Pieces("mode", false), 4)), -1);
  ::umask(previous);
  struct stat status;
  ASSERT_EQ(::stat(m_dir.File("out/sub/m.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Each EncryptWith call builds a fresh writer that stores names with their folder. It writes into
// out.qmp, which CreateAlways recreates empty, so a size of 0 afterwards means the refusal came
// before any byte.
class WriterRefusalTest : public EntryDamageTest {
 protected:
  int EncryptWith(CFileInfo& info, std::string* message = nullptr) {
    return CodeOf(
        [&] {
          CCryptProcessor writer;
          SetUpWriter(writer, kCode, false, CCryptProcessor::kFlagNameWithFolder);
          writer.SetCurrentFile(&info);
          File out = File::Open(m_dir.File("out.qmp"), qm::platform::Access::ReadWrite,
                                qm::platform::Share::None, qm::platform::Disposition::CreateAlways);
          writer.EncryptEntry(out);
        },
        message);
  }
};

TEST_F(WriterRefusalTest, NamesOver255BytesAreRefusedBeforeWriting) {
  CFileInfo info = qm::engine::MakeFileInfo(m_dir.Write("n.txt", "x"));
  info.m_relativeFolder = std::string(250, 'd') + "\\";  // 256 bytes with the name
  std::string message;
  EXPECT_EQ(EncryptWith(info, &message), QM_MESSAGE);
  EXPECT_NE(message.find("longer than 255 bytes"), std::string::npos);
  EXPECT_EQ(fs::file_size(m_dir.File("out.qmp")), 0u);
  // 249 d's, the backslash and the 5-byte "n.txt" come to 255, the largest name accepted.
  info.m_relativeFolder = std::string(249, 'd') + "\\";  // exactly 255
  EXPECT_EQ(EncryptWith(info), -1);
}

TEST_F(WriterRefusalTest, ASourceThatComesUpShortFailsWithCode6) {
  CFileInfo info = qm::engine::MakeFileInfo(m_dir.Write("s.txt", "short"));
  // The recorded size is 10 more than the 5 bytes on disk, so the source runs out before the
  // recorded size is read.
  info.m_size += 10;
  EXPECT_EQ(EncryptWith(info), QM_READ_FAILED);
}

TEST_F(WriterRefusalTest, SourcesOf4GiBOrMoreAreRefusedBeforeWriting) {
  const std::string path = m_dir.File("huge.bin");
  File huge = File::Open(path, qm::platform::Access::ReadWrite, qm::platform::Share::None,
                         qm::platform::Disposition::CreateAlways);
  // Seeking to 4 << 30 = 4294967296 and truncating there makes the size 4 GiB, one more than a
  // uint32_t can hold.
  huge.Seek(int64_t(4) << 30, qm::platform::SeekFrom::Begin);
  ASSERT_TRUE(huge.Truncate());  // sparse: no disk space used
  huge.Close();
  CFileInfo info = qm::engine::MakeFileInfo(path);
  std::string message;
  EXPECT_EQ(EncryptWith(info, &message), QM_MESSAGE);
  EXPECT_NE(message.find("too large"), std::string::npos);
  EXPECT_EQ(fs::file_size(m_dir.File("out.qmp")), 0u);
}

TEST_F(WriterRefusalTest, MissingSourceIsCode3) {
  // The info is filled by hand, because no file stands at this path.
  CFileInfo info;
  info.m_fullPath = m_dir.File("gone.txt");
  info.m_fileName = "gone.txt";
  EXPECT_EQ(EncryptWith(info), QM_OPEN_FAILED);
}

}  // namespace
