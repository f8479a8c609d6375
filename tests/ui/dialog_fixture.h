#pragma once
// What the key dialogs' tests share: a private profile, an application, the
// scripted port answering nested message boxes and file choices, and
// encrypted files made through the operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "operations/file_operations.h"
#include "platform/rz_registry.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"
#include "ui/application.h"

namespace qmtest {

class DialogTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    ASSERT_TRUE(qm::ui::EnsureApplication());
  }

  // The child of `parent` named `name`; fails the test when there is none.
  template <typename T>
  static T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Runs `answer` on the next modal window once its event loop runs, so a
  // test can drive a dialog that its code under test runs with exec().
  static void WhenModal(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, [answer] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      answer(modal);
    });
  }

  static void SetSetting(const char* name, unsigned char value) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteBYTE(name, value, nullptr);
  }
  static void SetKeyFolder(const std::string& folder) {
    CRegistry(HKEY_CURRENT_USER, encreg::szEncReg).WriteString(encreg::szKeyFolder, folder.c_str(), nullptr);
  }

  // Encrypts a small file with a passphrase (empty `keyBlock`) or with the
  // key block (key ID, key, IV) under code `algMode`; returns its path.
  std::string Encrypted(const std::string& name, const std::vector<uint8_t>& keyBlock, uint8_t algMode = 2) {
    const std::string source = m_files.Write(name + ".txt", "some words to keep");
    const std::string out = m_files.File(name + ".qmp");
    qm::ops::EncryptFileRequest request;
    request.source = source.c_str();
    request.destination = out.c_str();
    request.algMode = algMode;
    if (keyBlock.empty()) {
      request.key.kind = qm::crypto::KeyKind::Passphrase;
      request.key.bytes.Assign("secret");
    } else {
      request.key.kind = qm::crypto::KeyKind::KeyBlock;
      request.key.bytes.Assign(keyBlock.data(), keyBlock.size());
    }
    EXPECT_TRUE(qm::ops::EncryptFileTo(request).Ok());
    return out;
  }

  // A key block for AES (32-byte key, 16-byte IV) with key ID `id`.
  static std::vector<uint8_t> AesBlock(uint8_t id, uint8_t fill = 0x5A) {
    std::vector<uint8_t> block(16 + 32 + 16, fill);
    for (int i = 0; i < 16; ++i) block[size_t(i)] = id ? uint8_t(id + i) : 0;
    return block;
  }

  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scoped{m_ui};
  TempDir m_files;
};

}  // namespace qmtest
