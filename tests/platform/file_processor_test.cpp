/*
 * Exercises CFileProcessor, which turns selected files and folders into an indexed list of file
 * entries. Each entry records its full path, its folder relative to a base written with
 * backslashes, its name, its sizes and its times. The fixture builds a tree containing a link
 * pointing back up and a pipe; the expected lists show that the walk skips both. The tests then
 * filter the list by extension patterns and remove entries singly or in groups. A subclass
 * overriding InsertFile sees every candidate file and can refuse some.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_processor.h"
#include "support/test_env.h"

namespace {

struct Listed {
  std::string relativeFolder;
  std::string fileName;
  // The defaulted equality compares both fields, so list comparisons check the folder and the name
  // together.
  bool operator==(const Listed&) const = default;
};

// Lets gtest print Listed values in failure messages.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << '"' << l.relativeFolder << l.fileName << '"';
}

std::vector<Listed> ListOf(const CFileProcessor& list) {
  std::vector<Listed> out;
  for (int i = 0; i < list.GetFileCount(); ++i)
    out.push_back({list.At(i)->m_relativeFolder, list.At(i)->m_fileName});
  return out;
}

// root/sel holds a small tree with a hidden file, a nested folder, a link
// back up the tree and a pipe.
class FileProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.Write("sel/.hidden", "h");
    m_dir.Write("sel/a.txt", "aaa");
    m_dir.Write("sel/b.DOC", "bbbbb");
    m_dir.Write("sel/sub/c.txt", "ccccccc");
    m_dir.Write("sel/sub/deeper/d.rtf", "ddddddddddd");
    m_dir.Write("top.txt", "t");
    // The link points at sel, which contains it, so following it would walk the tree again
    // forever.
    ASSERT_EQ(::symlink("..", m_dir.File("sel/sub/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo(m_dir.File("sel/pipe").c_str(), 0600), 0);
  }
  std::string Sel() const { return m_dir.File("sel"); }

  qmtest::TempDir m_dir;
  CFileProcessor m_list{nullptr};
};

TEST_F(FileProcessorTest, FolderWalkWithAndWithoutRecursion) {
  const std::vector<Listed> all = {{"sel\\", ".hidden"},
                                   {"sel\\", "a.txt"},
                                   {"sel\\", "b.DOC"},
                                   {"sel\\sub\\", "c.txt"},
                                   {"sel\\sub\\deeper\\", "d.rtf"}};
  // With an empty base, the relative folder starts at the selected folder's own name, giving
  // "sel\\". The total is 1+3+5+7+11 = 27 bytes. A trailing slash on the folder changes nothing.
  EXPECT_EQ(m_list.AddFile(Sel() + "/", "", 0), 5);
  EXPECT_EQ(ListOf(m_list), all);
  EXPECT_EQ(m_list.GetTotalSize(), 27u);

  m_list.Reset();
  // A third argument of 1 lists only the folder's own files, the first three; 0 descends into
  // subfolders.
  EXPECT_EQ(m_list.AddFile(Sel(), "", 1), 3);
  EXPECT_EQ(ListOf(m_list), std::vector<Listed>(all.begin(), all.begin() + 3));
}

TEST_F(FileProcessorTest, RelativeFoldersCountFromTheBase) {
  // With the selected folder as the base, its own files get an empty relative folder.
  EXPECT_EQ(m_list.AddFile(Sel(), Sel(), 0), 5);
  EXPECT_EQ(m_list.At(0)->m_relativeFolder, "");
  EXPECT_EQ(m_list.At(4)->m_relativeFolder, "sub\\deeper\\");

  m_list.Reset();
  m_list.AddFile(Sel() + "/sub/c.txt", Sel(), 0);
  m_list.AddFile(Sel() + "/sub/c.txt", "", 0);
  // A file outside the base gets an empty relative folder, just as with no base.
  m_list.AddFile(m_dir.File("top.txt"), Sel(), 0);
  EXPECT_EQ(ListOf(m_list), (std::vector<Listed>{{"sub\\", "c.txt"}, {"", "c.txt"}, {"", "top.txt"}}));
  EXPECT_EQ(m_list.AddFile(m_dir.File("missing"), "", 0), 0);
  // Missing paths and pipes add nothing and leave earlier entries in place.
  EXPECT_EQ(m_list.AddFile(Sel() + "/pipe", "", 0), 0);
  EXPECT_EQ(m_list.GetFileCount(), 3);
}

TEST_F(FileProcessorTest, RecordsFactsOfEachFile) {
  m_list.AddFile(Sel() + "/sub/deeper/d.rtf", "", 0);
  const CFileInfo* info = m_list.At(0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->m_fullPath, Sel() + "/sub/deeper/d.rtf");
  EXPECT_EQ(info->m_size, 11u);
  EXPECT_EQ(info->m_fullSize, 11u);
  struct stat status;
  ASSERT_EQ(::stat(info->m_fullPath.c_str(), &status), 0);
  // The expected value is the file's modification time counted in 100-nanosecond ticks, as the
  // dwHighDateTime and dwLowDateTime halves hold it: seconds plus the fixed offset, times 10^7,
  // plus nanoseconds / 100.
  const uint64_t expected = (static_cast<uint64_t>(status.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                            status.st_mtim.tv_nsec / 100;
  EXPECT_EQ((static_cast<uint64_t>(info->m_lastWrite.dwHighDateTime) << 32) | info->m_lastWrite.dwLowDateTime,
            expected);
  EXPECT_NE(info->m_creation.dwHighDateTime, 0u);
  // An index past the end gives nullptr rather than failing.
  EXPECT_EQ(m_list.At(1), nullptr);
}

TEST_F(FileProcessorTest, FiltersAndRemoval) {
  struct Case {
    const char* pattern;
    bool include;
    std::vector<std::string> names;
  } cases[] = {
      {"txt, rtf", true, {"a.txt", "c.txt", "d.rtf"}},
      {"doc", false, {".hidden", "a.txt", "c.txt", "d.rtf"}},
      {"*.TXT;*.doc", true, {"a.txt", "b.DOC", "c.txt"}},
      {"*", false, {".hidden"}},
      // "*.*" is every file, those without an extension included.
      {"*.*", true, {".hidden", "a.txt", "b.DOC", "c.txt", "d.rtf"}},
      {"*.*", false, {}},
      {"txt *.*", false, {}},
      {" , ", true, {".hidden", "a.txt", "b.DOC", "c.txt", "d.rtf"}},
  };
  // Each case starts from a fresh listing of all five files. Patterns may be bare extensions or
  // *.ext, separated by commas, spaces or semicolons, and they match regardless of case. A pattern
  // made only of separators keeps everything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    m_list.Reset();
    m_list.AddFile(Sel(), "", 0);
    c.include ? m_list.IncludeFilter(c.pattern) : m_list.ExcludeFilter(c.pattern);
    std::vector<std::string> names;
    for (int i = 0; i < m_list.GetFileCount(); ++i) names.push_back(m_list.At(i)->m_fileName);
    EXPECT_EQ(names, c.names);
  }
  // Five files remain after the last case, so index 5 is past the end and nothing is removed.
  EXPECT_FALSE(m_list.RemoveFile(5));
  EXPECT_TRUE(m_list.RemoveFile(1));
  EXPECT_EQ(m_list.GetFileCount(), 4);
  EXPECT_EQ(m_list.At(1)->m_fileName, "b.DOC");
  EXPECT_EQ(m_list.GetTotalSize(), 1u + 5u + 7u + 11u);
  // Many at once, in any order, a repeat and one past the end among them:
  // the rest keep their order.
  EXPECT_EQ(m_list.RemoveFiles({3, 0, 3, 9}), 2u);
  ASSERT_EQ(m_list.GetFileCount(), 2);
  EXPECT_EQ(m_list.At(0)->m_fileName, "b.DOC");
  EXPECT_EQ(m_list.At(1)->m_fileName, "c.txt");
}

// A derived list sees every file through InsertFile and may refuse some.
class SkippingList : public CFileProcessor {
 public:
  SkippingList() : CFileProcessor(nullptr) {}
  std::vector<std::string> m_seen;

 protected:
  // Returning nullptr refuses the file: it is not listed and not counted.
  CFileInfo* InsertFile(const char* path, const char* relativeFolder) override {
    m_seen.push_back(std::string(relativeFolder) + "|" + path);
    if (std::string(path).ends_with(".txt")) return nullptr;
    return CFileProcessor::InsertFile(path, relativeFolder);
  }
};

TEST_F(FileProcessorTest, DerivedListsHookEveryInsertion) {
  SkippingList list;
  // The two .txt files are refused, leaving three of the five seen.
  EXPECT_EQ(list.AddFile(Sel(), "", 0), 3);
  ASSERT_EQ(list.m_seen.size(), 5u);
  // The hook receives the relative folder with backslashes but the full path with the platform's
  // forward slashes.
  EXPECT_EQ(list.m_seen[3], "sel\\sub\\|" + Sel() + "/sub/c.txt");
  EXPECT_EQ(list.Process(nullptr), 0);
}

}  // namespace
