// The one rule for outputs whose names are taken, as every front end meets
// it through the operations: what stands (a file, an archive, a link that
// points nowhere, a file with other names, an output of the same run) and
// what was chosen (the setting, ask, replace, skip), with every original or
// its encrypted copy still to be had afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "operations/file_operations.h"
#include "operations/output_policy.h"
#include "platform/win_types.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qm::ops::ExistingRule;
using qm::ops::KeptBecause;
using qm::ops::Outcome;

constexpr char kOld[] = "stood before";

void SetPassphrase(qm::ops::KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind::Passphrase;
  ASSERT_TRUE(key.bytes.Assign("a passphrase"));
}

enum class Stands { File, DanglingLink, HardLinkedFile };

struct Case {
  const char* name;
  Stands stands;
  unsigned char overwriteSetting;
  std::optional<ExistingRule> rule;
  bool intoArchive;
  bool replaced;       // the output was written over what stood
  bool asked;          // the library's question was shown
};

const Case kCases[] = {
    {"setting replaces a file", Stands::File, 1, std::nullopt, false, true, false},
    {"setting asks, No", Stands::File, 0, std::nullopt, false, false, true},
    {"setting replaces, but a whole archive is asked about", Stands::File, 1, std::nullopt, true, false, true},
    {"skip keeps a link that points nowhere", Stands::DanglingLink, 1, ExistingRule::Skip, false, false, false},
    {"setting asks about a link that points nowhere", Stands::DanglingLink, 0, std::nullopt, false, false, true},
    {"replace writes over a file with other names", Stands::HardLinkedFile, 0, ExistingRule::Replace, false, true,
     false},
    {"replace writes over an archive when told so", Stands::File, 0, ExistingRule::Replace, true, true, false},
};

class OutputPolicyTest : public qmtest::ProfileTest {
 protected:
  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
};

TEST_F(OutputPolicyTest, WhatStandsIsReplacedOnlyAsChosen) {
  int serial = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CQMRegistry().WriteBYTE(encreg::szBOverwrite, c.overwriteSetting, nullptr));
    const std::string at = m_dir.File("case" + std::to_string(serial++));
    const std::string source = m_dir.Write(fs::path(at).filename().string() + "/plain.txt", "new");
    const std::string output = at + (c.intoArchive ? "/all.qma" : "/plain.txt.qmp");
    const std::string other = at + "/other-name";
    switch (c.stands) {
      case Stands::File: m_dir.Write(fs::path(at).filename().string() + "/" + fs::path(output).filename().string(), kOld); break;
      case Stands::DanglingLink: fs::create_symlink(at + "/nowhere", output); break;
      case Stands::HardLinkedFile:
        m_dir.Write(fs::path(at).filename().string() + "/" + fs::path(output).filename().string(), kOld);
        fs::create_hard_link(output, other);
        break;
    }
    const size_t boxes = m_ui.Boxes().size();
    if (c.asked) {
      m_ui.QueueAnswer(IDNO);
      m_ui.QueuePath(std::nullopt);  // and Save As cancelled
    }

    qm::ops::EncryptRequest request;
    request.paths = {source};
    request.output = output;
    request.existing.rule = c.rule;
    request.wipeOriginals = true;
    SetPassphrase(request.key);
    const Outcome outcome = c.intoArchive ? qm::ops::EncryptIntoArchive(request) : qm::ops::EncryptFiles(request);

    EXPECT_EQ(m_ui.Boxes().size() > boxes, c.asked);
    if (c.asked && m_ui.Boxes().size() > boxes) {
      EXPECT_EQ(m_ui.Boxes().back().text, output + "\n\nThe file already exists. Overwrite?");
    }
    EXPECT_EQ(outcome.done, c.replaced ? 1u : 0u) << outcome.Message();
    EXPECT_EQ(outcome.skipped, c.replaced ? 0u : 1u);
    // The original goes only once its encrypted copy stands.
    EXPECT_EQ(fs::exists(source), !c.replaced);
    if (c.stands == Stands::DanglingLink) {
      EXPECT_EQ(fs::is_symlink(output), !c.replaced);
    } else {
      EXPECT_EQ(qmtest::ReadFile(output) == kOld, !c.replaced);
    }
    // A file's other names keep what they showed.
    if (c.stands == Stands::HardLinkedFile) {
      EXPECT_EQ(qmtest::ReadFile(other), kOld);
    }
  }
}

// Two sources that map to one output in one run: the second never replaces
// the first, whatever was chosen, is never wiped, and is told as a clash.
TEST_F(OutputPolicyTest, OutputsOfOneRunNeverReplaceEachOther) {
  ASSERT_TRUE(CQMRegistry().WriteBYTE(encreg::szBOverwrite, 1, nullptr));
  const std::string first = m_dir.Write("x/a.txt", "from x");
  const std::string second = m_dir.Write("y/a.txt", "from y");
  fs::create_directories(m_dir.File("out"));
  std::vector<std::pair<std::string, KeptBecause>> kept;

  qm::ops::EncryptRequest request;
  request.paths = {first, second};
  request.output = m_dir.File("out");
  request.existing.rule = ExistingRule::Replace;
  request.existing.kept = [&](const std::string& path, KeptBecause why) { kept.emplace_back(path, why); };
  request.wipeOriginals = true;
  SetPassphrase(request.key);
  const Outcome outcome = qm::ops::EncryptFiles(request);

  EXPECT_EQ(outcome.done, 1u);
  EXPECT_EQ(outcome.skipped, 1u);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().first, m_dir.File("out/a.txt.qmp"));
  EXPECT_EQ(kept.front().second, KeptBecause::WrittenThisRun);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(qmtest::ReadFile(second), "from y");
  EXPECT_TRUE(m_ui.Boxes().empty());

  // Decrypting it back beside a plain file of the same name asks nobody
  // when told to skip, and keeps that file.
  const std::string decryptTo = m_dir.File("back");
  m_dir.Write("back/a.txt", kOld);
  qm::ops::DecryptRequest back;
  back.paths = {m_dir.File("out/a.txt.qmp")};
  back.destination = decryptTo;
  back.existing.rule = ExistingRule::Skip;
  back.askKey = [](bool, const std::string&, qm::ops::KeyMaterial& key) {
    SetPassphrase(key);
    return true;
  };
  qm::ops::DecryptFiles(back);
  EXPECT_EQ(qmtest::ReadFile(decryptTo + "/a.txt"), kOld);
  EXPECT_TRUE(m_ui.Boxes().empty());
}

}  // namespace
