// The library's exception: message table, the helper library's codes, and
// the system-error line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/qm_exception.h"
#include "platform/system_error.h"

namespace {

// Builds the exception with both texts, renders it into a 512-byte buffer and checks that
// GetErrorMessage reported success; both texts default to empty.
std::string MessageOf(int code, const char* t1 = "", const char* t2 = "") {
  CQMException e(code, t1, t2);
  char buffer[512];
  EXPECT_TRUE(e.GetErrorMessage(buffer, sizeof buffer));
  return buffer;
}

// The pending system error is cleared before and after each test, because a pending error adds a
// line to every rendered message.
class QMExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override { qm::platform::SetLastError(0); }
  void TearDown() override { qm::platform::SetLastError(0); }
};

// Code 50 joins the two texts with a space. Some codes use only the first text and some use
// neither. Codes 58 to 61, 67 and anything unassigned such as 1000 fall back to "Unknown error.".
TEST_F(QMExceptionTest, CodesFiftyToSixtySevenUseTheMessageTable) {
  const std::pair<int, std::string> table[] = {
      {50, "first second"},
      {51, "Invalid password."},
      {52, "There are no files to process."},
      {53, "File has more new version than currently used version of Quillmark. You need to "
           "download and install last version of Quillmark."},
      {54, "Wrong file checksum. File may be corrupted or has incorrect format."},
      {55, "Invalid encryption key or file content is corrupted."},
      {56, "Operation canceled."},
      {57, "Archive is empty."},
      {58, "Unknown error."},
      {59, "Unknown error."},
      {60, "Unknown error."},
      {61, "Unknown error."},
      {62, "File not found: first"},
      {63, "Folder not found: first"},
      {64, "Operation canceled."},
      {65, "Archive is empty."},
      {66, "Cannot write file: first"},
      {67, "Unknown error."},
      {1000, "Unknown error."},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(MessageOf(code, "first", "second"), text) << code;
}

// Code 0 joins the two texts with no separator, so the first text carries its own trailing space.
// Code 3 puts the first text after its fixed prefix.
TEST_F(QMExceptionTest, CodeZeroIsTheCompleteMessageInTwoParts) {
  EXPECT_EQ(MessageOf(0, "Output buffer is too small ", "for encrypted string."),
            "Output buffer is too small for encrypted string.");
  EXPECT_EQ(MessageOf(3, "/tmp/missing.qmp"), "Cannot open file: /tmp/missing.qmp");
}

// Each helper code is raised for several situations (code 2 for a decrypted
// file that cannot be created and for the settings, code 1 for key ring
// records that cannot be read), so no text may name only one of them.
TEST_F(QMExceptionTest, HelperCodesReadTrueWithAndWithoutASubject) {
  const struct {
    int code;
    const char* withPath;
    const char* alone;
  } table[] = {
      {1, "Cannot read or write file: /d/f", "Cannot read or write the data."},
      {2, "Cannot create or access: /d/f", "Cannot access the output or the settings."},
      {3, "Cannot open file: /d/f", "Cannot open file."},
      {4, "Cannot create file: /d/f", "Cannot create file."},
      {5, "Access denied: /d/f", "Access denied."},
      {6, "Cannot read file: /d/f", "Cannot read file."},
      {7, "Archive not found: /d/f", "Archive not found."},
      {8, "Folder not found: /d/f", "Folder not found."},
      {9, "Cannot write file header: /d/f", "Cannot write file header."},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(MessageOf(row.code, "/d/f"), row.withPath);
    EXPECT_EQ(MessageOf(row.code), row.alone);
    // A second text goes on its own line after the text that names the subject.
    EXPECT_EQ(MessageOf(row.code, "/d/f", "Disk full."), std::string(row.withPath) + "\nDisk full.");
    // This compares bools: "settings" is absent from the bare text exactly when the code is not 2,
    // which is the only code that also covers the settings.
    EXPECT_EQ(MessageOf(row.code).find("settings") == std::string::npos, row.code != 2);
    EXPECT_EQ(MessageOf(row.code, "/d/f").find("settings"), std::string::npos);
  }
}

// The system-error line is appended on every GetErrorMessage call, so the second rendering of the
// same exception carries it twice. Code 50 joins "Cannot wipe." and the empty second text with a
// space, which is why a space comes before the line.
TEST_F(QMExceptionTest, PendingSystemErrorAddsItsLineEachTime) {
  qm::platform::SetLastError(ENOENT);
  const std::string line = "\r\nLast Windows error: " + std::string(std::strerror(ENOENT));
  CQMException e(50, "Cannot wipe.", "");
  char buffer[512];
  e.GetErrorMessage(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), "Cannot wipe. " + line);
  e.GetErrorMessage(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), "Cannot wipe. " + line + line);
  // A text without %2 never shows it.
  EXPECT_EQ(MessageOf(51), "Invalid password.");
}

// A default exception has code 1, and null texts are read back as empty strings.
TEST_F(QMExceptionTest, DefaultIsCodeOneAndNullTextsAreEmpty) {
  CQMException defaulted;
  EXPECT_EQ(defaulted.Code(), 1);
  CQMException nulls(50, nullptr, nullptr);
  EXPECT_EQ(nulls.Text1(), "");
  EXPECT_EQ(nulls.Text2(), "");
  EXPECT_STREQ(nulls.GetRuntimeClassName(), "CQMException");
}

// The buffer is filled with 'x' first, so a missing terminator would show. Six bytes hold five
// characters and the terminator, which cuts the checksum message to "Wrong".
TEST_F(QMExceptionTest, MessageIsTruncatedAndTerminated) {
  CQMException e(QM_BAD_CHECKSUM, "", "");
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  e.GetErrorMessage(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Wrong");
}

}  // namespace
