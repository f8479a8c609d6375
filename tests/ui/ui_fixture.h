#pragma once
// What the window tests share: an application, a private profile, and the
// scripted port answering the library's questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "operations/file_operations.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"
#include "ui/application.h"

namespace qmtest {

inline constexpr char kUiPassphrase[] = "correct horse";

inline void UsePassphrase(qm::ops::KeyMaterial& key) {
  key.kind = qm::crypto::KeyKind::Passphrase;
  key.bytes.Assign(kUiPassphrase);
}

class WindowTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    ASSERT_TRUE(qm::ui::EnsureApplication());
    // Decrypting over an existing file asks first; these tests write fresh ones.
    CQMRegistry().WriteBYTE(encreg::szBOverwrite, 0, nullptr);
  }

  // Encrypts each source beside itself (".qmp" appended) and removes the source.
  std::vector<std::string> EncryptAndRemove(const std::vector<std::string>& sources) {
    qm::ops::EncryptRequest request;
    request.paths = sources;
    request.algMode = 3;
    UsePassphrase(request.key);
    const qm::ops::Outcome outcome = qm::ops::EncryptFiles(request);
    EXPECT_TRUE(outcome.Ok()) << outcome.Message();
    std::vector<std::string> encrypted;
    for (const std::string& source : sources) {
      encrypted.push_back(source + ".qmp");
      std::remove(source.c_str());
    }
    return encrypted;
  }

  static qm::ops::KeyQuestion GivesPassphrase() {
    return [](bool, const std::string&, qm::ops::KeyMaterial& key) {
      UsePassphrase(key);
      return true;
    };
  }

  TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
};

// Runs `answer` on the modal window that the code under test opens next
// (checked every few milliseconds), for questions shown outside the port.
inline void WhenModalShows(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(modal);
    }
  });
  timer->start();
}

}  // namespace qmtest
