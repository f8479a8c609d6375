// The progress block: every long operation reports and is cancelled through it.
#include <gtest/gtest.h>

#include "frame/qm_exception.h"
#include "platform/recording_window.h"
#include "progress/progress_block.h"

namespace qp = qm::progress;
using qm::platform::RecordingWindow;

namespace {

// Every helper takes a null block and returns without effect or throwing.
TEST(ProgressBlock, NullBlockDoesNothing) {
  EXPECT_NO_THROW({
    qp::SetRange(nullptr, 10);
    qp::ShowLabel(nullptr, "/a");
    qp::Advance(nullptr, 5);
  });
}

TEST(ProgressBlock, BarReceivesRangeAndSteps) {
  RecordingWindow bar;
  QMProgress block;
  block.bar = &bar;
  qp::SetRange(&block, 100000);
  qp::Advance(&block, 65536);
  ASSERT_EQ(bar.Messages().size(), 2u);
  // The range goes as PBM_SETRANGE32 with the low end 0 in wParam and the total 100000 in lParam.
  EXPECT_EQ(bar.Messages()[0].message, PBM_SETRANGE32);
  EXPECT_EQ(bar.Messages()[0].wParam, 0u);
  EXPECT_EQ(bar.Messages()[0].lParam, 100000);
  // The step 65536 travels whole in wParam, so steps over 16 bits are not cut.
  EXPECT_EQ(bar.Messages()[1].message, PBM_DELTAPOS);
  EXPECT_EQ(bar.Messages()[1].wParam, 65536u);
  EXPECT_EQ(bar.Messages()[1].lParam, 0);
}

TEST(ProgressBlock, LabelGoesToTheControlWhenOneIsNamed) {
  RecordingWindow label, dialog;
  QMProgress block;
  block.label = &label;
  qp::ShowLabel(&block, "/home/u/a.txt");
  EXPECT_EQ(label.LastText(), "/home/u/a.txt");

  // Once a control id and dialog are set, the text goes to item 1039 of the dialog and the plain
  // label keeps its old text.
  block.labelId = 1039;
  block.labelDialog = &dialog;
  qp::ShowLabel(&block, "/home/u/b.txt");
  EXPECT_EQ(dialog.LastPathId(), 1039);
  EXPECT_EQ(dialog.LastPathText(), "/home/u/b.txt");
  EXPECT_EQ(label.LastText(), "/home/u/a.txt");
}

// Stands in for a message pump during which the user pressed Cancel.
void ClearFlag(QMProgress* block) { block->running = 0; }

TEST(ProgressBlock, PumpThatClearsTheFlagCancels) {
  QMProgress block;  // no bar: no progress, still cancellable
  block.pump = &ClearFlag;
  try {
    qp::Advance(&block, 1);
    FAIL() << "expected cancellation";
  } catch (CQMException* e) {
    EXPECT_EQ(e->Code(), QM_CANCELED);
    e->Delete();
  }
}

}  // namespace
