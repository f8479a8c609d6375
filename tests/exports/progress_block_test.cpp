// The progress block as the exports drive it: the caller's bar, label window
// and label dialog control, its pump and running flag, each through a real
// operation. And the same from a host built against the installed header
// alone, whose windows are its own calls.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/win_types.h"
#include "qmprocs/qmprocs.h"
#include "support/doubles/recording_window.h"
#include "support/test_env.h"

namespace {

using qm::platform::RecordingWindow;

constexpr char kPassphrase[] = "progress";
// 200,000 bytes: three full 65,536-byte pieces plus 3,392 bytes, hence four progress steps.
constexpr size_t kSourceSize = 200000;

class ProgressBlockExports : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    m_source = m_dir.Write("source.bin", std::string(kSourceSize, 's'));
  }

  int Encrypt(QMProgress* block) {
    return QMEncryptFile(m_source.c_str(), m_dir.File("source.qmp").c_str(), kPassphrase, 0, 2, block, m_err,
                         sizeof m_err);
  }
  int Add(QMProgress* block) {
    const CStringArray files{m_source};
    return AFTA(Archive().c_str(), m_dir.Str().c_str(), &files, kPassphrase, 0, block, 2, m_err, sizeof m_err);
  }
  int Extract(QMProgress* block) {
    return DAF(Archive().c_str(), m_dir.File("out").c_str(), kPassphrase, 0, block);
  }
  std::string Archive() const { return m_dir.File("store.qma"); }

  qmtest::TempDir m_dir;
  std::string m_source;
  char m_err[256] = {};
};

TEST_F(ProgressBlockExports, WithoutABlockTheOperationsRunToTheirEnd) {
  EXPECT_EQ(Encrypt(nullptr), 1) << m_err;
  EXPECT_EQ(Add(nullptr), 1) << m_err;
  EXPECT_EQ(Extract(nullptr), 1);
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("out/source.bin")).size(), kSourceSize);
}

// Which window of the block gets what, export by export.
TEST_F(ProgressBlockExports, BarAndLabelsGetWhatEachExportReports) {
  RecordingWindow encryptBar, addBar, addLabel, extractBar, extractLabel, dialog;
  QMProgress encrypt;
  encrypt.bar = &encryptBar;
  ASSERT_EQ(Encrypt(&encrypt), 1) << m_err;
  EXPECT_EQ(encryptBar.Count(PBM_DELTAPOS), 4u) << "one step per piece of 65,536 bytes";
  EXPECT_EQ(encryptBar.SumOfWParams(PBM_DELTAPOS), kSourceSize);

  QMProgress add;
  add.bar = &addBar;
  add.label = &addLabel;
  ASSERT_EQ(Add(&add), 1) << m_err;
  EXPECT_EQ(addBar.SumOfWParams(PBM_DELTAPOS), kSourceSize);
  EXPECT_EQ(addLabel.Texts(), std::vector<std::string>{m_source});

  // A label control named: the dialog shows the path, the label window nothing.
  QMProgress extract;
  extract.bar = &extractBar;
  extract.label = &extractLabel;
  // This control id must come back in the dialog's record.
  extract.labelId = 1039;
  extract.labelDialog = &dialog;
  ASSERT_EQ(Extract(&extract), 1);
  ASSERT_FALSE(extractBar.Messages().empty());
  const RecordingWindow::Message& range = extractBar.Messages().front();
  EXPECT_EQ(range.message, PBM_SETRANGE32);
  EXPECT_EQ(range.wParam, 0u);
  EXPECT_EQ(uint64_t(range.lParam), extractBar.SumOfWParams(PBM_DELTAPOS)) << "the bar ends full";
  for (const auto& message : extractBar.Messages())
    if (message.message == PBM_DELTAPOS) {
      // Each step's lParam is 0; the step's amount travels in wParam alone.
      EXPECT_EQ(message.lParam, 0);
    }
  EXPECT_EQ(dialog.LastPathId(), 1039);
  // Only the file name reaches the dialog, not the full path the add label showed.
  EXPECT_EQ(dialog.LastPathText(), "source.bin");
  EXPECT_TRUE(extractLabel.Messages().empty());
}

// Lives across tests, so it is reset before the counted run.
int g_pumped = 0;
void CountPump(QMProgress*) { ++g_pumped; }
// Clears the running flag on its first call, so the operation stops at its next check.
void ClearFlag(QMProgress* block) { block->running = 0; }

TEST_F(ProgressBlockExports, ThePumpRunsAndAClearedFlagStopsWithCanceled) {
  // No bar: no progress, but pumped and still able to stop.
  QMProgress counted;
  counted.pump = &CountPump;
  g_pumped = 0;
  ASSERT_EQ(Encrypt(&counted), 1) << m_err;
  // At least one pump per piece, four in all.
  EXPECT_GE(g_pumped, 4);

  QMProgress stopping;
  stopping.pump = &ClearFlag;
  EXPECT_EQ(Encrypt(&stopping), 0);
  EXPECT_STREQ(m_err, "Operation canceled.");
}

TEST(ProgressBlockOutsideHost, AHostWithTheInstalledHeaderAloneGetsRangeStepsAndLabels) {
  qmtest::TempDir profile, work;
  const std::string out = work.File("host.out");
  // Runs the separately built host with HOME and XDG_CONFIG_HOME pointed into a temporary profile,
  // its output redirected to host.out.
  const std::string command = "HOME=" + profile.Str() + " XDG_CONFIG_HOME=" + profile.File("config") + " " +
                              QM_OUTSIDE_HOST + " " + work.Str() + " >" + out;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // On failure the host's output is printed with the message.
  ASSERT_EQ(WEXITSTATUS(status), 0) << qmtest::ReadFile(out);
  const std::string source = work.File("source.bin");
  // One line per window; only DAF's bar gets a range, and DAF's steps and range are equal.
  EXPECT_EQ(qmtest::ReadFile(out),
            "QMEncryptFile.bar 1 ranges= steps=200000 texts= paths=\n"
            "AFTA.bar 1 ranges= steps=200000 texts= paths=\n"
            "AFTA.label 1 ranges= steps=0 texts=" + source + " paths=\n"
            "DAF.bar 1 ranges=200016 steps=200016 texts= paths=\n"
            "DAF.dialog 1 ranges= steps=0 texts= paths=1039:source.bin\n"
            "DAF.label 1 ranges= steps=0 texts= paths=\n");
}

}  // namespace
