// The one rule of every `qm` command that writes files: an existing file is
// replaced only after a yes at the terminal or with --force, and without a
// terminal the run stops before it writes anything.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qm_runner.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOld[] = "kept from before";

void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A command whose first output exists already and whose second does not.
struct Scenario {
  const char* name;
  std::vector<std::string> args;
  std::string existing;
  std::string other;  // empty when the command writes one output only
  // What the existing file holds once replaced ("" for anything but kOld).
  std::string replacedWith;
};

// How the run is answered, and what must follow.
struct Policy {
  const char* name;
  std::vector<std::string> flags;
  bool terminal;
  const char* typed;
  int exitCode;
  bool replaced;
  bool otherWritten;
};

const Policy kPolicies[] = {
    {"no terminal", {}, false, "", 1, false, false},
    {"no terminal, --force", {"--force"}, false, "", 0, true, true},
    {"no terminal, --skip-existing", {"--skip-existing"}, false, "", 0, false, true},
    {"terminal, yes", {}, true, "y\n", 0, true, true},
    {"terminal, no", {}, true, "n\n", 1, false, true},
};

class OverwriteCliTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_pass = m_dir.Write("pass.txt", "a passphrase\n");
    m_a = m_dir.Write("src/a.txt", "alpha");
    m_b = m_dir.Write("src/b.txt", "beta");
  }

  qmtest::QmResult Qm(std::vector<std::string> args, bool terminal = false, const std::string& typed = "") {
    args.push_back("--passphrase-file");
    args.push_back(m_pass);
    return terminal ? qmtest::RunQmOnTerminal(args, typed) : qmtest::RunQm(args);
  }

  void Must(const std::vector<std::string>& args) {
    const auto run = Qm(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // Each scenario is built afresh in its own folder.
  std::vector<std::function<Scenario(const std::string&)>> Scenarios() {
    return {
        [&](const std::string& at) {
          fs::copy(m_dir.File("src"), at);
          return Scenario{"encrypt beside each file", {"encrypt", at + "/a.txt", at + "/b.txt"},
                          at + "/a.txt.qmp", at + "/b.txt.qmp", ""};
        },
        [&](const std::string& at) {
          fs::copy(m_dir.File("src"), at);
          return Scenario{"encrypt to the default name", {"encrypt", at + "/a.txt"}, at + "/a.txt.qmp", "", ""};
        },
        [&](const std::string& at) {
          fs::create_directories(at);
          return Scenario{"encrypt into an archive",
                          {"encrypt", m_a, m_b, "--archive", "-o", at + "/all.qma"}, at + "/all.qma", "", ""};
        },
        [&](const std::string& at) {
          Must({"encrypt", m_a, m_b, "-o", (fs::create_directories(at + "/enc"), at + "/enc")});
          return Scenario{"decrypt", {"decrypt", at + "/enc/a.txt.qmp", at + "/enc/b.txt.qmp", "-C", at + "/out"},
                          at + "/out/a.txt", at + "/out/b.txt", "alpha"};
        },
        [&](const std::string& at) {
          fs::create_directories(at);
          Must({"archive", "add", at + "/t.qma", m_a, m_b});
          return Scenario{"archive extract", {"archive", "extract", at + "/t.qma", "-C", at + "/out"},
                          at + "/out/a.txt", at + "/out/b.txt", "alpha"};
        },
        [&](const std::string& at) {
          fs::create_directories(at);
          Must({"archive", "add", at + "/t.qma", m_a, m_b});
          return Scenario{"archive extract-remove",
                          {"archive", "extract-remove", at + "/t.qma", "a.txt", "b.txt", "-C", at + "/out"},
                          at + "/out/a.txt", at + "/out/b.txt", "alpha"};
        },
    };
  }

  qmtest::TempDir m_dir;
  std::string m_pass, m_a, m_b;
};

// What stands at the output's name: a file, or a link that points nowhere,
// which is replaced as surely as a file would be.
TEST_F(OverwriteCliTest, AnExistingFileIsReplacedOnlyOnAYesOrWithForce) {
  int serial = 0;
  for (const bool link : {false, true}) {
    for (const auto& build : Scenarios()) {
      for (const Policy& policy : kPolicies) {
        const std::string at = m_dir.File("run" + std::to_string(serial++));
        const Scenario scenario = build(at);
        SCOPED_TRACE(std::string(scenario.name) + ", " + policy.name + (link ? ", a dangling link" : ""));
        if (link) {
          fs::create_directories(fs::path(scenario.existing).parent_path());
          fs::create_symlink(at + "/nowhere", scenario.existing);
        } else {
          Put(scenario.existing, kOld);
        }

        std::vector<std::string> args = scenario.args;
        args.insert(args.end(), policy.flags.begin(), policy.flags.end());
        const auto run = Qm(args, policy.terminal, policy.typed);
        const std::string said = run.out + run.err;

        EXPECT_EQ(run.exitCode, policy.exitCode) << said;
        if (link) {
          EXPECT_EQ(fs::is_symlink(scenario.existing), !policy.replaced) << said;
          EXPECT_FALSE(fs::exists(at + "/nowhere")) << "nothing is written through the link";
        } else {
          const std::string now = qmtest::ReadFile(scenario.existing);
          if (policy.replaced)
            EXPECT_TRUE(scenario.replacedWith.empty() ? now != kOld : now == scenario.replacedWith);
          else
            EXPECT_EQ(now, kOld);
        }
        if (!scenario.other.empty()) {
          EXPECT_EQ(fs::exists(scenario.other), policy.otherWritten);
        }
        if (!policy.replaced) {
          EXPECT_NE(said.find(scenario.existing), std::string::npos) << said;
        }
      }
    }
  }
}

// Two files of one name from two folders: encrypting the folder into OUT
// keeps its folders below OUT, so both outputs stand and both decrypt back.
TEST_F(OverwriteCliTest, EncryptingAFolderKeepsItsFoldersBelowTheOutput) {
  m_dir.Write("tree/x/a.txt", "from x");
  m_dir.Write("tree/y/a.txt", "from y");
  fs::create_directories(m_dir.File("out"));
  const auto run = Qm({"encrypt", m_dir.File("tree"), "-o", m_dir.File("out")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string x = m_dir.File("out/tree/x/a.txt.qmp"), y = m_dir.File("out/tree/y/a.txt.qmp");
  ASSERT_TRUE(fs::exists(x) && fs::exists(y)) << run.err;
  const auto back = Qm({"decrypt", x, "-C", m_dir.File("back/x")});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("back/x/a.txt")), "from x");
  EXPECT_EQ(Qm({"decrypt", y, "-C", m_dir.File("back/y")}).exitCode, 0);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("back/y/a.txt")), "from y");
}

// Two encrypted files that decrypt to one name: the second never replaces
// the first, even with --force, and the run says so and fails.
TEST_F(OverwriteCliTest, OutputsOfOneRunNeverReplaceEachOther) {
  m_dir.Write("x/a.txt", "from x");
  m_dir.Write("y/a.txt", "from y");
  ASSERT_EQ(Qm({"encrypt", m_dir.File("x/a.txt")}).exitCode, 0);
  ASSERT_EQ(Qm({"encrypt", m_dir.File("y/a.txt")}).exitCode, 0);
  for (const char* flag : {"--force", "--skip-existing"}) {
    SCOPED_TRACE(flag);
    const std::string out = m_dir.File(std::string("out") + flag);
    const auto run = Qm({"decrypt", m_dir.File("x/a.txt.qmp"), m_dir.File("y/a.txt.qmp"), "-C", out, flag});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(qmtest::ReadFile(out + "/a.txt"), "from x");
    EXPECT_NE(run.err.find("another file of this run"), std::string::npos) << run.err;
  }
}

TEST_F(OverwriteCliTest, ARefusedArchiveRunPointsToAdding) {
  const std::string archive = m_dir.Write("all.qma", kOld);
  const auto run = Qm({"encrypt", m_a, "--archive", "-o", archive});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qm archive add"), std::string::npos) << run.err;
  EXPECT_EQ(qmtest::ReadFile(archive), kOld);
}

TEST_F(OverwriteCliTest, ForceAndSkipExistingExcludeEachOther) {
  EXPECT_EQ(Qm({"encrypt", m_a, "--force", "--skip-existing"}).exitCode, 2);
}

}  // namespace
