/*
 * Runs each export's work inside a guard that returns 1 when the work finishes and 0 when a
 * failure was reported. Three catch clauses handle framework `CException` pointers,
 * `std::exception` and anything else, and a `GuardPolicy` decides for each one whether it is
 * reported, passed on to the caller untouched, or answered with the policy's `lastResort` text.
 * Form A shows every report in a message box. Form B writes it into the caller's buffer and falls
 * back to a box when the buffer is null; both forms share the `Report*` helpers below.
 */
#include "frame/call_frame.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "frame/qm_exception.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"

namespace qm::frame {

namespace {

using Framework = GuardPolicy::Framework;

void ShowError(const std::string& text) {
  platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_ICONERROR);
}

// Framework exceptions that the first clause takes under this policy.
bool TakesFramework(const GuardPolicy& policy, CException* exception) {
  switch (policy.framework) {
    case Framework::All: return true;
    // `QMOnly` takes only the library's own exceptions; `None` leaves every framework exception to
    // the `catchAll` path.
    case Framework::QMOnly: return dynamic_cast<CQMException*>(exception) != nullptr;
    case Framework::None: return false;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

bool PassesOn(const GuardPolicy& policy, CException* exception) {
  auto* qm = dynamic_cast<CQMException*>(exception);
  if (!qm) return false;
  // With only `passOnEmptyArchive` set, just code 57 (`QM_ARCHIVE_EMPTY`) is passed on and every
  // other `CQMException` is handled here.
  return policy.passOnQM || (policy.passOnEmptyArchive && qm->Code() == QM_ARCHIVE_EMPTY);
}

// Runs the operation; `report` handles what the first two clauses catch and
// `lastResort` what falls through to the third. Exceptions the policy lets
// through are rethrown untouched.
template <typename FrameworkReport, typename StdReport, typename LastResort>
int Guard(const GuardPolicy& policy, const std::function<void()>& operation,
          FrameworkReport reportFramework, StdReport reportStd, LastResort lastResort) {
  try {
    operation();
    return 1;
  } catch (CException* exception) {
    // Checked before `TakesFramework`, so a passed-on exception is rethrown even under
    // `Framework::All`; it is not deleted, because the outer handler receives the same pointer.
    if (PassesOn(policy, exception)) throw;
    if (!TakesFramework(policy, exception)) {
      if (!policy.catchAll) throw;
      // The exception is deleted before `lastResort` runs, since the last-resort report uses only
      // the policy's fixed text.
      exception->Delete();
      lastResort();
      return 0;
    }
    // The report runs before `Delete` because it reads the exception's message.
    reportFramework(exception);
    exception->Delete();
  } catch (const std::exception& exception) {
    if (policy.catchStd) {
      reportStd(exception);
    } else if (policy.catchAll) {
      lastResort();
    } else {
      throw;
    }
  } catch (...) {
    if (!policy.catchAll) throw;
    lastResort();
  }
  // Every clause that handled its exception without rethrowing ends here with 0.
  return 0;
}

bool IsBerDecodeError(const std::exception& exception) {
  // The whole `what()` text must match, ignoring case only.
  return strcasecmp(exception.what(), "BER Decode Error") == 0;
}

}  // namespace

int GuardFormA(const GuardPolicy& policy, const std::function<void()>& operation) {
  return Guard(
      policy, operation, [](CException* e) { e->ReportError(MB_OK); },
      [](const std::exception& e) { ShowError(e.what()); },
      [&] { ShowError(policy.lastResort); });
}

int GuardFormB(const GuardPolicy& policy, char* err, uint32_t errSize,
               const std::function<void()>& operation) {
  return Guard(
      policy, operation, [&](CException* e) { ReportFrameworkException(e, err, errSize); },
      [&](const std::exception& e) {
        // The rule affects only `std::exception` texts; framework exceptions go through
        // `ReportFrameworkException` whatever `berRule` says.
        if (policy.berRule && IsBerDecodeError(e))
          ReportErrorText("Cannot read the private key. Password might be incorrect.", err, errSize);
        else
          ReportStdException(e, err, errSize);
      },
      [&] { ReportErrorText(policy.lastResort, err, errSize); });
}

void ReportErrorText(const std::string& text, char* err, uint32_t errSize) {
  if (!err) {
    // A null buffer means the caller wants no text back, so the text is shown in a box with a
    // warning icon instead.
    platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_ICONWARNING);
    return;
  }
  // A zero-size buffer gets nothing, not even a terminator.
  if (errSize == 0) return;
  // Example: with `errSize` 5 and the text "Invalid", n is 4 and the buffer holds "Inva" followed
  // by a terminator.
  size_t n = std::min<size_t>(text.size(), errSize - 1);
  std::memcpy(err, text.data(), n);
  err[n] = '\0';
}

void ReportFrameworkException(CException* exception, char* err, uint32_t errSize) {
  if (!err)
    exception->ReportError(MB_OK);
  else
    exception->GetErrorMessage(err, errSize);
}

void ReportStdException(const std::exception& exception, char* err, uint32_t errSize) {
  if (!err)
    ShowError(exception.what());
  else
    ReportErrorText(exception.what(), err, errSize);
}

}  // namespace qm::frame
