// The archive window with a large archive, offscreen:
//   BM_OpenAndShow  from the known passphrase to the painted, name-sorted
//                   list of QM_BENCH_ARCHIVE (passphrase QM_BENCH_PASS);
//   BM_Resort/N     a click on column N's header and the repaint (on the
//                   sorted column a click flips the direction).
// bench/archive_scale.sh makes the archive and runs this when it is built.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/archive_window.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::unique_ptr<qm::ui::ArchiveWindow> OpenWindow() {
  auto window = std::make_unique<qm::ui::ArchiveWindow>(Env("QM_BENCH_ARCHIVE"));
  qm::ops::KeyMaterial key;
  const std::string pass = Env("QM_BENCH_PASS");
  key.bytes.Assign(pass);
  window->UseKey(key);
  const bool listed = window->Refresh();
  window->show();
  window->View()->viewport()->repaint();
  return listed ? std::move(window) : nullptr;
}

void BM_OpenAndShow(benchmark::State& state) {
  for (auto _ : state) {
    auto window = OpenWindow();
    state.PauseTiming();
    if (!window) {
      state.SkipWithError("QM_BENCH_ARCHIVE did not open with QM_BENCH_PASS");
      break;
    }
    state.counters["entries"] = window->Model().rowCount();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAndShow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Resort(benchmark::State& state) {
  auto window = OpenWindow();
  if (!window) {
    state.SkipWithError("QM_BENCH_ARCHIVE did not open with QM_BENCH_PASS");
    return;
  }
  QTableView* view = window->View();
  QHeaderView* header = view->horizontalHeader();
  for (auto _ : state) {
    // What a click on the header does: the indicator moves, or flips.
    const int column = int(state.range(0));
    const bool flip = header->sortIndicatorSection() == column && header->sortIndicatorOrder() == Qt::AscendingOrder;
    header->setSortIndicator(column, flip ? Qt::DescendingOrder : Qt::AscendingOrder);
    view->viewport()->repaint();
  }
  state.counters["entries"] = window->Model().rowCount();
}
BENCHMARK(BM_Resort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
