/*
 * Checks file-kind detection by extension, extension changes in a fixed-size buffer, and help-page
 * requests through a scripted UI. Kinds 1 to 3 are .qma, .qmp and .qmk in any case; any other
 * extension, none, or a null path gives 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/qmmisc.h"
#include "support/doubles/scripted_ui.h"

using namespace qm::platform;

namespace {

TEST(Qmmisc, FileKindByExtension) {
  struct Case {
    const char* path;
    int kind;
  } cases[] = {
      {"a.qma", 1},         {"/x/A.QMA", 1},     {"dir/y.qmp", 2},   {"k.Qmk", 3},
      {"a.qma.txt", 0},     {".qma", 0},         {"dir.qma/file", 0}, {"noext", 0},
      {"keys.qpk", 0},      {"", 0},             {nullptr, 0},
  };
  // Only the last path part is searched, so "dir.qma/file" is kind 0. A name that is only ".qma"
  // has no extension.
  for (const Case& c : cases) EXPECT_EQ(qmmisc::GetFileKind(c.path), c.kind) << (c.path ? c.path : "null");
}

TEST(Qmmisc, SetKindExtension) {
  constexpr auto kAppend = qmmisc::ExtensionUse::Append;
  constexpr auto kReplace = qmmisc::ExtensionUse::Replace;
  struct Case {
    const char* path;
    unsigned size;
    int kind;
    qmmisc::ExtensionUse use;
    const char* result;
  } cases[] = {
      {"out/a.txt", 260, 2, kAppend, "out/a.txt.qmp"},
      {"out/a.txt", 260, 2, kReplace, "out/a.qmp"},
      {"out/backup", 260, 1, kReplace, "out/backup.qma"},
      {"dir.x/key", 260, 3, kReplace, "dir.x/key.qmk"},
      {"out/.profile", 260, 2, kReplace, "out/.profile.qmp"},
      {"a.qmp", 260, 2, kAppend, "a.qmp.qmp"},
      {"a.txt", 260, 9, kAppend, "a.txt"},
      {"a.txt", 10, 2, kAppend, "a.txt.qmp"},  // exactly fits with its zero
      {"a.txt", 9, 2, kAppend, "a.txt"},       // one byte short: untouched
  };
  // The size counts the terminating zero: "a.txt.qmp" has 9 characters plus its zero, so it needs
  // exactly 10. At 9, or with an unknown kind such as 9, the buffer is left as it was. Replace
  // appends when the only dot is in a folder name or leads the name.
  for (const Case& c : cases) {
    char buffer[260] = {};
    std::strcpy(buffer, c.path);
    qmmisc::SetKindExtension(buffer, c.size, c.kind, c.use);
    EXPECT_STREQ(buffer, c.result) << c.path << " size " << c.size << " replace " << (c.use == qmmisc::ExtensionUse::Replace);
  }
}

TEST(Qmmisc, ConstantsAndHelp) {
  EXPECT_STREQ(qmmisc::szAppName, "Quillmark");
  ScriptedUi ui;
  ScopedUi installed(ui);
  qmmisc::ShowHelpPage("/qmhelp/prefgen.htm");
  // A null page is ignored, so only the first request is recorded.
  qmmisc::ShowHelpPage(nullptr);
  EXPECT_EQ(ui.HelpPages(), std::vector<std::string>{"/qmhelp/prefgen.htm"});
}

}  // namespace
