#include "ui/passphrase_estimate.h"

#include <QLabel>
#include <QLineEdit>
#include <cctype>
#include <cstring>
#include <string>

#include "crypto/passphrase_strength.h"
#include "platform/secret.h"

namespace qm::ui {
namespace {

QString EstimateText(const QString& text) {
  if (text.isEmpty()) return {};
  platform::Secret passphrase;
  {
    QByteArray bytes = text.toUtf8();
    passphrase.Assign(bytes.constData(), size_t(bytes.size()));
    std::memset(bytes.data(), 0, size_t(bytes.size()));
  }
  std::string words = crypto::StrengthWords(crypto::EstimatePassphrase(passphrase));
  words[0] = char(std::toupper(static_cast<unsigned char>(words[0])));
  return QString::fromStdString(words + ".");
}

}  // namespace

QLabel* PassphraseEstimateLabel(QLineEdit* edit) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("strengthEstimate"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for the longest wording from the start: a dialog sized while the
  // field was empty would otherwise cut the estimate off once it is typed.
  label->setMinimumHeight(label->fontMetrics().lineSpacing() * 3);
  QObject::connect(edit, &QLineEdit::textChanged, label,
                   [label](const QString& text) { label->setText(EstimateText(text)); });
  label->setText(EstimateText(edit->text()));
  return label;
}

}  // namespace qm::ui
