/*
 * Builds the seven preference pages that the sheet shows. Each page makes its widgets in its
 * constructor, fills them from the settings store in Load, and checks them in Validate. Write
 * stores them through CQMRegistry: in the main key, in the Quick Encrypt key, or through the
 * quick:: session functions for the Session page. The Paths page also creates the key-ring files
 * in Prepare, before any page writes. The helpers at the top create named widgets, read bytes with
 * defaults, add folder separators and fill printf-style texts.
 */
#include "ui/options_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/first_run.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "crypto/algorithm.h"
#include "crypto/sym_key.h"
#include "operations/configured_key.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "quick/session_key.h"
#include "ui/key_dialogs.h"
#include "ui/key_manager.h"
#include "ui/options_destinations.h"

namespace fs = std::filesystem;

namespace qm::ui {

namespace {

// Every text crosses between the UTF-8 std::string of the settings code and QString through these
// converters.
QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Sets the object name and hands the widget back, so a widget can be created and named in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(Q(name));
  return widget;
}
QCheckBox* Check(const char* name, const char* text) { return Named(new QCheckBox(Q(text)), name); }
QRadioButton* Radio(const char* name, const char* text) { return Named(new QRadioButton(Q(text)), name); }
QPushButton* BrowseButton(const char* name) {
  auto* button = Named(new QPushButton(QStringLiteral("...")), name);
  // Caps the width at the width of "..." plus 24 pixels, so the button stays small beside its line
  // edit.
  button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  return button;
}

// A number field whose arrows keep to [first, last] while typing may go to
// `widest`: a number outside the accepted range still reaches the page's
// check and its message instead of being put back without a word.
class SteppedSpin : public QSpinBox {
 public:
  // The range is 0 to `widest`, so typing can go past the arrow bounds. For example, wipe rounds
  // built with (1, 99, 99) accept a typed 0, which the arrows never reach.
  SteppedSpin(const char* name, int first, int last, int widest) : m_first(first), m_last(last) {
    setObjectName(Q(name));
    setRange(0, widest);
  }

 protected:
  // The arrows grey out at the ends of [first, last]. A typed 0 in a 1..99 field leaves only the
  // up arrow enabled.
  StepEnabled stepEnabled() const override {
    StepEnabled enabled = StepNone;
    if (value() > m_first) enabled |= StepDownEnabled;
    if (value() < m_last) enabled |= StepUpEnabled;
    return enabled;
  }
  // A step always lands inside [first, last]. For the mash field (1, 9999, 99999), a typed 99999
  // stepped down once gives 99998, which is clamped to 9999.
  void stepBy(int steps) override { setValue(std::clamp(value() + steps, m_first, m_last)); }

 private:
  int m_first, m_last;
};

// A radio in `group` with `id`, laid out in `layout`.
QRadioButton* AddRadio(QButtonGroup* group, QBoxLayout* layout, int id, const char* name, const char* text) {
  // The group id is what Load checks and Write stores, so it need not follow the order in which
  // the radios appear.
  QRadioButton* radio = Radio(name, text);
  group->addButton(radio, id);
  layout->addWidget(radio);
  return radio;
}

// When no button has `id`, the group keeps its current state. A stored value with no matching
// radio therefore leaves nothing checked on first load.
void CheckId(QButtonGroup* group, int id) {
  if (QAbstractButton* button = group->button(id)) button->setChecked(true);
}

// Starts from the registry's default for `name`, then reads the stored byte over it.
unsigned char MainByte(const char* name) {
  unsigned char value = CQMRegistry::GetDefaultBYTEValue(name);
  CQMRegistry().ReadBYTEEx(name, &value, nullptr);
  return value;
}

// A bool is stored as byte 1 or 0.
void WriteMainByte(const char* name, bool value) { CQMRegistry().WriteBYTE(name, value ? 1 : 0, nullptr); }

// "/home/a" becomes "/home/a/", "/home/a/" stays as it is, and an empty folder stays empty.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// printf-style texts of the product, each with %s placeholders.
std::string Format(const char* pattern, const std::string& first, const std::string& second = {}) {
  // snprintf with a null buffer returns the length needed. A negative result, from a formatting
  // error, gives an empty text.
  const int size = std::snprintf(nullptr, 0, pattern, first.c_str(), second.c_str());
  std::string text(size_t(size > 0 ? size : 0), '\0');
  // The size passed includes the terminating null, which goes into the string's own trailing slot.
  // For example, "Cannot create file: %s" with "a.qpk" sizes 25 characters. A second argument that
  // the pattern does not use is ignored.
  std::snprintf(text.data(), text.size() + 1, pattern, first.c_str(), second.c_str());
  return text;
}

}  // namespace

// ---- Algorithms ----

CDlgAlgorithms::CDlgAlgorithms() : OptionsPageTab("Algorithms", "/qmhelp/prefalg.htm") {
  // The radio ids are the indexes into kAlgorithms, and these are the algorithm numbers that
  // GetAlgMode reads and SetMode writes.
  static const char* const kAlgorithms[] = {"AES",    "Blowfish", "CAST-256", "GOST",      "Square",
                                            "Mars",   "RC-6",     "Serpent",  "TripleDES", "Twofish"};
  static const char* const kModes[] = {"Electronic Codebook", "Cipher Block Chaining", "Output Feedback",
                                       "Cipher Feedback"};
  m_algorithms = new QButtonGroup(this);
  auto* algorithmBox = new QGroupBox(QStringLiteral("Encrypt with:"));
  auto* algorithmGrid = new QGridLayout(algorithmBox);
  for (int id = 0; id < 10; ++id) {
    QRadioButton* radio = Radio(("algorithm" + std::to_string(id)).c_str(), kAlgorithms[id]);
    m_algorithms->addButton(radio, id);
    // Five rows by two columns: id 7 (Serpent) goes to row 2, column 1.
    algorithmGrid->addWidget(radio, id % 5, id / 5);
  }
  m_modes = new QButtonGroup(this);
  auto* modeBox = new QGroupBox(QStringLiteral("Encryption mode"));
  auto* modeColumn = new QVBoxLayout(modeBox);
  // Mode ids run from 1 to 4, so the text is kModes[id - 1].
  for (int id = 1; id <= 4; ++id)
    AddRadio(m_modes, modeColumn, id, ("mode" + std::to_string(id)).c_str(), kModes[id - 1]);
  m_caution = Named(new QLabel, "modeCaution");
  m_caution->setWordWrap(true);
  m_caution->setTextFormat(Qt::PlainText);
  modeColumn->addWidget(m_caution);
  modeColumn->addStretch();
  // idToggled fires for the radio turning off and for the one turning on. Reacting only to "on"
  // updates the caution once, with the new checked id.
  connect(m_modes, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) ShowCaution();
  });

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(algorithmBox, 1);
  layout->addWidget(modeBox, 1);
}

void CDlgAlgorithms::ShowCaution() {
  // A null caution hides the label, so modes without one leave no empty line.
  const char* caution = crypto::SharedKeyCaution(unsigned(m_modes->checkedId()));
  m_caution->setText(caution ? Q(caution) : QString());
  m_caution->setVisible(caution != nullptr);
}

void CDlgAlgorithms::Load() {
  unsigned algorithm = 0, mode = 0;
  // An algorithm or mode with no radio leaves that group unchecked, and Write then keeps the
  // stored pair.
  CQMRegistry().GetAlgMode(&algorithm, &mode);
  CheckId(m_algorithms, int(algorithm));
  CheckId(m_modes, int(mode));
  ShowCaution();
}

void CDlgAlgorithms::Write() {
  // With either group unchecked nothing is written, so a stored pair without radios is not
  // replaced by a half-chosen one.
  if (m_algorithms->checkedId() < 0 || m_modes->checkedId() < 0) return;
  CQMRegistry().SetMode(unsigned(m_algorithms->checkedId()), unsigned(m_modes->checkedId()));
}

// ---- Encryption ----

namespace {
// Shown each time the user ticks the wipe box, never when Load sets it.
constexpr char kWipeCaution[] =
    "CAUTION: original files will be wiped automatically without any warning \n"
    "after encryption. It will be impossible to recover them.\n"
    "You have to be sure that you have remembered or written down your\n"
    "passphrase or have safely stored the encryption key.";
}  // namespace

// Choosing between the current folder and a named folder enables or disables the folder field and
// its browse button.
DialogMethods::DialogMethods() : OptionsPageTab("Encryption", "/qmhelp/prefenc.htm") {
  m_archive = Check("createArchive", "Create archive (encrypt several files into the single archive).");
  m_wipe = Check("wipeOriginal", "Wipe original file after encryption (use this option with caution)");
  m_recursive = Check("recursiveDirectories", "Include subdirectories when adding directory.");
  m_current = Radio("currentFolder", "Current folder");
  m_user = Radio("userFolder", "Folder:");
  m_folder = Named(new QLineEdit, "folderEdit");
  m_browse = BrowseButton("folderBrowse");

  auto* folderBox = new QGroupBox(QStringLiteral("Default output folder:"));
  auto* folderGrid = new QGridLayout(folderBox);
  folderGrid->addWidget(m_current, 0, 0, 1, 3);
  folderGrid->addWidget(m_user, 1, 0);
  folderGrid->addWidget(m_folder, 1, 1);
  folderGrid->addWidget(m_browse, 1, 2);
  folderGrid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_archive);
  layout->addWidget(m_wipe);
  layout->addWidget(m_recursive);
  layout->addWidget(folderBox);
  layout->addStretch();

  // clicked, unlike toggled, is not raised by setChecked. Load therefore shows no warning, and it
  // calls FolderChosen itself.
  connect(m_wipe, &QCheckBox::clicked, this, &DialogMethods::WipeClicked);
  connect(m_current, &QRadioButton::clicked, this, [this] { FolderChosen(false); });
  connect(m_user, &QRadioButton::clicked, this, [this] { FolderChosen(true); });
  connect(m_browse, &QPushButton::clicked, this, &DialogMethods::Browse);
}

void DialogMethods::Load() {
  CQMRegistry registry;
  m_archive->setChecked(registry.GetIntoSingle() != 0);
  m_wipe->setChecked(registry.GetWipeOriginal() != 0);
  m_recursive->setChecked(registry.GetRecDirs() != 0);
  // The buffer is 260 characters and starts zeroed, so it is empty unless GetUserFolder writes
  // into it.
  char folder[260] = {};
  registry.GetUserFolder(folder);
  // Kept apart from the field: Write stores it again under "Current folder", and FolderChosen
  // restores it when "Folder:" is chosen with an empty field.
  m_storedFolder = folder;
  const bool user = registry.GetDefFolder() != 0;
  (user ? m_user : m_current)->setChecked(true);
  FolderChosen(user);
}

void DialogMethods::FolderChosen(bool userFolder) {
  // The stored folder comes back when "Folder:" is chosen again.
  if (userFolder && m_folder->text().isEmpty()) m_folder->setText(Q(m_storedFolder));
  // Switching to "Current folder" drops whatever was typed; choosing "Folder:" again brings back
  // the stored folder, not the typed one.
  if (!userFolder) m_folder->clear();
  m_folder->setEnabled(userFolder);
  m_browse->setEnabled(userFolder);
}

void DialogMethods::WipeClicked(bool checked) {
  // Only checking the box warns; unchecking is silent.
  if (checked) platform::Ui().MessageBox(nullptr, kWipeCaution, "Warning", MB_OK | MB_ICONWARNING);
}

void DialogMethods::Browse() {
  std::string folder = S(m_folder->text());
  // The dialog starts from the field's text. On cancel the field keeps its text, and a chosen
  // folder gets a trailing '/'.
  if (!platform::Ui().BrowseFolder(nullptr, "Select output folder.", folder)) return;
  m_folder->setText(Q(WithSeparator(folder)));
}

bool DialogMethods::Validate() {
  // The folder is checked only when "Folder:" is chosen; with "Current folder" the field is empty
  // and ignored.
  if (!m_user->isChecked()) return true;
  const std::string folder = S(m_folder->text());
  if (folder.empty())
    return Refuse(m_folder, "Default add folder is not specified.", qmmisc::szAppName, MB_OK | MB_ICONINFORMATION);
  std::error_code error;
  // The error_code form does not throw, so a path that cannot be examined is refused like a
  // missing one.
  if (!fs::is_directory(folder, error))
    return Refuse(m_folder, "The path does not exists. Please, specify existing folder.", "Quillmark Extractor",
                  MB_OK | MB_ICONINFORMATION);
  return true;
}

void DialogMethods::Write() {
  // Every flag is written on each confirm, whether or not it changed.
  WriteMainByte(encreg::szBWipeOriginal, m_wipe->isChecked());
  WriteMainByte(encreg::szBRecDirs, m_recursive->isChecked());
  WriteMainByte(encreg::szBIntoSingle, m_archive->isChecked());
  WriteMainByte(encreg::szBDefAddFolder, m_user->isChecked());
  // With "Current folder" the folder the user set earlier is kept.
  const std::string folder = m_user->isChecked() ? WithSeparator(S(m_folder->text())) : m_storedFolder;
  CQMRegistry().WriteString(encreg::szUserAddFolder, folder.c_str(), nullptr);
}

// ---- General ----

DialogAdvanced::DialogAdvanced() : OptionsPageTab("General", "/qmhelp/prefgen.htm") {
  // Arrows keep to 1-99 and 1-9999. Typing reaches 99 and 99999, so oversized mash counts get
  // Validate's message instead of being corrected silently.
  m_wipeRounds = new SteppedSpin("wipeRounds", 1, 99, 99);
  m_mashRounds = new SteppedSpin("mashRounds", 1, 9999, 99999);
  m_overwrite = Check("overwrite", "Always replace files with the same name");
  m_restoreTime = Check("restoreFileTime", "Restore original time/date stamp for decrypted files.");

  auto* numbers = new QGridLayout;
  numbers->addWidget(new QLabel(QStringLiteral("Number of wiping rounds")), 0, 0);
  numbers->addWidget(m_wipeRounds, 0, 1);
  numbers->addWidget(new QLabel(QStringLiteral("Rounds of \"mashing\" encryption key")), 1, 0);
  numbers->addWidget(m_mashRounds, 1, 1);
  numbers->setColumnStretch(2, 1);

  m_compress = new QButtonGroup(this);
  auto* compress = new QVBoxLayout;
  // Ids follow the stored compress byte (1 all, 0 none, 2 only compressible), not the order on
  // screen.
  AddRadio(m_compress, compress, 1, "compressAll", "Compress all files before encryption.");
  AddRadio(m_compress, compress, 0, "compressNone", "Don't compress.");
  AddRadio(m_compress, compress, 2, "compressSome", "Compress only compressible files.");

  m_fileExists = new QButtonGroup(this);
  auto* existsBox = new QGroupBox(QStringLiteral("If file already exists in an archive:"));
  auto* exists = new QVBoxLayout(existsBox);
  // Ids 0-3 are the stored file-exists choice.
  AddRadio(m_fileExists, exists, 0, "existsOverwrite", "Always overwrite.");
  AddRadio(m_fileExists, exists, 1, "existsNewer", "Overwrite with newer version.");
  AddRadio(m_fileExists, exists, 2, "existsPrompt", "Show prompt.");
  AddRadio(m_fileExists, exists, 3, "existsNever", "Never overwrite.");

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(numbers);
  layout->addWidget(m_overwrite);
  layout->addLayout(compress);
  layout->addWidget(m_restoreTime);
  layout->addWidget(existsBox);
  layout->addStretch();
}

void DialogAdvanced::Load() {
  CQMRegistry registry;
  m_wipeRounds->setValue(int(registry.GetWipeIterations()));
  m_mashRounds->setValue(int(registry.GetMashIterations()));
  m_overwrite->setChecked(registry.GetOverwrite() != 0);
  // A stored byte outside the radio ids leaves the group unchecked, and Write then keeps the
  // stored byte.
  CheckId(m_compress, registry.GetCompress());
  m_restoreTime->setChecked(registry.GetRestoreTime() != 0);
  CheckId(m_fileExists, registry.GetFileExists());
}

bool DialogAdvanced::Validate() {
  struct Field {
    QSpinBox* spin;
    const char* name;
  };
  // Each field is checked against the accepted range that config::AcceptedRange gives for its
  // value name. The first field out of range is refused and given the focus.
  for (const Field& field : {Field{m_wipeRounds, encreg::szDwWipeIterations},
                             Field{m_mashRounds, encreg::szDwMashIterations}}) {
    uint32_t low = 0, high = 0;
    config::AcceptedRange(field.name, &low, &high);
    bool number = false;
    // The shown text is parsed rather than value(), so an empty or unparsable text fails as "not a
    // number" and is refused with the range message.
    const long value = field.spin->cleanText().toLong(&number);
    if (!number || value < long(low) || value > long(high))
      return Refuse(field.spin,
                    "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".",
                    qmmisc::szAppName, MB_OK | MB_ICONWARNING);
  }
  return true;
}

void DialogAdvanced::Write() {
  CQMRegistry registry;
  // The same text is parsed as in Validate, so the stored number is the one that was checked;
  // toUInt gives 0 for text it cannot parse.
  registry.WriteDWORD(encreg::szDwWipeIterations, unsigned(m_wipeRounds->cleanText().toUInt()), nullptr);
  registry.WriteDWORD(encreg::szDwMashIterations, unsigned(m_mashRounds->cleanText().toUInt()), nullptr);
  registry.WriteBYTE(encreg::szBOverwrite, m_overwrite->isChecked() ? 1 : 0, nullptr);
  // The radio groups are written only when one radio is checked, keeping an unmatched stored byte.
  if (m_compress->checkedId() >= 0) registry.WriteBYTE(encreg::szBCompress, uint8_t(m_compress->checkedId()), nullptr);
  registry.WriteBYTE(encreg::szBRestoreTime, m_restoreTime->isChecked() ? 1 : 0, nullptr);
  if (m_fileExists->checkedId() >= 0)
    registry.WriteBYTE(encreg::szBFileExists, uint8_t(m_fileExists->checkedId()), nullptr);
}

// ---- Paths ----

namespace {
// The first %s is the new ring path, the second the old one whose contents may be copied, matching
// PrepareRing's Format call.
constexpr char kCopyPublic[] =
    "The specified new public keys file\n%s\nwill now be created.\n\nDo you want to copy the contents of\n%s\n"
    "to this new file?";
constexpr char kCopyPrivate[] =
    "The specified new private keys file\n%s\nwill now be created.\n\nDo you want to copy the contents of\n%s\n"
    "to this new file?";

std::string ReadRingPath(const char* name) {
  // The buffer starts zeroed and `size` gives the read its capacity, so a value that is never read
  // comes back as an empty path.
  char path[4096] = {};
  unsigned long size = sizeof path;
  CQMRegistry().ReadStringEx(name, path, &size, nullptr);
  return path;
}

bool FolderOfFileExists(const std::string& path) {
  std::error_code error;
  // A bare name such as "keys.qpk" has an empty parent and is refused; "/tmp/keys.qpk" checks
  // "/tmp".
  const fs::path folder = fs::path(path).parent_path();
  return !folder.empty() && fs::is_directory(folder, error);
}
}  // namespace

// The Paths page has no help page.
CDlgPaths::CDlgPaths() : OptionsPageTab("Paths", nullptr) {
  m_public = Named(new QLineEdit, "publicKeysFile");
  m_private = Named(new QLineEdit, "privateKeysFile");
  m_keyFolder = Named(new QLineEdit, "keyFolder");
  QPushButton* publicBrowse = BrowseButton("publicKeysBrowse");
  QPushButton* privateBrowse = BrowseButton("privateKeysBrowse");
  QPushButton* folderBrowse = BrowseButton("keyFolderBrowse");

  auto* rings = new QGroupBox(QStringLiteral("Public-Private Key Files"));
  auto* ringGrid = new QGridLayout(rings);
  ringGrid->addWidget(new QLabel(QStringLiteral("Public keys:")), 0, 0);
  ringGrid->addWidget(m_public, 0, 1);
  ringGrid->addWidget(publicBrowse, 0, 2);
  ringGrid->addWidget(new QLabel(QStringLiteral("Private keys:")), 1, 0);
  ringGrid->addWidget(m_private, 1, 1);
  ringGrid->addWidget(privateBrowse, 1, 2);
  // The keys of the rings as they are stored; paths edited here count once OK writes them.
  QPushButton* manage = Named(new QPushButton(QStringLiteral("Manage keys...")), "manageKeys");
  ringGrid->addWidget(manage, 2, 1, 1, 2, Qt::AlignRight);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(m_keyFolder);
  folderRow->addWidget(folderBrowse);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(rings);
  layout->addWidget(new QLabel(QStringLiteral("Secret keys folder:")));
  layout->addLayout(folderRow);
  layout->addStretch();

  connect(publicBrowse, &QPushButton::clicked, this, [this] { BrowseRing(false); });
  connect(privateBrowse, &QPushButton::clicked, this, [this] { BrowseRing(true); });
  connect(folderBrowse, &QPushButton::clicked, this, &CDlgPaths::BrowseFolder);
  // The key manager opens modally on the rings as they are stored, not on the paths being edited
  // here.
  connect(manage, &QPushButton::clicked, this, [this] {
    KeyManagerWindow keys(this);
    keys.Reload();
    keys.exec();
  });
}

void CDlgPaths::Load() {
  char folder[260] = {};
  unsigned long size = sizeof folder;
  // The key folder is shown only when CopyKeyFolder returns 1; otherwise the field stays empty.
  if (config::CopyKeyFolder(folder, &size) == 1) m_keyFolder->setText(Q(folder));
  // The loaded paths are remembered so that Prepare can offer to copy an old ring into a new file
  // once a path changes.
  m_previousPublic = ReadRingPath(encreg::szFilePK);
  m_previousPrivate = ReadRingPath(encreg::szFileSK);
  m_public->setText(Q(m_previousPublic));
  m_private->setText(Q(m_previousPrivate));
}

void CDlgPaths::BrowseRing(bool isPrivate) {
  QLineEdit* edit = isPrivate ? m_private : m_public;
  platform::FileDialogRequest request;
  request.title = "Specify file name";
  request.initialPath = S(edit->text());
  request.filters = {isPrivate ? platform::FileFilter{"Private key files (*.qsk)", "*.qsk"}
                               : platform::FileFilter{"Public key files (*.qpk)", "*.qpk"}};
  // The default extension skips the first character of the extension constant.
  request.defaultExtension = (isPrivate ? qmmisc::szQMPrivKeyFileExt : qmmisc::szQMPubKeyFileExt) + 1;
  std::string path = request.initialPath;
  // On cancel the field keeps its path.
  if (platform::Ui().SaveAs(nullptr, request, path)) edit->setText(Q(path));
}

void CDlgPaths::BrowseFolder() {
  std::string folder = S(m_keyFolder->text());
  if (platform::Ui().BrowseFolder(nullptr, "Select folder where secret keys are to be stored.", folder))
    m_keyFolder->setText(Q(WithSeparator(folder)));
}

bool CDlgPaths::Validate() {
  // The checks run in order (key folder, public ring, private ring), and the first failure refuses
  // and stops the rest.
  std::error_code error;
  const unsigned flags = MB_OK | MB_ICONINFORMATION;
  // No key folder yet is no error: Quick Encrypt, the one that needs it,
  // says so when it runs, and a new profile must not be kept from storing
  // its other pages.
  const std::string keyFolder = S(m_keyFolder->text());
  if (!keyFolder.empty() && !fs::is_directory(keyFolder, error))
    return Refuse(m_keyFolder, "Key folder should exist. Please, specify existing directory.", qmmisc::szAppName,
                  flags);
  // An empty ring path has no parent folder, so it is refused here too.
  if (!FolderOfFileExists(S(m_public->text())))
    return Refuse(m_public, "Directory for public keys file does not exist. Please, specify existing directory.",
                  qmmisc::szAppName, flags);
  if (!FolderOfFileExists(S(m_private->text())))
    return Refuse(m_private, "Directory for private keys file does not exist. Please, specify existing directory.",
                  qmmisc::szAppName, flags);
  return true;
}

bool CDlgPaths::Prepare() {
  // && stops at the first refusal, so the private ring is neither created nor copied when the
  // public one fails.
  return PrepareRing(m_public, m_previousPublic, false) && PrepareRing(m_private, m_previousPrivate, true);
}

bool CDlgPaths::PrepareRing(QLineEdit* edit, std::string& previous, bool isPrivate) {
  const std::string path = S(edit->text());
  std::error_code folder;
  // A directory, or a file that EnsureKeyRingFile cannot provide, is refused before any copy is
  // offered.
  if (fs::is_directory(path, folder) || !config::EnsureKeyRingFile(path, isPrivate))
    return Refuse(edit, Format("Cannot create file: %s", path), "Error", MB_OK | MB_ICONERROR);
  // Paths are compared as files, not as texts: on a file system that tells
  // case apart two spellings are two files, and one file reached by two
  // spellings must never be appended to itself.
  std::error_code error;
  // An old path that cannot be examined counts as absent, and an error from equivalent reads as
  // "not the same file". In both cases the copy is offered only when nothing stands against it.
  const bool previousExists = !previous.empty() && fs::is_regular_file(previous, error);
  // For example, changing from "/a/pub.qpk" to "/b/pub.qpk", with the old file present, asks once;
  // answering No leaves the new file as EnsureKeyRingFile made it.
  if (path != previous && previousExists && !fs::equivalent(path, previous, error) &&
      platform::Ui().MessageBox(nullptr, Format(isPrivate ? kCopyPrivate : kCopyPublic, path, previous),
                                qmmisc::szAppName, MB_YESNO | MB_ICONINFORMATION) == IDYES) {
    // Append mode keeps what the new file already holds and adds the old ring after it.
    std::ofstream target(path, std::ios::binary | std::ios::app);
    if (!target) return Refuse(edit, Format("Cannot create file: %s", path), "Error", MB_OK | MB_ICONERROR);
    std::ifstream source(previous, std::ios::binary);
    // An unreadable old ring only warns; the page still passes and the new file stays as it was.
    if (!source)
      platform::Ui().MessageBox(nullptr, Format("Cannot open file: %s", previous), qmmisc::szAppName,
                                MB_OK | MB_ICONWARNING);
    else
      target << source.rdbuf();
  }
  // Confirming again after a later page refused asks nothing twice.
  previous = path;
  return true;
}

void CDlgPaths::Write() {
  CQMRegistry registry;
  // The key folder is stored with a trailing '/'; an empty folder is stored empty.
  registry.WriteString(encreg::szKeyFolder, WithSeparator(S(m_keyFolder->text())).c_str(), nullptr);
  registry.WriteString(encreg::szFilePK, S(m_public->text()).c_str(), nullptr);
  registry.WriteString(encreg::szFileSK, S(m_private->text()).c_str(), nullptr);
}

// ---- Quick Encrypt ----

CDlgQuickEncrypt::CDlgQuickEncrypt() : OptionsPageTab("Quick Encrypt", "/qmhelp/qedest.htm") {
  // The list only shows the destinations; they are edited in their own dialog and are not written
  // by this page.
  m_list = Named(new QTreeWidget, "destinations");
  m_list->setColumnCount(1);
  m_list->setHeaderLabels({QStringLiteral("Destinations")});
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  auto* edit = Named(new QPushButton(QStringLiteral("Destinations...")), "destinationsButton");
  m_newKey = Check("newKey", "Encrypt every file with new encryption key");
  m_namingOriginal = Radio("namingOriginal", "Use name of original file");
  m_namingTime = Radio("namingTime", "Use current time");
  m_session = Check("useSession", "Use session key/password");

  auto* namingBox = new QGroupBox(QStringLiteral("Naming of the key files:"));
  auto* naming = new QVBoxLayout(namingBox);
  naming->addWidget(m_namingOriginal);
  naming->addWidget(m_namingTime);

  auto* listRow = new QHBoxLayout;
  listRow->addWidget(m_list, 1);
  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(edit);
  listButtons->addStretch();
  listRow->addLayout(listButtons);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(listRow, 1);
  layout->addWidget(m_newKey);
  layout->addWidget(namingBox);
  layout->addWidget(m_session);

  // toggled also fires for Load's setChecked, but only on a change, so Load still calls
  // SessionToggled itself.
  connect(m_session, &QCheckBox::toggled, this, &CDlgQuickEncrypt::SessionToggled);
  connect(edit, &QPushButton::clicked, this, &CDlgQuickEncrypt::EditDestinations);
}

namespace {
unsigned char QuickByte(const char* name) {
  // Starts at 0, not at a registry default, so a missing value reads as off.
  unsigned char value = 0;
  CQMRegistry(HKEY_CURRENT_USER, encreg::szEncRegQuick).ReadBYTEEx(name, &value, nullptr);
  return value;
}
}  // namespace

void CDlgQuickEncrypt::Load() {
  m_newKey->setChecked(QuickByte(qmQuickReg::szBNewKey) != 0);
  (QuickByte(qmQuickReg::szBNaming) ? m_namingOriginal : m_namingTime)->setChecked(true);
  m_session->setChecked(QuickByte(qmQuickReg::szBSession) != 0);
  SessionToggled();
  LoadList();
}

void CDlgQuickEncrypt::SessionToggled() {
  // With the session key on, the page's own-key choices are disabled but their state is still
  // written.
  const bool own = !m_session->isChecked();
  m_newKey->setEnabled(own);
  m_namingOriginal->setEnabled(own);
  m_namingTime->setEnabled(own);
}

void CDlgQuickEncrypt::LoadList() { FillDestinationList(m_list, ShowableDestinations()); }

void CDlgQuickEncrypt::EditDestinations() {
  // The destinations dialog stores its own changes, and the list is refilled from the store
  // however it closes.
  CDlgQuickDestinations dialog(this);
  dialog.exec();
  LoadList();
}

void CDlgQuickEncrypt::Write() {
  CQMRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
  quick.WriteBYTE(qmQuickReg::szBNewKey, m_newKey->isChecked() ? 1 : 0, nullptr);
  quick.WriteBYTE(qmQuickReg::szBNaming, m_namingOriginal->isChecked() ? 1 : 0, nullptr);
  quick.WriteBYTE(qmQuickReg::szBSession, m_session->isChecked() ? 1 : 0, nullptr);
}

// ---- Session ----

namespace {
// Minutes offered when no manager runs yet.
constexpr int kDefaultSessionMinutes = 60;
}  // namespace

CDlgSession::CDlgSession() : OptionsPageTab("Session", "/qmhelp/skdef.htm") {
  m_option = new QButtonGroup(this);
  auto* usingBox = new QGroupBox(QStringLiteral("Using"));
  auto* usingColumn = new QVBoxLayout(usingBox);
  // Ids are the stored session option (0 none, 2 password, 1 key), not the order shown.
  AddRadio(m_option, usingColumn, 0, "sessionNone", "Don't use session key or password.");
  AddRadio(m_option, usingColumn, 2, "sessionPassword", "Use session password.");
  AddRadio(m_option, usingColumn, 1, "sessionKey", "Use session key.");
  m_set = Named(new QPushButton(QStringLiteral("Set session key/password")), "setSession");
  auto* setRow = new QHBoxLayout;
  setRow->addWidget(m_set);
  setRow->addStretch();
  usingColumn->addLayout(setRow);

  // Typing takes 0, no time-out, as well.
  m_minutes = new SteppedSpin("minutes", 1, 1000, 1000);
  auto* deleteBox = new QGroupBox(QStringLiteral("Auto delete"));
  auto* deleteRow = new QHBoxLayout(deleteBox);
  deleteRow->addWidget(new QLabel(QStringLiteral("Wipe key/password in")));
  deleteRow->addWidget(m_minutes);
  deleteRow->addWidget(new QLabel(QStringLiteral("minutes.")));
  deleteRow->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(usingBox);
  layout->addWidget(deleteBox);
  layout->addStretch();

  connect(m_option, &QButtonGroup::idClicked, this, &CDlgSession::OptionChosen);
  connect(m_set, &QPushButton::clicked, this, &CDlgSession::SetSecret);
}

// With nothing checked the option reads as 0, no session.
uint8_t CDlgSession::Option() const { return uint8_t(m_option->checkedId() < 0 ? 0 : m_option->checkedId()); }

void CDlgSession::Load() {
  quick::SessionPageState state;
  quick::OpenSessionPage(state);
  // The block is copied out of the state so the page can change it without touching the session
  // until Write.
  std::memcpy(m_block.data(), state.block.data(), quick::kBlockSize);
  m_blockOption = state.option;
  // An option above 2 has no radio and shows as "none".
  CheckId(m_option, state.option <= 2 ? state.option : 0);
  quick::ManagerStatus status;
  // Remaining seconds are rounded up to whole minutes: 61 s gives 2 and 120 s gives 2. With no
  // manager running, the field shows kDefaultSessionMinutes.
  m_minutes->setValue(quick::QueryManager(&status) ? int((status.remainingSeconds + 59) / 60)
                                                   : kDefaultSessionMinutes);
  OptionChosen();
}

void CDlgSession::OptionChosen() {
  // A key does not serve as a passphrase nor the other way round.
  if (Option() != m_blockOption) m_block.Clear();
  m_set->setEnabled(Option() != 0);
}

void CDlgSession::SetSecret() {
  const uint8_t option = Option();
  if (option == 2) {
    platform::Secret passphrase;
    if (!platform::Ui().AskPassphrase("Session password", true, passphrase)) return;
    // m_blockOption follows only a fill that succeeds, so a failed fill leaves the block marked
    // for its earlier kind.
    if (m_block.Fill(quick::SecretKind::Passphrase, nullptr, passphrase.data(), passphrase.size()))
      m_blockOption = option;
  } else if (option == 1) {
    ops::ConfiguredKey configured;
    configured.FollowSettings();
    // The key dialog starts from the current session key only when the block holds one.
    if (m_blockOption == 1 && m_block.Length() != 0)
      configured.PresetPacked(m_block.data() + quick::kKeyIdOffset, m_block.data() + quick::kSecretOffset,
                              std::min<size_t>(m_block.Length(), quick::kSecretSize));
    CDlgEncryptionKey dialog(this, configured.Key());
    if (dialog.exec() != QDialog::Accepted) return;
    platform::Secret secret;
    configured.TakePacked(secret);
    // A secret longer than the block can hold is dropped, and the block stays as it was.
    if (secret.size() > quick::kSecretSize) return;
    if (m_block.Fill(quick::SecretKind::Key, configured.Key().GetKeyIDStr(), secret.data(), secret.size()))
      m_blockOption = option;
  }
}

bool CDlgSession::Validate() {
  // A chosen session with an empty block is refused, and the focus goes to the button that sets
  // it.
  if (Option() != 0 && m_block.Length() == 0)
    return Refuse(m_set, quick::kZeroLengthText, qmmisc::szAppName, MB_OK | MB_ICONINFORMATION);
  return true;
}

// The option, the block and the minutes are handed over together. m_minutes->value() is the spin's
// own value, which lies in 0-1000.
void CDlgSession::Write() { quick::ApplySession(Option(), m_block, unsigned(m_minutes->value())); }

// ---- Interface ----

CPrefDlgInterface::CPrefDlgInterface() : OptionsPageTab("Interface", nullptr) {
  m_quickMenu = Check("showQuickMenu", "Show \"Quickly encrypt to...\" menu");
  m_productMenu = Check("showProductMenu", "Show \"Quillmark\" menu");
  m_obscure = Check("obscure", "Obscure passphrase with asterisks.");
  auto* menuBox = new QGroupBox(QStringLiteral("Context menu"));
  auto* menus = new QVBoxLayout(menuBox);
  menus->addWidget(m_quickMenu);
  menus->addWidget(m_productMenu);
  auto* generalBox = new QGroupBox(QStringLiteral("General"));
  auto* general = new QVBoxLayout(generalBox);
  general->addWidget(m_obscure);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(menuBox);
  layout->addWidget(generalBox);
  layout->addStretch();
}

void CPrefDlgInterface::Load() {
  // The menu flags read with the registry defaults as their starting value, and the obscure flag
  // goes through GetObscure.
  m_quickMenu->setChecked(MainByte(encreg::szBShowQEMenu) != 0);
  m_productMenu->setChecked(MainByte(encreg::szBShowQMMenu) != 0);
  m_obscure->setChecked(CQMRegistry().GetObscure() != 0);
}

void CPrefDlgInterface::Write() {
  // Each flag is written as 1 or 0 on every confirm.
  WriteMainByte(encreg::szBShowQEMenu, m_quickMenu->isChecked());
  WriteMainByte(encreg::szBShowQMMenu, m_productMenu->isChecked());
  WriteMainByte(encreg::szBObscure, m_obscure->isChecked());
}

}  // namespace qm::ui
