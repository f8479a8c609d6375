// Wiping a list under the run loop, as the wipe command does.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/files/wipe_processor.h"
#include "progress/run_loop.h"
#include "qmprocs/qmprocs.h"
#include "support/doubles/recording_window.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace {

// Keeps each count text reported after a file, so the test can check their order and wording.
class CountingView : public qm::progress::RunView {
 public:
  void OnFileDone(unsigned, unsigned, const std::string& countText) override {
    m_counts.push_back(countText);
  }
  std::vector<std::string> m_counts;
};

class WipeProcessorTest : public qmtest::ProfileTest {};

// a.txt is 70,000 bytes, so the summed bar deltas must exceed its size. The scripted UI records
// message boxes, and none may appear.
TEST_F(WipeProcessorTest, RunLoopWipesEveryListedFileAndDrivesTheBar) {
  qmtest::TempDir dir;
  const std::vector<std::string> paths = {dir.Write("a.txt", std::string(70000, 'a')),
                                          dir.Write("b.txt", "b")};
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scope(ui);
  qm::platform::RecordingWindow bar;
  QMProgress block;
  block.bar = &bar;
  qm::progress::BlockSink sink(&block);
  CountingView view;
  CWipeProcessor wipe;

  // Stdout is captured and discarded so any console output of the run stays out of the test log.
  testing::internal::CaptureStdout();
  const auto result = qm::progress::RunFileList(wipe, paths, sink, &view);
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(result.done, 2u);
  EXPECT_FALSE(result.failed);
  for (const std::string& path : paths) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(view.m_counts, (std::vector<std::string>{"1 of 2 files have been processed",
                                                     "2 of 2 files have been processed"}));
  EXPECT_GT(bar.SumOfWParams(PBM_DELTAPOS), 70000u);
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(WipeProcessorTest, AFileGoneBeforeItsTurnIsPassedOver) {
  qmtest::TempDir dir;
  // missing.txt is never written, so it is absent when its turn comes. It must still count as done
  // without failure or a box, and the next file must still be wiped.
  const std::vector<std::string> paths = {dir.File("missing.txt"), dir.Write("later.txt", "x")};
  qm::platform::ScriptedUi ui;
  qm::platform::ScopedUi scope(ui);
  // A sink with no block and no view checks that the loop runs without any progress reporting.
  qm::progress::BlockSink sink(nullptr);
  CWipeProcessor wipe;

  testing::internal::CaptureStdout();
  const auto result = qm::progress::RunFileList(wipe, paths, sink, nullptr);
  testing::internal::GetCapturedStdout();

  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.done, 2u);
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_FALSE(std::filesystem::exists(paths[1]));
}

}  // namespace
