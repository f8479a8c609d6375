// The desktop's decrypt command as a person meets it: a mistyped passphrase
// is asked for again, and the question before a file is replaced keeps the
// file unless the user says otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "frame/qm_exception.h"
#include "ui/commands.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;

class DesktopQuestionsTest : public qmtest::WindowTest {};

// The passphrase dialog answered with `answers` in turn; counts the questions.
qm::ops::KeyQuestion Answers(std::vector<const char*> answers, size_t& asked) {
  return [answers, &asked](bool, const std::string&, qm::ops::KeyMaterial& key) {
    key.kind = qm::crypto::KeyKind::Passphrase;
    key.bytes.Assign(answers[std::min(asked++, answers.size() - 1)]);
    return true;
  };
}

TEST_F(DesktopQuestionsTest, DecryptOffersThreeTriesAtThePassphrase) {
  struct Case {
    std::vector<const char*> answers;
    size_t asked;
    bool decrypted;
  } cases[] = {
      {{"wrong", qmtest::kUiPassphrase}, 2, true},
      {{"wrong", "worse", qmtest::kUiPassphrase}, 3, true},
      {{"wrong", "worse", "worst", qmtest::kUiPassphrase}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    const std::string plain = m_dir.Write("plain.txt", "plain");
    const std::string encrypted = EncryptAndRemove({plain}).front();
    const size_t boxes = m_ui.Boxes().size();
    size_t asked = 0;
    qm::ops::Outcome outcome = qm::ui::RunDecrypt({encrypted}, Answers(c.answers, asked));
    EXPECT_EQ(asked, c.asked);
    // Told before each new try; the last wrong one is the run's failure,
    // which the dispatcher's guard shows as it always did.
    ASSERT_EQ(m_ui.Boxes().size() - boxes, c.asked - 1);
    EXPECT_EQ(m_ui.Boxes().back().text, "Invalid password.");
    if (c.decrypted) {
      EXPECT_TRUE(outcome.Ok()) << outcome.Message();
      EXPECT_EQ(qmtest::ReadFile(plain), "plain");
    } else {
      EXPECT_EQ(outcome.status, qm::ops::Status::Failed);
      EXPECT_EQ(outcome.code, QM_INVALID_PASSWORD);
      EXPECT_FALSE(outcome.reported) << "left to the guard";
      EXPECT_FALSE(fs::exists(plain));
    }
    fs::remove(plain);
    fs::remove(encrypted);
  }
}

// No is the default; its Save As starts on a free name, so saving at once
// keeps the file that stood and does not come back to the question.
TEST_F(DesktopQuestionsTest, NoToReplacingOffersAFreeNameAndKeepsTheFile) {
  const std::string plain = m_dir.Write("plain.txt", "plain");
  const std::string encrypted = EncryptAndRemove({plain}).front();
  m_dir.Write("plain.txt", "stands");
  m_dir.Write("plain (2).txt", "stands too");
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(m_dir.File("plain (3).txt"));  // the proposal, saved as it is
  const qm::ops::Outcome outcome = qm::ui::RunDecrypt({encrypted}, GivesPassphrase());
  EXPECT_TRUE(outcome.Ok()) << outcome.Message();
  ASSERT_EQ(m_ui.Boxes().size(), 1u);
  EXPECT_EQ(m_ui.Boxes()[0].text, plain + "\n\nThe file already exists. Overwrite?");
  EXPECT_EQ(m_ui.Boxes()[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  ASSERT_EQ(m_ui.Dialogs().size(), 1u);
  EXPECT_EQ(m_ui.Dialogs()[0].path, m_dir.File("plain (3).txt"));
  EXPECT_EQ(qmtest::ReadFile(plain), "stands");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("plain (2).txt")), "stands too");
  EXPECT_EQ(qmtest::ReadFile(m_dir.File("plain (3).txt")), "plain");
}

}  // namespace
