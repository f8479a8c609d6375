#pragma once
// The framework's exception root and the helper library's exception. Both are
// created on the heap and thrown as pointers; whoever catches one reports it
// and calls Delete().
#include <string>

#include "platform/api.h"
#include "platform/win_types.h"

class QM_API CException {
 public:
  CException() = default;
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;
  virtual ~CException() = default;

  virtual const char* GetRuntimeClassName() const { return "CException"; }
  // Copies the message into `buffer`, at most maxChars - 1 characters and a
  // terminating zero. Returns false when there is no message.
  virtual bool GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext = nullptr);
  // Shows the message in a plain box through the UI port; returns the answer.
  virtual int ReportError(unsigned flags = MB_OK, unsigned helpId = 0);
  void Delete() { delete this; }

  // The message as GetErrorMessage gives it, unbounded.
  std::string Message();
};

class QM_API CRZException : public CException {
 public:
  CRZException(int code, const char* text1, const char* text2);
  const char* GetRuntimeClassName() const override { return "CRZException"; }
  bool GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext = nullptr) override;
  // Through the port's file-failure report, which may add the system's cause.
  int ReportError(unsigned flags = MB_OK, unsigned helpId = 0) override;

  int Code() const { return m_code; }
  const std::string& Text1() const { return m_text1; }
  const std::string& Text2() const { return m_text2; }
  // The system's last error when the exception was made (0 for none): what
  // a front end may add as the cause of a file failure. Windows-style, it
  // is not cleared by calls that succeed, so it may be older than the failure.
  int SystemError() const { return m_systemError; }

 protected:
  int m_code;
  int m_systemError = 0;
  std::string m_text1;
  std::string m_text2;
};

// Throws a CRZException with code 0 and the given message.
[[noreturn]] QM_API void ThrowRZ(const std::string& message);
