// The list run loop without a window: the range each file gets and the
// count after each.
#include "progress/run_loop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

namespace {

namespace qp = qm::progress;

// A typed sink that keeps every range whole.
class RangeSink final : public qp::Sink {
 public:
  std::vector<uint64_t> ranges;
  void SetRange(uint64_t total) override { ranges.push_back(total); }
  void Step(uint64_t) override {}
  void ShowLabel(const std::string&) override {}
  bool Pump() override { return true; }
};

class NoWork final : public qp::ListWork {
 public:
  void SetProgress(qp::Sink*) override {}
  void ProcessFile(const std::string&, const std::string&) override {}
};

class CountView final : public qp::RunView {
 public:
  std::vector<std::string> counts;
  void OnFileDone(unsigned, unsigned, const std::string& text) override { counts.push_back(text); }
};

TEST(RunLoop, EachFileGetsItsWholeSizeAsRangeEvenPastFourGiB) {
  qmtest::TempDir dir;
  constexpr uint64_t kHuge = (uint64_t(1) << 32) + 10;
  // Sparse: the size is all the loop reads.
  const std::string huge = dir.Write("huge.qmp", "");
  std::filesystem::resize_file(huge, kHuge);
  const std::string small = dir.Write("small.qmp", "12345");
  RangeSink sink;
  NoWork work;
  CountView view;
  const qp::RunResult result = qp::RunFileList(work, {huge, small, dir.File("missing.qmp")}, sink, &view);
  EXPECT_EQ(result.done, 3u);
  EXPECT_EQ(sink.ranges, (std::vector<uint64_t>{kHuge, 5, 0})) << "a size that cannot be read gives 0";
  EXPECT_EQ(view.counts, (std::vector<std::string>{"1 of 3 files have been processed",
                                                   "2 of 3 files have been processed",
                                                   "3 of 3 files have been processed"}));
}

}  // namespace
