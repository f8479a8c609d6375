/*
 * Builds and inspects archives for the archive tests. SetUp stores 1 under szBOverwrite in the
 * profile's registry before every test. MakeArchive writes each entry's contents to its own source
 * file and adds it under the stored name. Contents opens the archive again and extracts every
 * entry into a new folder. TakeBox counts the scripted UI's boxes against m_seenBoxes, which
 * persists across calls. All files live under m_dir.
 */
#include "archive_fixture.h"

#include <filesystem>

#include "config/qm_registry.h"
#include "config/value_names.h"
#include "frame/qm_exception.h"

namespace archivetest {

namespace fs = std::filesystem;

void ArchiveTest::SetUp() {
  ProfileTest::SetUp();
  CQMRegistry registry;
  registry.WriteBYTE(encreg::szBOverwrite, 1, nullptr);
}

std::string ArchiveTest::MakeArchive(const std::string& name, const Entries& entries) {
  const std::string path = m_dir.File(name);
  CArchiveProcessor processor;
  processor.OpenArchive(path, kPassword, 0, kCode, false);
  for (size_t i = 0; i < entries.size(); ++i) {
    // An added entry is named by its source's file name inside the folder
    // of the name asked for.
    const std::string& stored = entries[i].first;
    // When the name has no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole name
    // is used; "d\\README" gives "README".
    const std::string fileName = stored.substr(stored.rfind('\\') + 1);
    // A numbered folder per entry lets two entries share a file name, such as "d\\a" and "e\\a",
    // without one source overwriting the other.
    const std::string source = m_dir.Write("src/" + std::to_string(i) + "/" + fileName, entries[i].second);
    processor.AddFileAs(source, stored);
  }
  return path;
}

std::map<std::string, std::string> ArchiveTest::Contents(const std::string& archive) {
  std::map<std::string, std::string> contents;
  // The static counter is shared by every test in the process and gives each call its own folder
  // ("out-1", "out-2", ...). remove_all clears whatever an earlier run left there.
  static int extractions = 0;
  const std::string out = m_dir.File("out-" + std::to_string(++extractions));
  fs::remove_all(out);
  CArchiveProcessor processor;
  try {
    processor.OpenArchive(archive, kPassword, 0, 0, false);
    processor.LoadArchiveList();
    for (const std::string& name : processor.Names()) {
      processor.ExtractByName(name, out);
      std::string path = name;
      // Stored names use backslashes and extraction makes them folders, so the file is read back
      // by a slash path.
      for (char& c : path)
        if (c == '\\') c = '/';
      contents[name] = qmtest::ReadFile(out + "/" + path);
    }
  } catch (CException* failure) {
    ADD_FAILURE() << archive << ": " << failure->Message();
    failure->Delete();
  }
  return contents;
}

void ArchiveTest::SetFileExists(unsigned char value) {
  CQMRegistry registry;
  registry.WriteBYTE(encreg::szBFileExists, value, nullptr);
}

std::string ArchiveTest::TakeBox() {
  const auto& boxes = m_ui.Boxes();
  std::string text;
  // Exactly one new box gives its text, several give a count such as "(2 boxes)", and none gives
  // "". The count advances either way, so each box is reported only once.
  if (boxes.size() == m_seenBoxes + 1) text = boxes.back().text;
  else if (boxes.size() > m_seenBoxes + 1) text = "(" + std::to_string(boxes.size() - m_seenBoxes) + " boxes)";
  m_seenBoxes = boxes.size();
  return text;
}

}  // namespace archivetest
