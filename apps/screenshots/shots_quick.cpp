// Quick Encrypt's question when its destination folder is gone, as the Qt
// port shows it.
#include <QMessageBox>

#include "catalogue.h"
#include "platform/qmmisc.h"
#include "quick/quick_encrypt.h"

static qm::shots::Register missingFolder("quick-folder-missing", [] {
  std::string text = qm::quick::kFolderMissingText;
  text.replace(text.find("%s"), 2, "/home/ann/Encrypted/Reports/");
  auto* box = new QMessageBox(QMessageBox::Critical, qmmisc::szAppName, QString::fromStdString(text),
                              QMessageBox::Yes | QMessageBox::No);
  box->setObjectName("messageBox");
  return box;
});
