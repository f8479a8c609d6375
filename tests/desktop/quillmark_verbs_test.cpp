// The desktop program as the desktop starts it: the real `quillmark` binary
// in a fresh profile, offscreen, its exit status for each kind of ending. A
// test plugin answers its message boxes with Escape and prints them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

struct Ending {
  int status = -1;
  std::string err;
};

class QuillmarkVerbs : public qmtest::ProfileTest {
 protected:
  Ending Quillmark(const std::vector<std::string>& args) {
    std::string command = "env QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=" + std::string(QM_TEST_QT_PLUGINS) +
                          " QT_QPA_GENERIC_PLUGINS=qmdeclineboxes XDG_DATA_HOME=" + m_data.Str() +
                          " timeout 60 " + QM_QUILLMARK;
    for (const std::string& arg : args) command += " '" + arg + "'";
    const std::string err = m_data.File("stderr");
    command += " </dev/null >/dev/null 2>" + err;
    Ending run;
    const int raw = std::system(command.c_str());
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.err = qmtest::ReadFile(err);
    return run;
  }

  qmtest::TempDir m_data, m_files;
};

TEST_F(QuillmarkVerbs, ExitStatusTellsHowTheVerbEnded) {
  const std::string kept = m_files.Write("kept.txt", "not to be wiped");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // a line standard error must hold
  } cases[] = {
      {"an unknown verb", {"frobnicate"}, 64, "quillmark: unknown command 'frobnicate'\n"},
      {"a verb with one file too many", {"key-info", kept, kept}, 64, "usage: quillmark "},
      {"a page that is no number", {"preferences", "--page", "x"}, 64, "usage: quillmark "},
      {"the wipe declined", {"wipe", kept}, 2, "box: Quillmark Wipe: Are you sure you want to wipe 1 file(s)?\n"},
      {"a wipe of nothing", {"wipe"}, 1, ""},
      {"a decryption of nothing", {"decrypt"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ending run = Quillmark(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_EQ(qmtest::ReadFile(kept), "not to be wiped");
}

}  // namespace
