// The desktop's outputs under the library's rule for names that are taken:
// the Encrypt dialog replaces an existing archive only after the question,
// whatever "OVERWRITE" says, since it may hold far more than this run puts
// back; the desktop's decrypt meets a link as it meets a file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <filesystem>

#include "operations/archive_ops.h"
#include "platform/rz_registry.h"
#include "ui/commands.h"
#include "ui/encrypt_dialog.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using qm::ui::CDlgEncrypt;

class EncryptDialogOutputsTest : public qmtest::WindowTest {
 protected:
  static void SetByte(const char* name, unsigned char value) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(name, value, nullptr);
  }

  // Runs the dialog over `source` into `output` with the test's passphrase.
  void EncryptInto(const std::string& source, const std::string& output) {
    CDlgEncrypt dialog(nullptr, {source}, CDlgEncrypt::kPassphrase);
    qmtest::UsePassphrase(dialog.Key());
    dialog.KeyGiven();
    dialog.Start();
    dialog.findChild<QComboBox*>(QStringLiteral("output"))->setEditText(QString::fromStdString(output));
    dialog.Encrypt();
  }
};

TEST_F(EncryptDialogOutputsTest, AnExistingArchiveIsReplacedOnlyAfterTheQuestion) {
  SetByte(encreg::szBIntoSingle, 1);
  SetByte(encreg::szBDefAddFolder, 0);
  SetByte(encreg::szBOverwrite, 1);
  const std::string archive = m_dir.File("three.qma");
  qm::ops::AddToArchiveRequest add;
  add.archive = archive;
  add.code = 3;
  add.files = {m_dir.Write("a.txt", "a"), m_dir.Write("b.txt", "b"), m_dir.Write("c.txt", "c")};
  qmtest::UsePassphrase(add.key);
  const qm::ops::ArchiveOutcome made = qm::ops::AddToArchive(add);
  ASSERT_TRUE(made.Ok()) << made.Message();
  const std::string before = qmtest::ReadFile(archive);
  const std::string source = m_dir.Write("new.txt", "new");

  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(std::nullopt);  // Save As cancelled too
  EncryptInto(source, archive);
  ASSERT_EQ(m_ui.Boxes().size(), 2u);
  EXPECT_EQ(m_ui.Boxes()[0].text, archive + "\n\nThe file already exists. Overwrite?");
  EXPECT_EQ(m_ui.Boxes()[1].text, "Nothing was encrypted.\n1 output that stood already was kept.");
  EXPECT_EQ(qmtest::ReadFile(archive), before);
  EXPECT_EQ(qmtest::ReadFile(source), "new");

  m_ui.QueueAnswer(IDYES);
  EncryptInto(source, archive);
  EXPECT_NE(qmtest::ReadFile(archive), before);
}

TEST_F(EncryptDialogOutputsTest, DesktopDecryptAsksBeforeTakingANameThatALinkHolds) {
  const std::string plain = m_dir.Write("plain.txt", "plain");
  const std::string encrypted = EncryptAndRemove({plain}).front();
  fs::create_symlink(m_dir.File("nowhere"), plain);
  m_ui.QueueAnswer(IDNO);
  m_ui.QueuePath(std::nullopt);  // Save As cancelled: the file is skipped
  qm::ui::RunDecrypt({encrypted}, GivesPassphrase());
  ASSERT_FALSE(m_ui.Boxes().empty());
  EXPECT_EQ(m_ui.Boxes().front().text, plain + "\n\nThe file already exists. Overwrite?");
  EXPECT_TRUE(fs::is_symlink(plain));
  EXPECT_FALSE(fs::exists(m_dir.File("nowhere")));
}

}  // namespace
