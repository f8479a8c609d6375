#pragma once
// What the archive tests share: a private profile, a scripted UI, archives
// built entry by entry with chosen names, and a look at what they hold.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive/archive_processor.h"
#include "support/doubles/scripted_ui.h"
#include "support/test_env.h"

namespace archivetest {

constexpr char kPassword[] = "correct horse";
constexpr uint8_t kCode = 3;

using Entries = std::vector<std::pair<std::string, std::string>>;  // stored name, contents

class ArchiveTest : public qmtest::ProfileTest {
 protected:
  void SetUp() override;

  // Writes an archive of `entries` in this order with the test password.
  std::string MakeArchive(const std::string& name, const Entries& entries);
  // Every entry's contents by stored name, extracted into a fresh folder;
  // fails the test when the archive does not load.
  std::map<std::string, std::string> Contents(const std::string& archive);
  void SetFileExists(unsigned char value);
  // The text of the only box shown since the last call, or "" for none.
  std::string TakeBox();

  qmtest::TempDir m_dir;
  qm::platform::ScriptedUi m_ui;
  qm::platform::ScopedUi m_scope{m_ui};
  size_t m_seenBoxes = 0;
};

}  // namespace archivetest
