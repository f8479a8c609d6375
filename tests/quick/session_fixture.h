#pragma once
// Each test's session key manager is its own (the profile fixture gives it a
// private runtime folder); whatever manager a test left is stopped.
#include <cstdlib>
#include <string>

#include "quick/session_client.h"
#include "support/test_env.h"

namespace qmtest {

class SessionTest : public ProfileTest {
 protected:
  void TearDown() override {
    qm::quick::StopManager();
    ProfileTest::TearDown();
  }

  // The session folder, made as the library makes it.
  std::string Folder() const {
    std::string folder;
    qm::quick::SessionFolder(folder, true);
    return folder;
  }
  std::string Socket() const { return qm::quick::SocketPathIn(Folder()); }
};

}  // namespace qmtest
