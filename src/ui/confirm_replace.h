#pragma once
// "Confirm File Replace": whether a file being added takes the place of the
// archived file of the same name. Yes accepts the dialog, No rejects it.
#include <QDialog>
#include <string>

#include "platform/ui_port.h"

class QLabel;

namespace qm::ui {

class ConfirmReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  ConfirmReplaceDialog(QWidget* owner, const std::string& name, const platform::FileFacts& existing,
                       const platform::FileFacts& incoming);
};

// "%s bytes" with the library's digit grouping.
QString SizeText(uint64_t size);
// "modified on " and the date and time in the user's locale.
QString ModifiedText(const FILETIME& time);

}  // namespace qm::ui
