#pragma once
// The line under a new passphrase that says how long it would stand against
// an offline search, in the words qm prints; it follows the edit as the user
// types and says nothing while the edit is empty.
class QLabel;
class QLineEdit;

namespace qm::ui {

// A label named "strengthEstimate" that follows `edit`; the caller lays it out.
QLabel* PassphraseEstimateLabel(QLineEdit* edit);

}  // namespace qm::ui
