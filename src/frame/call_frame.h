#pragma once
// The guard that every exported operation runs in: it turns each failure into
// a message box or a text in the caller's error buffer, and the export's
// result into 1 or 0.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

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

// The guard of each exported ordinal (and of Proc, ordinal 0), read from the
// export table; these and the two overloads by ordinal are defined with it
// in src/exports.
GuardPolicy PolicyFor(int ordinal);

// Form A: no error buffer; failures are shown in message boxes.
int GuardFormA(const GuardPolicy& policy, const std::function<void()>& operation);
int GuardFormA(int ordinal, const std::function<void()>& operation);
// Form B: with a buffer the text lands in it and nothing is shown.
int GuardFormB(const GuardPolicy& policy, char* err, uint32_t errSize,
               const std::function<void()>& operation);
int GuardFormB(int ordinal, char* err, uint32_t errSize, const std::function<void()>& operation);

void ReportErrorText(const std::string& text, char* err, uint32_t errSize);
void ReportFrameworkException(CException* exception, char* err, uint32_t errSize);
void ReportStdException(const std::exception& exception, char* err, uint32_t errSize);

}  // namespace qm::frame
