/*
 * Builds the "Confirm File Replace" dialog and the size and time texts it shows. The constructor
 * stacks fixed texts around the archived name in bold, then two grids that AddFile fills: one for
 * the archived file and one for the incoming file, each an icon beside a size line and a time
 * line. SizeText and ModifiedText also serve other code through the header. The dialog's result is
 * its only output, and the layout fixes the window to its content's size.
 */
#include "ui/confirm_replace.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/file.h"
#include "platform/number_format.h"
#include "platform/printable_text.h"
#include "ui/product_icon.h"

namespace qm::ui {
namespace {

// 100-nanosecond ticks from 1601 to 1970.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

// The length is passed with the data, so the whole string is converted in the locale's 8-bit
// encoding even past an embedded NUL.
QString Q(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// The desktop theme's icon for a file of this name; the name decides, as the
// archived file has no file of its own to look at.
QIcon FileIcon(const std::string& name) {
  // MatchExtension judges by the name alone and never opens a file, so a name with nothing on disk
  // still gets a type; an unknown extension gets the database's generic default type.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(Q(name), QMimeDatabase::MatchExtension);
  const QIcon fallback = QFileIconProvider().icon(QFileIconProvider::File);
  // Falls back three ways: the type's own theme icon, then its generic theme icon, then the
  // style's plain file icon.
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}

// Every label gets an object name, so findChild can look it up by that name.
QLabel* Text(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// One file's row: its icon beside its size and time.
void AddFile(QGridLayout* grid, int row, const platform::FileFacts& file, const std::string& iconName,
             const char* prefix, QWidget* parent) {
  const std::string base = prefix;
  // Object names are the prefix plus "Icon", "Size" or "Modified", e.g. "existingSize" or
  // "incomingModified".
  auto* icon = Text(QString(), (base + "Icon").c_str(), parent);
  // The style's large icon size is used both for the pixmap and as the label's fixed size, so the
  // label stays exactly the icon's size.
  const int side = parent->style()->pixelMetric(QStyle::PM_LargeIconSize);
  icon->setPixmap(FileIcon(iconName).pixmap(side, side));
  icon->setFixedSize(side, side);
  // The icon spans rows `row` and `row + 1` of column 0, beside the size line and the time line in
  // column 1.
  grid->addWidget(icon, row, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(Text(SizeText(file.size), (base + "Size").c_str(), parent), row, 1);
  grid->addWidget(Text(ModifiedText(file.lastWrite), (base + "Modified").c_str(), parent), row + 1, 1);
}

}  // namespace

QString SizeText(uint64_t size) {
  return QStringLiteral("%1 bytes").arg(Q(platform::GroupedNumber(size)));
}

QString ModifiedText(const FILETIME& time) {
  const uint64_t ticks = platform::FileTimeValue(time);
  // A time before 1970, zero included, yields only the prefix with no date after it.
  if (ticks < kUnixEpochTicks) return QStringLiteral("modified on ");
  // Ten thousand 100-nanosecond ticks make a millisecond: kUnixEpochTicks + 10,000,000 ticks gives
  // 1000 ms, one second after 1970, shown in local time.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64((ticks - kUnixEpochTicks) / 10000));
  const QLocale locale = QLocale::system();
  return QStringLiteral("modified on ") + locale.toString(when.date(), QLocale::ShortFormat) + " " +
         locale.toString(when.time(), QLocale::ShortFormat);
}

ConfirmReplaceDialog::ConfirmReplaceDialog(QWidget* owner, const std::string& name,
                                           const platform::FileFacts& existing,
                                           const platform::FileFacts& incoming)
    : QDialog(owner) {
  setObjectName("confirmReplaceDialog");
  setWindowTitle("Confirm File Replace");
  setWindowIcon(ProductIcon());

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text("Archive already contains a file named", "containsText", this));
  // The archived name comes from whoever made the archive.
  QLabel* fileName = Text(Q(platform::EscapedName(name)), "fileName", this);
  // Plain text keeps any markup in the name from being rendered.
  fileName->setTextFormat(Qt::PlainText);
  // The name can be selected and copied with the mouse but not edited.
  fileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = fileName->font();
  bold.setBold(true);
  fileName->setFont(bold);
  layout->addWidget(fileName);
  layout->addSpacing(8);
  layout->addWidget(Text("Would you like to replace the existing file", "replaceText", this));

  auto* existingGrid = new QGridLayout;
  existingGrid->setColumnStretch(1, 1);
  existingGrid->setHorizontalSpacing(12);
  // The archived file's icon is chosen from its archived name.
  AddFile(existingGrid, 0, existing, name, "existing", this);
  layout->addLayout(existingGrid);
  layout->addSpacing(8);

  layout->addWidget(Text("With this one?", "withText", this));
  auto* incomingGrid = new QGridLayout;
  incomingGrid->setColumnStretch(1, 1);
  incomingGrid->setHorizontalSpacing(12);
  // The incoming file's icon comes from its own path when it has one, otherwise from the archived
  // name.
  AddFile(incomingGrid, 0, incoming, incoming.path.empty() ? name : incoming.path, "incoming", this);
  layout->addLayout(incomingGrid);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* yes = buttons->addButton(QDialogButtonBox::Yes);
  QPushButton* no = buttons->addButton(QDialogButtonBox::No);
  yes->setObjectName("yesButton");
  no->setObjectName("noButton");
  // Replacing loses the archived file: Enter keeps it.
  no->setDefault(true);
  no->setFocus();
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  layout->addSpacing(4);
  layout->addWidget(buttons);
  // The window takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace qm::ui
