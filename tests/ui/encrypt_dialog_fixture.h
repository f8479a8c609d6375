#pragma once
// The Encrypt dialog's tests start from a profile that encrypts file by
// file into the files' own folders, and open the dialog with the test's
// passphrase already given, so opening asks nothing.
#include <memory>
#include <string>
#include <vector>

#include "config/value_names.h"
#include "platform/rz_registry.h"
#include "ui/encrypt_dialog.h"
#include "ui_fixture.h"

namespace qmtest {

class EncryptDialogFixture : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    SetByte(encreg::szBIntoSingle, 0);
    SetByte(encreg::szBDefAddFolder, 0);
  }

  static void SetByte(const char* name, unsigned char value) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(name, value, nullptr);
  }

  std::unique_ptr<qm::ui::CDlgEncrypt> Open(const std::vector<std::string>& paths) {
    auto dialog = std::make_unique<qm::ui::CDlgEncrypt>(nullptr, paths, qm::ui::CDlgEncrypt::kPassphrase);
    UsePassphrase(dialog->Key());
    dialog->KeyGiven();
    dialog->Start();
    return dialog;
  }
};

}  // namespace qmtest
