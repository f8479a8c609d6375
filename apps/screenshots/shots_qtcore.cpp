// The progress window, the tray's stand-in window and confirm-replace.
#include <QDateTime>

#include "catalogue.h"
#include "progress/run_loop.h"
#include "ui/confirm_replace.h"
#include "ui/progress_window.h"
#include "ui/tray_status.h"

namespace {

// Turns a Qt time into FILETIME ticks of 100 ns counted from 1601: milliseconds since 1970 times
// 10000, plus the 116444736000000000 ticks between the two epochs; the Unix epoch itself gives
// exactly that offset. The low 32 bits come first.
FILETIME TimeOf(const QDateTime& when) {
  const uint64_t ticks = uint64_t(when.toMSecsSinceEpoch()) * 10000 + 116444736000000000ULL;
  return FILETIME{uint32_t(ticks), uint32_t(ticks >> 32)};
}

// Half-way through the third file of five.
static qm::shots::Register progress("progress-window", [] {
  auto* window = new qm::ui::ProgressWindow(nullptr, "Decrypting...");
  window->OnStart(5);
  for (unsigned done = 1; done <= 2; ++done)
    window->OnFileDone(done, 5, qm::progress::CountText(done, 5));
  window->OnFile("/home/alex/Documents/Taxes/2025/receipts-and-statements/"
                 "bank-statement-november-2025-final-version.pdf.qmp",
                 8'000'000);
  // 3,600,000 of the third file's 8,000,000 bytes is 45% of it, after two of five files were
  // reported done.
  window->Step(3'600'000);
  return window;
});

static qm::shots::Register tray("tray-window", [] { return qm::ui::MakeTrayWindow(nullptr, [] {}); });

static qm::shots::Register replace("confirm-replace", [] {
  // The two facts differ in name form (bare name against full path), size and time, so every field
  // the dialog is given differs.
  const qm::platform::FileFacts existing{"quarterly-report.pdf", 1'048'576,
                                         TimeOf(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 7)))};
  const qm::platform::FileFacts incoming{"/home/alex/quarterly-report.pdf", 1'302'528,
                                         TimeOf(QDateTime(QDate(2025, 11, 30), QTime(8, 41, 0)))};
  return new qm::ui::ConfirmReplaceDialog(nullptr, "quarterly-report.pdf", existing, incoming);
});

}  // namespace
