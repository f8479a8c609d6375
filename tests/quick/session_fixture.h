#pragma once
// A private profile and a private runtime folder per test, so each test's
// session key manager is its own; whatever manager a test left is stopped.
#include <cstdlib>
#include <string>

#include "quick/session_client.h"
#include "support/test_env.h"

namespace qmtest {

class SessionTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    m_hadRuntime = old != nullptr;
    if (old) m_oldRuntime = old;
    setenv("XDG_RUNTIME_DIR", m_runtime.Str().c_str(), 1);
  }
  void TearDown() override {
    qm::quick::StopManager();
    if (m_hadRuntime)
      setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    ProfileTest::TearDown();
  }

  // The session folder, made as the library makes it.
  std::string Folder() const {
    std::string folder;
    qm::quick::SessionFolder(folder, true);
    return folder;
  }
  std::string Socket() const { return qm::quick::SocketPathIn(Folder()); }

  TempDir m_runtime;
  std::string m_oldRuntime;
  bool m_hadRuntime = false;
};

}  // namespace qmtest
