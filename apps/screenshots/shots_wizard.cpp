// The key generation wizard's pages, its strip, and the archive window.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "catalogue.h"
#include "operations/archive_ops.h"
#include "ui/archive_window.h"
#include "ui/key_wizard.h"

namespace {

using qm::ui::CKeywizSheet;

void SetEdit(QWidget* window, const char* name, const char* text) {
  if (auto* edit = window->findChild<QLineEdit*>(QLatin1String(name))) edit->setText(QString::fromUtf8(text));
}

qm::shots::Register welcome("key-wizard-welcome", [] { return new CKeywizSheet("Key Wizard", nullptr, 0); });

qm::shots::Register names("key-wizard-name", [] {
  auto* sheet = new CKeywizSheet("Key Wizard", nullptr, 1);
  SetEdit(sheet, "name", "Ann Example");
  SetEdit(sheet, "email", "ann@example.org");
  return sheet;
});

qm::shots::Register passphrase("key-wizard-passphrase", [] {
  auto* sheet = new CKeywizSheet("Key Wizard", nullptr, 2);
  SetEdit(sheet, "passphrase", "correct horse battery");
  SetEdit(sheet, "verify", "correct horse battery");
  return sheet;
});

// The result page as it reads after a pair was made; no pair is made here.
qm::shots::Register result("key-wizard-result", [] {
  auto* sheet = new CKeywizSheet("Key Wizard", nullptr, 3);
  if (auto* page = sheet->findChild<qm::ui::CKeywizStep3*>()) page->ShowOutcome(true);
  return sheet;
});

qm::shots::Register generating("key-wizard-generating", [] { return new qm::ui::CKeywizCancel(nullptr); });

// A small archive made for the picture in a folder that goes with the
// program; `damaged` flips a byte inside one of its entries.
qm::ui::ArchiveWindow* SampleArchiveWindow(const char* fileName, bool damaged) {
  static QTemporaryDir folder;
  const std::string base = folder.path().toStdString();
  struct Sample {
    const char* name;
    size_t size;
  };
  const Sample samples[] = {{"Documents/report.odt", 48213},      {"Documents/budget 2026.ods", 20417},
                            {"Photos/beach.jpg", 2318455},         {"Photos/harbour at night.jpg", 1904332},
                            {"notes.txt", 1268},                   {"Letters/to the bank.pdf", 88120}};
  std::vector<std::string> files;
  for (const Sample& sample : samples) {
    const std::string path = base + "/in/" + sample.name;
    std::string bytes(sample.size, 'q');
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char('a' + (i * 31) % 26);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
  }
  const std::string path = base + "/" + fileName;
  qm::ops::AddToArchiveRequest request;
  request.archive = path;
  request.code = 3;
  request.baseFolder = base + "/in";
  request.key.kind = qm::crypto::KeyKind::Passphrase;
  request.key.bytes.Assign("picture");
  request.files = files;
  qm::ops::AddToArchive(request);
  if (damaged) {
    // Well inside the first photo, the largest entry.
    std::fstream archive(path, std::ios::binary | std::ios::in | std::ios::out);
    archive.seekp(1000000);
    archive.put('\xff');
  }
  auto* window = new qm::ui::ArchiveWindow(path);
  window->UseKey(request.key);
  window->Refresh();
  return window;
}

qm::shots::Register archive("archive-window", [] { return SampleArchiveWindow("holiday.qma", false); });

// An archive that fails its test offers to recover the entries still whole.
qm::shots::Register damagedArchive("archive-window-damaged",
                                   [] { return SampleArchiveWindow("damaged holiday.qma", true); });

}  // namespace
