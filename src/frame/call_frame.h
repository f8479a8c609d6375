#pragma once
// The guard that every exported operation runs in: it turns each failure into
// a message box or a text in the caller's error buffer, and the export's
// result into 1 or 0.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/api.h"

class CException;

namespace qm::frame {

// What one export's guard catches and how it reports.
struct GuardPolicy {
  enum class Framework { All, QMOnly, None };
  Framework framework = Framework::All;  // first clause: which framework exceptions
  bool passOnQM = false;                 // CQMException leaves the export unchanged
  bool passOnEmptyArchive = false;       // code 57 leaves the export unchanged
  bool catchStd = true;                  // second clause
  bool catchAll = true;                  // third clause, with lastResort
  const char* lastResort = "";
  bool berRule = false;                  // "BER Decode Error" means a wrong password
};

// The library's own failures are reported; anything else passes through to
// the caller, so there is no last resort. The key rings' readers and writers
// run in it, and so do their exports.
constexpr GuardPolicy OwnFailuresOnly() {
  return GuardPolicy{.framework = GuardPolicy::Framework::QMOnly, .catchStd = false, .catchAll = false};
}

// Form A: no error buffer; failures are shown in message boxes.
QM_API int GuardFormA(const GuardPolicy& policy, const std::function<void()>& operation);
// Form B: with a buffer the text lands in it and nothing is shown.
QM_API int GuardFormB(const GuardPolicy& policy, char* err, uint32_t errSize,
               const std::function<void()>& operation);

void ReportErrorText(const std::string& text, char* err, uint32_t errSize);
void ReportFrameworkException(CException* exception, char* err, uint32_t errSize);
void ReportStdException(const std::exception& exception, char* err, uint32_t errSize);

}  // namespace qm::frame
