// The guards of the exported operations as the export table gives them: what
// each kind of failure becomes under form A (message boxes) and form B (the
// caller's error buffer).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "exports/export_table.h"
#include "frame/call_frame.h"
#include "frame/qm_exception.h"
#include "platform/system_error.h"
#include "support/doubles/scripted_ui.h"

using qm::platform::ScopedUi;
using qm::platform::ScriptedUi;

namespace {

// Finds the export table row for `ordinal` and returns a reference to its guard policy. An ordinal
// missing from the table throws std::logic_error, so a mistyped ordinal fails the test instead of
// reading through a null row.
const qm::frame::GuardPolicy& PolicyOfOrdinal(int ordinal) {
  const qm::exports::Export* row = qm::exports::FindOrdinal(ordinal);
  if (!row) throw std::logic_error("no export with this ordinal");
  return row->policy;
}

// Runs `operation` under the form A guard of the given export. These tests expect 1 when it
// returns normally, and 0 after a failure that was turned into exactly one message box.
int GuardFormA(int ordinal, const std::function<void()>& operation) {
  return qm::frame::GuardFormA(PolicyOfOrdinal(ordinal), operation);
}

// Runs `operation` under the form B guard of the given export, where the failure text goes into
// `err`, limited to `errSize` bytes. With a null buffer the tests below expect message boxes
// instead.
int GuardFormB(int ordinal, char* err, uint32_t errSize, const std::function<void()>& operation) {
  return qm::frame::GuardFormB(PolicyOfOrdinal(ordinal), err, errSize, operation);
}

// A framework exception that is not one of the library's own. GetErrorMessage writes a fixed text
// and reports success whenever snprintf wrote something. The tests throw it as a heap-allocated
// CException pointer.
struct OddFramework : CException {
  bool GetErrorMessage(char* b, unsigned n, unsigned* = nullptr) override {
    return snprintf(b, n, "odd framework failure") > 0;
  }
};

class GuardPolicyTest : public ::testing::Test {
 protected:
  // Clears the platform's last-error value before each test, so a value left over from an earlier
  // test cannot change the texts checked here.
  void SetUp() override { qm::platform::SetLastError(0); }
  ScriptedUi m_ui;
  // Makes m_ui the current UI for the fixture's lifetime. It is declared after m_ui, so it is
  // built after m_ui and destroyed before the object it refers to.
  ScopedUi m_scope{m_ui};
};

TEST_F(GuardPolicyTest, SuccessReturnsOneAndShowsNothing) {
  EXPECT_EQ(GuardFormA(3, [] {}), 1);
  char err[32] = "untouched";
  // On success, form B must leave the caller's buffer exactly as it was.
  EXPECT_EQ(GuardFormB(30, err, sizeof err, [] {}), 1);
  EXPECT_STREQ(err, "untouched");
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(GuardPolicyTest, FormAShowsEachKindOfFailure) {
  struct Case {
    const char* name;
    int ordinal;
    std::function<void()> op;
    const char* text;
    unsigned flags;
  };
  // Each case pairs a failure with the single box it must produce. Library exceptions give MB_OK,
  // while standard exceptions and anything else give MB_ICONERROR. The unknown-error text carries
  // the export's name as the table spells it, so ordinal 1 keeps its trailing space. Under ordinal
  // 3 a foreign CException still gives its own text.
  const Case cases[] = {
      {"qm exception", 3, [] { ThrowQM(QM_INVALID_PASSWORD); }, "Invalid password.", MB_OK},
      {"helper exception", 3, [] { ThrowRZ("Wrong value of Algorithm or Mode"); },
       "Wrong value of Algorithm or Mode", MB_OK},
      {"std exception", 4, [] { throw std::runtime_error("disk on fire"); }, "disk on fire",
       MB_ICONERROR},
      {"anything else", 2, [] { throw 42; }, "Unknown error: AFTA", MB_ICONERROR},
      {"ordinal 1 trailing space", 1, [] { throw 42; }, "Unknown error: ExportArchiveContent ",
       MB_ICONERROR},
      {"ordinal 6 names DSF", 6, [] { throw 42; }, "Unknown error: DSF", MB_ICONERROR},
      // Ordinals 7 and 8 take only the library's own exceptions in their first clause.
      {"OF other framework", 7, [] { throw static_cast<CException*>(new OddFramework); },
       "Unknown error: OF", MB_ICONERROR},
      {"REFR other framework", 8, [] { throw static_cast<CException*>(new OddFramework); },
       "Unknown error: REFR", MB_ICONERROR},
      {"DAF other framework", 3, [] { throw static_cast<CException*>(new OddFramework); },
       "odd framework failure", MB_OK},
  };
  // Each case gets its own ScriptedUi, nested inside the fixture's, so that every case starts
  // counting boxes from zero.
  for (const Case& c : cases) {
    ScriptedUi ui;
    ScopedUi scope(ui);
    EXPECT_EQ(GuardFormA(c.ordinal, c.op), 0) << c.name;
    ASSERT_EQ(ui.Boxes().size(), 1u) << c.name;
    EXPECT_EQ(ui.Boxes()[0].text, c.text) << c.name;
    EXPECT_EQ(ui.Boxes()[0].caption, "Quillmark") << c.name;
    EXPECT_EQ(ui.Boxes()[0].flags, c.flags) << c.name;
  }
}

TEST_F(GuardPolicyTest, ArchiveListingPassesLibraryFailuresToTheCaller) {
  try {
    // Under ordinal 1 a library exception is not shown. The CQMException pointer reaches the
    // caller, who must Delete it.
    GuardFormA(1, [] { ThrowQM(QM_BAD_CHECKSUM); });
    FAIL() << "the exception should reach the caller";
  } catch (CQMException* e) {
    EXPECT_EQ(e->Code(), QM_BAD_CHECKSUM);
    e->Delete();
  }
  EXPECT_TRUE(m_ui.Boxes().empty());
  // A standard exception in the same call is shown and ends in 0.
  EXPECT_EQ(GuardFormA(1, [] { throw std::runtime_error("boom"); }), 0);
  EXPECT_EQ(m_ui.Boxes().at(0).text, "boom");
}

TEST_F(GuardPolicyTest, RemovalPassesOnOnlyTheEmptyArchive) {
  // Ordinals 5 and 6 let only QM_ARCHIVE_EMPTY through to the caller. Another library code, such
  // as QM_INVALID_KEY, is shown and returns 0, so the two ordinals give exactly two boxes, and
  // index 1 is ordinal 6's.
  for (int ordinal : {5, 6}) {
    try {
      GuardFormA(ordinal, [] { ThrowQM(QM_ARCHIVE_EMPTY); });
      FAIL() << "code 57 should reach the caller of " << ordinal;
    } catch (CQMException* e) {
      EXPECT_EQ(e->Code(), QM_ARCHIVE_EMPTY);
      e->Delete();
    }
    EXPECT_EQ(GuardFormA(ordinal, [] { ThrowQM(QM_INVALID_KEY); }), 0);
  }
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[1].text, "Invalid encryption key or file content is corrupted.");
}

TEST_F(GuardPolicyTest, FormBWritesTheTextIntoTheBufferAndShowsNothing) {
  char err[256];
  // Form B writes the library message, the what() text of a standard exception, or "Unknown error:
  // " followed by the export name. No box is shown for any of them.
  EXPECT_EQ(GuardFormB(30, err, sizeof err, [] { ThrowQM(QM_CANCELED); }), 0);
  EXPECT_STREQ(err, "Operation canceled.");
  EXPECT_EQ(GuardFormB(30, err, sizeof err, [] { throw std::runtime_error("bad alloc"); }), 0);
  EXPECT_STREQ(err, "bad alloc");
  EXPECT_EQ(GuardFormB(31, err, sizeof err, [] { throw 1; }), 0);
  EXPECT_STREQ(err, "Unknown error: QMDecryptString");
  EXPECT_EQ(GuardFormB(32, err, sizeof err, [] { throw 1; }), 0);
  EXPECT_STREQ(err, "Unknown error: QMEncryptFile");
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(GuardPolicyTest, FormBTruncatesToTheBufferSize) {
  char err[16];
  // Filling the buffer with 'x' means a missing terminating zero would show up in the string
  // comparison.
  std::memset(err, 'x', sizeof err);
  EXPECT_EQ(GuardFormB(30, err, sizeof err, [] { ThrowQM(QM_NO_FILES); }), 0);
  EXPECT_STREQ(err, "There are no fi");  // 15 characters and the terminating zero
  EXPECT_TRUE(m_ui.Boxes().empty());
}

TEST_F(GuardPolicyTest, FormBWithoutBufferFallsBackToBoxes) {
  // With a null buffer, form B falls back to boxes. Unlike form A, an unknown exception here gets
  // MB_ICONWARNING rather than MB_ICONERROR.
  EXPECT_EQ(GuardFormB(30, nullptr, 0, [] { ThrowQM(QM_INVALID_PASSWORD); }), 0);
  EXPECT_EQ(GuardFormB(30, nullptr, 0, [] { throw std::runtime_error("std"); }), 0);
  EXPECT_EQ(GuardFormB(30, nullptr, 0, [] { throw 1; }), 0);
  ASSERT_EQ(m_ui.Boxes().size(), 3u);
  EXPECT_EQ(m_ui.Boxes()[0].flags, unsigned(MB_OK));
  EXPECT_EQ(m_ui.Boxes()[1].flags, unsigned(MB_ICONERROR));
  EXPECT_EQ(m_ui.Boxes()[2].text, "Unknown error: QMEncryptString");
  EXPECT_EQ(m_ui.Boxes()[2].flags, unsigned(MB_ICONWARNING));
}

TEST_F(GuardPolicyTest, BerDecodeErrorMeansAWrongPrivateKeyPassword) {
  char err[128];
  // Ordinal 29 replaces the standard exception text "BER decode error" with a message about the
  // private key password. Ordinal 28 writes the exception's text unchanged.
  EXPECT_EQ(GuardFormB(29, err, sizeof err, [] { throw std::runtime_error("BER decode error"); }), 0);
  EXPECT_STREQ(err, "Cannot read the private key. Password might be incorrect.");
  // Other ordinals keep the library's text.
  EXPECT_EQ(GuardFormB(28, err, sizeof err, [] { throw std::runtime_error("BER Decode Error"); }), 0);
  EXPECT_STREQ(err, "BER Decode Error");
}

TEST_F(GuardPolicyTest, KeyRingGuardsLetAllButLibraryFailuresThrough) {
  char err[64];
  // Ordinal 27 writes a library failure into the buffer, but a standard exception escapes the
  // guard to the caller.
  EXPECT_EQ(GuardFormB(27, err, sizeof err, [] { ThrowQM(QM_WRITE_FAILED, "x.qpk"); }), 0);
  EXPECT_STREQ(err, "Cannot read or write file: x.qpk");
  EXPECT_THROW(GuardFormB(27, err, sizeof err, [] { throw std::runtime_error("s"); }),
               std::runtime_error);
}

}  // namespace
