// The Encrypt dialog with a few files listed, and its filter dialog.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QLineEdit>
#include <string>
#include <vector>

#include "catalogue.h"
#include "ui/encrypt_dialog.h"
#include "ui/encrypt_filters.h"

namespace {

// Sample files of a few kinds and sizes in a folder of their own.
std::vector<std::string> SampleFiles() {
  const QString folder = QDir::tempPath() + "/quillmark-shots/Documents";
  QDir().mkpath(folder + "/Invoices");
  const struct {
    const char* name;
    qint64 size;
  } files[] = {{"report.odt", 1234567}, {"holiday.jpg", 3481920}, {"notes.txt", 2210},
               {"budget.ods", 48213},   {"Invoices/march.pdf", 182004}, {"Invoices/april.pdf", 176551}};
  std::vector<std::string> paths;
  for (const auto& file : files) {
    QFile out(folder + "/" + file.name);
    if (out.open(QIODevice::WriteOnly)) out.resize(file.size);
    if (!QString(file.name).contains('/')) paths.push_back((folder + "/" + file.name).toStdString());
  }
  paths.push_back((folder + "/Invoices").toStdString());
  return paths;
}

qm::shots::Register encrypt("encrypt-dialog", [] {
  auto* dialog = new qm::ui::CDlgEncrypt(nullptr, SampleFiles(), qm::ui::CDlgEncrypt::kPassphrase);
  dialog->KeyGiven();  // no passphrase question while the picture is taken
  dialog->Start();
  return dialog;
});

qm::shots::Register filters("encrypt-filters", [] {
  auto* dialog = new qm::ui::CDlgFilters(nullptr);
  auto* list = dialog->findChild<QListWidget*>("filterList");
  list->clear();
  for (const char* filter : {"txt, doc, wri, rtf", "odt, ods, odp", "jpg, png, gif"}) list->addItem(filter);
  list->setCurrentRow(1);
  return dialog;
});

}  // namespace
