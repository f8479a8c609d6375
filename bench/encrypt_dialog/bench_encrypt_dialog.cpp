// The Encrypt dialog with a large list, offscreen:
//   BM_AddFolderAndShow  adds a folder (QM_BENCH_FOLDER) to an empty dialog
//                        and paints the sorted list;
//   BM_ResortBySize      a click on the Size header of that list and the
//                        repaint (each click flips the direction).
// bench/encrypt_bench.sh makes the folder and reads the medians.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <cstdlib>
#include <memory>

#include "ui/encrypt_dialog.h"
#include "ui/encrypt_list.h"

namespace {

std::string Folder() {
  const char* folder = std::getenv("QM_BENCH_FOLDER");
  return folder ? folder : "";
}

std::unique_ptr<qm::ui::CDlgEncrypt> NewDialog() {
  auto dialog = std::make_unique<qm::ui::CDlgEncrypt>(nullptr, std::vector<std::string>{},
                                                      qm::ui::CDlgEncrypt::kPassphrase);
  dialog->KeyGiven();
  dialog->Start();
  dialog->show();
  QApplication::processEvents();
  return dialog;
}

void BM_AddFolderAndShow(benchmark::State& state) {
  const std::string folder = Folder();
  for (auto _ : state) {
    state.PauseTiming();
    auto dialog = NewDialog();
    state.ResumeTiming();
    dialog->AddPaths({folder});
    dialog->findChild<QTreeView*>("fileList")->viewport()->repaint();
    state.PauseTiming();
    if (dialog->Files().GetFileCount() == 0) state.SkipWithError("no files in QM_BENCH_FOLDER");
    state.counters["files"] = dialog->Files().GetFileCount();
    dialog.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddFolderAndShow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ResortBySize(benchmark::State& state) {
  auto dialog = NewDialog();
  dialog->AddPaths({Folder()});
  auto* view = dialog->findChild<QTreeView*>("fileList");
  for (auto _ : state) {
    emit view->header()->sectionClicked(qm::ui::EncryptListModel::kSize);
    view->viewport()->repaint();
  }
  state.counters["files"] = dialog->Files().GetFileCount();
}
BENCHMARK(BM_ResortBySize)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
