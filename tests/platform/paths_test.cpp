/*
 * Checks where the config and documents folders are found under the fixture's home, and the pure
 * path helpers. ConfigFolder must ignore a relative XDG_CONFIG_HOME and must never create the
 * folder. DocumentsFolder reads the documents entry of user-dirs.dirs and creates the folder it
 * names. One table row per path checks splitting, trimming and the as-written name start; joining
 * and stored-name conversion are checked after it.
 */
#include <cstdlib>

#include "platform/file.h"
#include "platform/paths.h"
#include "support/test_env.h"

using namespace qm::platform;

namespace {

class PathsTest : public qmtest::ProfileTest {
 protected:
  std::string Home() const { return m_home.Str(); }
  void UserDirs(const std::string& text) const { m_home.Write(".config/user-dirs.dirs", text); }
};

TEST_F(PathsTest, ConfigFolderFollowsXdgConfigHome) {
  EXPECT_EQ(ConfigFolder(), Home() + "/.config/quillmark");
  EXPECT_FALSE(PathExists(ConfigFolder())) << "asking never creates it";
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(ConfigFolder(), Home() + "/.config/quillmark") << "a relative value is ignored";
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigFolder(), Home() + "/.config/quillmark");
}

// $HOME expands only as a whole word, so "$HOMEWARD" falls back to the default, as does a relative
// value. The last entry wins, a trailing slash is dropped, and \" becomes a quote.
TEST_F(PathsTest, DocumentsFolderFromUserDirs) {
  struct Case {
    std::string file;  // empty: no user-dirs.dirs
    std::string expected;
  } cases[] = {
      {"", Home() + "/Documents"},
      {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n",
       Home() + "/My Papers"},
      {"XDG_DOCUMENTS_DIR=\"" + Home() + "/abs/docs/\"\n", Home() + "/abs/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n", Home() + "/second"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/quote\\\"d\"\n", Home() + "/quote\"d"},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", Home() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWARD/x\"\n", Home() + "/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ::unlink((Home() + "/.config/user-dirs.dirs").c_str());
    if (!c.file.empty()) UserDirs(c.file);
    EXPECT_EQ(DocumentsFolder(), c.expected);
    EXPECT_TRUE(FolderExists(c.expected)) << "the folder is created when absent";
  }
}

TEST(PathHelpers, SplitJoinAndStoredNames) {
  // SplitPath reads a path as the file it names; the as-written start keeps
  // a trailing '/' as an empty last part.
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* toOpen;
    // nameStart is where the last part begins as written. For "a/b/" that is 4, past the trailing
    // slash, where an empty part starts. For "//" it is 2, even though the folder collapses to
    // "/".
    size_t nameStart;
    const char* trimmed;
  } cases[] = {
      {"", "", "", ".", 0, ""},
      {"x", "", "x", ".", 0, "x"},
      {"/x", "/", "x", "/", 1, "/x"},
      {"/", "/", "", "/", 1, "/"},
      {"//", "/", "", "/", 2, "/"},
      {"a/b", "a", "b", "a", 2, "a/b"},
      {"a/b/", "a", "b", "a", 4, "a/b"},
      {"a/b//", "a", "b", "a", 5, "a/b"},
      {"a//b", "a", "b", "a", 3, "a//b"},
      {"./x", ".", "x", ".", 2, "./x"},
      {"/home/u/a.txt", "/home/u", "a.txt", "/home/u", 8, "/home/u/a.txt"},
      {"//srv/x", "//srv", "x", "//srv", 6, "//srv/x"},
      // A backslash is part of the name.
      {"a\\b", "", "a\\b", ".", 0, "a\\b"},
      {"d/a\\b", "d", "a\\b", "d", 2, "d/a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(FolderPart(c.path), c.folder);
    EXPECT_EQ(FileNamePart(c.path), c.name);
    EXPECT_EQ(FolderToOpen(c.path), c.toOpen);
    EXPECT_EQ(NameStartAsWritten(c.path), c.nameStart);
    EXPECT_EQ(WithoutTrailingSlashes(c.path), c.trimmed);
  }
  EXPECT_EQ(JoinPath("/out", "a.txt"), "/out/a.txt");
  EXPECT_EQ(JoinPath("/out/", "sub/a.txt"), "/out/sub/a.txt");
  EXPECT_EQ(JoinPath("/out", "/etc/passwd"), "/out/etc/passwd") << "a leading slash does not make it absolute";
  EXPECT_EQ(JoinPath("", "a.txt"), "a.txt");
  // Stored names use backslashes as separators, and the two conversions swap them with '/'.
  EXPECT_EQ(ToStoredName("sub/dir/a.txt"), "sub\\dir\\a.txt");
  EXPECT_EQ(FromStoredName("sub\\dir\\a.txt"), "sub/dir/a.txt");
}

}  // namespace
