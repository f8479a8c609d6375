/*
 * The Encrypt dialog gathers files into m_files, which EncryptListModel shows. It also collects an
 * output name or folder and a passphrase or key, then runs EncryptFiles or EncryptIntoArchive with
 * the dialog itself as the progress sink. The constructor builds the widgets and loads settings,
 * output history and filters. The first showEvent schedules Start, which adds the initial paths
 * and asks for a key. Every change to the list ends in RebuildList. While a run lasts, SetRunning
 * disables everything but Close, and reject and closeEvent turn a close into a request to break,
 * which Pump returns to the operation.
 */
#include "ui/encrypt_dialog.h"

#include <strings.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "config/qm_registry.h"
#include "frame/qm_exception.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/ui_port.h"
#include "ui/encrypt_filters.h"
#include "ui/encrypt_list.h"
#include "ui/encrypt_settings.h"
#include "ui/key_questions.h"
#include "ui/preferences.h"
#include "ui/product_icon.h"
#include "ui/progress_window.h"

namespace qm::ui {
namespace {

// Start runs this many milliseconds after the first show, so the window appears before the list is
// filled and the key is asked for.
constexpr int kOpeningDelayMs = 100;
// The bar runs from 0 to this many steps, whatever the byte total is.
constexpr int kBarSteps = 1000;
constexpr int kOutputLength = 260;

// Q and S convert as UTF-8; ShowLabel uses the locale's 8-bit encoding instead.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

void Tell(const std::string& text, unsigned icon) {
  platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | icon);
}

// Shows a busy cursor for the length of a scope.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A flat button with its icon, its tooltip and a text beside the icon whose
// '&' marks the key that presses it with Alt.
QToolButton* FlatButton(const char* name, const QIcon& icon, const char* tip, const char* text) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setIcon(icon);
  button->setIconSize(QSize(18, 18));
  button->setToolTip(tip);
  button->setText(QString::fromUtf8(text));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  return button;
}

// 1 gives "1 file"; 0 and 3 give "0 files" and "3 files".
std::string FileCount(unsigned count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

QIcon Themed(const char* name, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(name, QApplication::style()->standardIcon(fallback));
}

// The folder a listed file's archive name counts its folders from: the
// file's own folder with as many levels taken off as its relative folder has.
std::string RootOf(const CFileInfo& info) {
  // The full path with the file name cut off, trailing separator kept: "/a/b/c/f.txt" with name
  // "f.txt" gives "/a/b/c/".
  std::string folder = info.m_fullPath.substr(0, info.m_fullPath.size() - info.m_fileName.size());
  // One level per backslash in the relative folder: "b\c\" counts 2, so "/a/b/c/" loses "c/" then
  // "b/" and the root is "/a/".
  const long levels = std::count(info.m_relativeFolder.begin(), info.m_relativeFolder.end(), '\\');
  // The size check stops at a one-character folder such as "/", so the root never becomes empty.
  for (long i = 0; i < levels && folder.size() > 1; ++i) {
    folder.pop_back();  // the separator after the level
    folder.erase(platform::NameStartAsWritten(folder));
  }
  return folder;
}

}  // namespace

CDlgEncrypt::CDlgEncrypt(QWidget* owner, std::vector<std::string> paths, int keyMode)
    : QDialog(owner), m_initialPaths(std::move(paths)), m_keyMode(keyMode) {
  setWindowTitle("Encrypt");
  setWindowIcon(ProductIcon());
  setObjectName("encryptDialog");

  // The model reads m_files directly; the list itself lives in the dialog.
  m_model = new EncryptListModel(m_files, this);
  m_list = new QTreeView;
  m_list->setObjectName("fileList");
  m_list->setModel(m_model);
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setItemsExpandable(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setIconSize(QSize(16, 16));
  QHeaderView* header = m_list->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // This indicator shows only until the first RebuildList, which sets it from the model's own
  // column and direction.
  header->setSortIndicator(EncryptListModel::kName, Qt::AscendingOrder);
  header->setStretchLastSection(true);
  header->resizeSection(EncryptListModel::kName, 160);
  header->resizeSection(EncryptListModel::kSize, 73);
  header->resizeSection(EncryptListModel::kPath, 200);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(header, &QHeaderView::sectionClicked, this, &CDlgEncrypt::OnHeaderClicked);

  auto* filesGroup = new QGroupBox("Add or remove files");
  auto* filesLayout = new QHBoxLayout(filesGroup);
  m_filesPanel = BuildFilesPanel();
  filesLayout->addWidget(m_filesPanel);
  auto* encryptGroup = new QGroupBox("Encrypt");
  auto* encryptLayout = new QHBoxLayout(encryptGroup);
  m_encryptPanel = BuildEncryptPanel();
  encryptLayout->addWidget(m_encryptPanel);
  auto* panels = new QHBoxLayout;
  panels->addWidget(filesGroup, 1);
  panels->addWidget(encryptGroup);

  m_count = new QLabel("0");
  m_count->setObjectName("fileCount");
  m_totalSize = new QLabel("0");
  m_totalSize->setObjectName("totalSize");
  m_outputLabel = new QLabel("Output file name:");
  m_outputLabel->setObjectName("outputLabel");
  m_output = new QComboBox;
  m_output->setObjectName("output");
  m_output->setEditable(true);
  m_output->setInsertPolicy(QComboBox::NoInsert);
  m_output->lineEdit()->setMaxLength(kOutputLength);
  m_output->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_browse = new QToolButton;
  m_browse->setObjectName("browseOutput");
  m_browse->setText("...");
  connect(m_browse, &QToolButton::clicked, this, &CDlgEncrypt::BrowseOutput);

  auto* facts = new QGridLayout;
  auto* totals = new QHBoxLayout;
  totals->setSpacing(6);
  totals->addWidget(m_count);
  totals->addSpacing(24);
  totals->addWidget(new QLabel("Total size:"));
  totals->addWidget(m_totalSize);
  totals->addStretch();
  facts->addWidget(new QLabel("Files selected:"), 0, 0);
  facts->addLayout(totals, 0, 1);
  facts->addWidget(m_outputLabel, 1, 0);
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(m_output, 1);
  outputRow->addWidget(m_browse);
  facts->addLayout(outputRow, 1, 1);
  facts->setColumnStretch(1, 1);

  m_status = new QLabel;
  m_status->setObjectName("status");
  m_bar = new QProgressBar;
  m_bar->setObjectName("progress");
  m_bar->setRange(0, kBarSteps);
  m_bar->setTextVisible(false);
  // The bar and the current-file line stay hidden until SetRunning(true) shows them in the logo's
  // place.
  m_bar->hide();
  m_fileLine = new ElidedLabel;
  m_fileLine->setObjectName("currentFile");
  m_fileLine->hide();
  m_logo = new QLabel;
  m_logo->setObjectName("logo");
  m_logo->setPixmap(ProductIcon().pixmap(32, 32));
  m_logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* bottom = new QHBoxLayout;
  auto* statusColumn = new QVBoxLayout;
  statusColumn->addWidget(m_fileLine);
  statusColumn->addWidget(m_bar);
  statusColumn->addWidget(m_status);
  bottom->addLayout(statusColumn, 1);
  bottom->addWidget(m_logo);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(panels);
  layout->addLayout(facts);
  layout->addLayout(bottom);
  resize(680, 460);

  // Settings come first because ProposedOutput reads m_intoSingle. The proposal is kept in
  // m_proposed so Preferences can tell whether the user changed it.
  ReadSettings();
  m_proposed = ProposedOutput();
  // Attempt turns a thrown failure into an Outcome; a history that fails to load is told and the
  // dialog goes on.
  const ops::Outcome loaded = ops::Attempt([&] {
    for (const std::string& folder : LoadOutputHistory()) m_output->addItem(Q(folder));
  });
  if (!loaded.Ok()) Tell(loaded.Message(), MB_ICONERROR);
  // The proposal is set after the history items, so it shows instead of the first item.
  m_output->setEditText(Q(m_proposed));
  LoadFilterBox();
  RefreshOutputLabel();
}

void CDlgEncrypt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // m_opening makes only the first show schedule Start; later shows do nothing.
  if (m_opening) return;
  m_opening = true;
  QTimer::singleShot(kOpeningDelayMs, this, &CDlgEncrypt::Start);
}

std::string CDlgEncrypt::ProposedOutput() const {
  const std::string firstGuess = FirstOutputGuess(m_initialPaths, S(QDir::currentPath()));
  CQMRegistry settings;
  // A nonzero default-folder setting puts the output in the user's folder.
  const bool userFolder = settings.GetDefFolder() != 0;
  // Zeroed, so the buffer holds a terminated string even when GetUserFolder is not called.
  char folder[MAX_PATH + 1] = {};
  if (userFolder) settings.GetUserFolder(folder);
  // The first guess names a folder for several paths, or for one folder,
  // which an archive cannot be written over.
  if (m_intoSingle && !m_initialPaths.empty())
    return ArchiveOutputGuess(m_initialPaths.front(), userFolder ? UserFolderOutput(folder, 0, {}) : std::string());
  // Separate files: the first guess as is, or, with a user folder, UserFolderOutput given the path
  // count and that guess.
  return userFolder ? UserFolderOutput(folder, m_initialPaths.size(), firstGuess) : firstGuess;
}

// The view outlives the file list its model reads (the base class hides and
// deletes it later): it lets go of the model first.
CDlgEncrypt::~CDlgEncrypt() { m_list->setModel(nullptr); }

QWidget* CDlgEncrypt::BuildFilesPanel() {
  auto* panel = new QWidget;
  panel->setObjectName("filesPanel");
  auto* rows = new QVBoxLayout(panel);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  auto* listRow = new QHBoxLayout;
  listRow->setSpacing(2);
  auto* filterRow = new QHBoxLayout;
  filterRow->setSpacing(2);
  rows->addLayout(listRow);
  rows->addLayout(filterRow);
  // Each flat button is connected to its member action and then placed in the given row.
  auto add = [&](QHBoxLayout* row, QToolButton* button, void (CDlgEncrypt::*action)()) {
    connect(button, &QToolButton::clicked, this, action);
    row->addWidget(button);
  };
  add(listRow, FlatButton("addFiles", Themed("document-new", QStyle::SP_FileIcon), "Add files", "Add &files"),
      &CDlgEncrypt::AddFiles);
  add(listRow, FlatButton("addFolder", Themed("folder-new", QStyle::SP_DirIcon), "Add directories", "Add fol&der"),
      &CDlgEncrypt::AddFolder);
  add(listRow,
      FlatButton("removeFiles", Themed("list-remove", QStyle::SP_DialogDiscardButton), "Remove files from list",
                 "&Remove"),
      &CDlgEncrypt::RemoveSelected);
  add(listRow, FlatButton("clearList", Themed("edit-clear", QStyle::SP_DialogResetButton), "Clear list", "C&lear"),
      &CDlgEncrypt::ClearList);
  listRow->addStretch(1);
  m_filter = new QComboBox;
  m_filter->setObjectName("filter");
  m_filter->setAccessibleName("File type filter");
  m_filter->setMinimumContentsLength(12);
  m_filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  filterRow->addWidget(m_filter, 1);
  auto* exclude = FlatButton("excludeFilter", Themed("list-remove", QStyle::SP_DialogNoButton),
                             "Apply exclude filter", "E&xclude");
  // Exclude and Include differ only in the direction passed to ApplyFilter.
  connect(exclude, &QToolButton::clicked, this, [this] { ApplyFilter(false); });
  filterRow->addWidget(exclude);
  auto* include = FlatButton("includeFilter", Themed("list-add", QStyle::SP_DialogYesButton), "Apply include filter",
                             "&Include");
  connect(include, &QToolButton::clicked, this, [this] { ApplyFilter(true); });
  filterRow->addWidget(include);
  add(filterRow,
      FlatButton("defineFilter", Themed("view-filter", QStyle::SP_FileDialogDetailedView), "Define filter",
                 "Fil&ters..."),
      &CDlgEncrypt::DefineFilters);
  return panel;
}

QWidget* CDlgEncrypt::BuildEncryptPanel() {
  auto* panel = new QWidget;
  panel->setObjectName("encryptPanel");
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  auto* encrypt = FlatButton("encrypt", ProductIcon(), "Encrypt selected items", "&Encrypt");
  connect(encrypt, &QToolButton::clicked, this, &CDlgEncrypt::Encrypt);
  auto* preferences = FlatButton("preferences", Themed("preferences-system", QStyle::SP_FileDialogInfoView),
                                 "Set current settings", "&Preferences...");
  connect(preferences, &QToolButton::clicked, this, &CDlgEncrypt::Preferences);
  auto* key = FlatButton("keyButton", Themed("dialog-password", QStyle::SP_DialogOkButton), "Set key or passphrase",
                         m_keyMode == kKeyMaterial ? "&Key..." : "Pa&ssphrase...");
  connect(key, &QToolButton::clicked, this, &CDlgEncrypt::AskKey);
  m_close = FlatButton("closeButton", Themed("window-close", QStyle::SP_DialogCloseButton), "Close dialog box",
                       "&Close");
  connect(m_close, &QToolButton::clicked, this, &CDlgEncrypt::reject);
  int at = 0;
  for (QToolButton* button : {encrypt, preferences, key, m_close}) {
    // The column's width, so the icons line up under each other.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Two columns: encrypt (0,0), preferences (0,1), key (1,0), close (1,1).
    grid->addWidget(button, at / 2, at % 2);
    ++at;
  }
  return panel;
}

void CDlgEncrypt::ReadSettings() {
  CQMRegistry settings;
  m_recurse = settings.GetRecDirs() != 0;
  m_intoSingle = settings.GetIntoSingle() != 0;
}

void CDlgEncrypt::Start() {
  static_assert(kPassphrase == 0 && kKeyMaterial == 1);
  // Any mode other than the two declared ones closes the dialog as rejected, queued to the event
  // loop rather than done inside Start.
  if (m_keyMode != kPassphrase && m_keyMode != kKeyMaterial) {
    QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
    return;
  }
  // Guards against a second run adding the initial paths again.
  if (m_started) return;
  m_started = true;
  {
    WaitCursor wait;
    SetStatus("Adding files...");
    for (const std::string& path : m_initialPaths) m_files.AddFile(path, "", m_recurse ? 0 : 1);
  }
  RebuildList();
  // The key is asked for only when none is held yet.
  if (!m_haveKey) AskKey();
}

void CDlgEncrypt::AddPaths(const std::vector<std::string>& paths) {
  {
    WaitCursor wait;
    SetStatus("Adding files...");
    for (const std::string& path : paths) m_files.AddFile(path, "", m_recurse ? 0 : 1);
  }
  RebuildList();
}

void CDlgEncrypt::RebuildList() {
  WaitCursor wait;
  // SetStatus repaints at each stage, so the stages show while the wait cursor is up.
  SetStatus("Building list...");
  m_model->Rebuild();
  SetStatus("Sorting...");
  // The rebuilt rows are put back in the model's current sort, and the header indicator is then
  // matched to it.
  m_model->SortBy(m_model->SortColumn(), m_model->Ascending());
  RefreshTotals();
  RefreshOutputLabel();
  m_list->header()->setSortIndicator(m_model->SortColumn(),
                                     m_model->Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  SetStatus({});
}

void CDlgEncrypt::RefreshTotals() {
  uint64_t total = 0;
  // Sums every listed file's full size in 64 bits.
  for (int i = 0; i < m_files.GetFileCount(); ++i) total += m_files.At(unsigned(i))->m_fullSize;
  m_count->setText(QString::number(m_files.GetFileCount()));
  m_totalSize->setText(total == 0 ? QStringLiteral("0") : Q(platform::GroupedNumber(total)));
}

// No files or one file, or everything into one archive, means a file name; two or more separate
// files means a folder.
bool CDlgEncrypt::OutputIsFile() const { return m_files.GetFileCount() < 2 || m_intoSingle; }

void CDlgEncrypt::RefreshOutputLabel() {
  m_outputLabel->setText(OutputIsFile() ? "Output file name:" : "Output folder:");
}

void CDlgEncrypt::SetStatus(const QString& text) {
  m_status->setText(text);
  // repaint paints at once, so the text shows even while the caller keeps the event loop busy; a
  // hidden dialog skips this.
  if (isVisible()) m_status->repaint();
}

void CDlgEncrypt::OnHeaderClicked(int section) {
  // The direction flips on every click, whichever column is clicked: sorted ascending by Name, a
  // click on Size sorts descending by Size.
  const bool ascending = !m_model->Ascending();
  m_model->SortBy(section, ascending);
  m_list->header()->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CDlgEncrypt::AddFiles() {
  // A cancelled file dialog gives an empty list; the list is still rebuilt.
  const QStringList chosen = QFileDialog::getOpenFileNames(this, "Add Files", QString(), "All Files (*)");
  std::vector<std::string> paths;
  for (const QString& path : chosen) paths.push_back(S(path));
  {
    WaitCursor wait;
    SetStatus("Adding files...");
    // Files picked here always pass 0, whatever m_recurse says, unlike Start and AddPaths.
    for (const std::string& path : paths) m_files.AddFile(path, "", 0);
  }
  RebuildList();
}

void CDlgEncrypt::AddFolder() {
  std::string folder;
  // Nothing is added when the user cancels the folder browser.
  if (!platform::Ui().BrowseFolder(nullptr, "Select the directory you want to encrypt.", folder)) return;
  AddPaths({folder});
}

void CDlgEncrypt::RemoveSelected() {
  const QModelIndexList rows = m_list->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  SetStatus("Removing...");
  std::vector<unsigned> records;
  // RecordAt maps a view row to its record in m_files, since the sorted view's order is not the
  // list's.
  for (const QModelIndex& index : rows) records.push_back(m_model->RecordAt(index.row()));
  {
    WaitCursor wait;
    m_files.RemoveFiles(records);
  }
  RebuildList();
}

void CDlgEncrypt::ClearList() {
  m_files.Reset();
  RebuildList();
}

void CDlgEncrypt::ApplyFilter(bool include) {
  const std::string filter = S(m_filter->currentText().toLower());
  // Nothing happens when no filter is chosen or its text is empty; the filter is matched in lower
  // case.
  if (m_filter->currentIndex() < 0 || filter.empty()) return;
  if (include)
    m_files.IncludeFilter(filter);
  else
    m_files.ExcludeFilter(filter);
  RebuildList();
}

void CDlgEncrypt::DefineFilters() {
  CDlgFilters dialog(this);
  if (dialog.exec() == QDialog::Accepted) LoadFilterBox();
}

void CDlgEncrypt::LoadFilterBox() {
  m_filter->clear();
  const ops::Outcome loaded = ops::Attempt([&] {
    for (const std::string& filter : LoadFilters()) m_filter->addItem(Q(filter));
  });
  // A failure to load filters is told; the box keeps whatever was added before it.
  if (!loaded.Ok()) Tell(loaded.Message(), MB_ICONERROR);
  // The drop-down is as wide as its longest entry needs.
  int longest = 0;
  for (int i = 0; i < m_filter->count(); ++i)
    longest = std::max(longest, m_filter->fontMetrics().horizontalAdvance(m_filter->itemText(i)));
  // The drop-down list is at least the widest entry plus 24 pixels.
  m_filter->view()->setMinimumWidth(longest + 24);
}

void CDlgEncrypt::BrowseOutput() {
  std::string chosen;
  if (OutputIsFile()) {
    platform::FileDialogRequest request;
    request.title = "Save As...";
    request.initialPath = S(m_output->currentText());
    request.confirmOverwrite = true;
    // The filters and default extension follow the mode: .qma for one archive, .qmp for separate
    // files.
    if (m_intoSingle) {
      request.filters = {{"Quillmark encrypted archives (*.qma)", "*.qma"}, {"All Files (*.*)", "*"}};
      request.defaultExtension = "qma";
    } else {
      request.filters = {{"Quillmark encrypted files (*.qmp)", "*.qmp"}, {"All Files (*.*)", "*"}};
      request.defaultExtension = "qmp";
    }
    // The current text is the starting point; it is replaced only when SaveAs reports a choice.
    chosen = request.initialPath;
    if (!platform::Ui().SaveAs(nullptr, request, chosen)) return;
  } else {
    chosen = S(m_output->currentText());
    if (!platform::Ui().BrowseFolder(nullptr, "Select output folder", chosen)) return;
    // A chosen folder ends in '/': "/home/u/out" becomes "/home/u/out/".
    if (!chosen.empty() && chosen.back() != '/') chosen += '/';
  }
  InsertOutput(chosen);
}

void CDlgEncrypt::InsertOutput(const std::string& output) {
  const QString text = Q(output);
  // An exact, case-sensitive duplicate is removed first, so the box keeps one copy of each output,
  // newest at the top.
  const int existing = m_output->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (existing >= 0) m_output->removeItem(existing);
  m_output->insertItem(0, text);
  m_output->setCurrentIndex(0);
  m_output->setEditText(text);
}

std::vector<std::string> CDlgEncrypt::OutputList() const {
  std::vector<std::string> list;
  // Every entry in box order, which is what SaveHistory stores.
  for (int i = 0; i < m_output->count(); ++i) list.push_back(S(m_output->itemText(i)));
  return list;
}

// Checks the output and may rewrite it; on false the user has been told why and nothing runs.
bool CDlgEncrypt::CheckOutput(std::string& output) {
  namespace fs = std::filesystem;
  const bool file = OutputIsFile();
  if (file) {
    std::string name = output.substr(platform::NameStartAsWritten(output));
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "report.tar.gz" leaves "report.tar", and a bare ".qmp" leaves
    // nothing and is refused.
    if (dot != std::string::npos) name.erase(dot);
    if (output.empty() || name.empty()) {
      Tell("You should specify the name of the output file.", MB_ICONINFORMATION);
      return false;
    }
    const int kind = m_intoSingle ? qmmisc::kArchiveFile : qmmisc::kEncryptedFile;
    // A name of the wrong kind gets its extension replaced through WithKindExtension before it is
    // used.
    if (qmmisc::GetFileKind(output.c_str()) != kind) output = qmmisc::WithKindExtension(output, kind, qmmisc::ExtensionUse::Replace);
  }
  // The folder must exist only when the output holds a '/'; a bare name passes unchecked. For a
  // file output only its folder part is checked.
  if (output.find('/') != std::string::npos) {
    const std::string folder = file ? platform::FolderPart(output) : output;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      Tell("The path does not exists. Please, specify existing folder.", MB_ICONINFORMATION);
      return false;
    }
  }
  return true;
}

bool CDlgEncrypt::AskKey() {
  // What a session key of the other kind left behind is no key of this dialog.
  if (!m_haveKey) m_key.bytes.Clear();
  // A cancelled prompt returns false and leaves m_haveKey as it was.
  if (!m_heldKey.Ask(this, m_keyMode == kKeyMaterial, m_key)) return false;
  m_haveKey = true;
  return true;
}

void CDlgEncrypt::Preferences() {
  // The mode is read before Preferences runs, so a change of cipher can be detected after.
  const unsigned char before = CQMRegistry().GetMode();
  RunPreferences(this, 0);
  ReadSettings();
  // A proposal the user left as it was follows the new settings (an archive
  // wants a file name where separate files take a folder).
  const std::string proposal = ProposedOutput();
  // The new proposal replaces the text when the default folder is on, or when the text is still
  // the old proposal; anything the user typed is kept otherwise.
  if (CQMRegistry().GetDefFolder() || S(m_output->currentText()) == m_proposed) m_output->setEditText(Q(proposal));
  m_proposed = proposal;
  // A key block fits one cipher only: a new cipher needs a new key.
  if (m_keyMode == kKeyMaterial && CQMRegistry().GetMode() != before) {
    m_haveKey = false;
    m_key.bytes.Clear();
    AskKey();
  }
  RefreshOutputLabel();
}

void CDlgEncrypt::SetRunning(bool running) {
  m_running = running;
  // Each start and end of a run clears a pending break.
  m_break = false;
  m_filesPanel->setEnabled(!running);
  // Close stays enabled during a run, as it is how the run is broken.
  for (QWidget* child : m_encryptPanel->findChildren<QToolButton*>()) child->setEnabled(!running || child == m_close);
  m_list->setEnabled(!running);
  m_output->setEnabled(!running);
  m_browse->setEnabled(!running);
  m_logo->setVisible(!running);
  m_bar->setVisible(running);
  m_fileLine->setVisible(running);
  m_bar->setValue(0);
  m_fileLine->SetFullText({});
  SetStatus(running ? "Encrypting..." : QString());
}

void CDlgEncrypt::Encrypt() {
  if (m_running) return;
  if (m_files.GetFileCount() == 0) {
    // The no-files error is thrown and caught at once, only to get its message text.
    Tell(ops::Attempt([] { ThrowQM(QM_NO_FILES); }).Message(), MB_ICONINFORMATION);
    return;
  }
  std::string output = S(m_output->currentText());
  if (!CheckOutput(output)) return;
  // A key prompt cancelled at opening leaves no key: ask now rather than
  // encrypt with none.
  if (!m_haveKey && !AskKey()) return;
  // The checked output, with any corrected extension, goes to the top of the history before the
  // run; the history is saved only on success.
  InsertOutput(output);

  ops::EncryptRequest request;
  for (int i = 0; i < m_files.GetFileCount(); ++i) {
    const CFileInfo& info = *m_files.At(unsigned(i));
    request.paths.push_back(info.m_fullPath);
    // Paths and roots are paired by index, one root per listed file.
    request.roots.push_back(RootOf(info));
  }
  request.output = output;
  request.key.kind = m_key.kind;
  request.key.bytes.CopyFrom(m_key.bytes);
  request.progress = this;

  SetRunning(true);
  // The operation runs inside this call, reporting through SetRange, Step, ShowLabel and Pump.
  ops::Outcome outcome = m_intoSingle ? ops::EncryptIntoArchive(request) : ops::EncryptFiles(request);
  SetRunning(false);
  if (outcome.Ok()) {
    SaveHistory();
    TellDone(outcome, output);
    done(QDialog::Accepted);
    return;
  }
  // A failure already reported is not told twice; a cancelled run gets an information icon, not an
  // error. Either way the dialog closes rejected.
  if (!outcome.reported) Tell(outcome.Message(), outcome.status == ops::Status::Cancelled ? MB_ICONINFORMATION : MB_ICONERROR);
  done(QDialog::Rejected);
}

void CDlgEncrypt::TellDone(const ops::Outcome& outcome, const std::string& output) {
  // An archive is one output however many files went into it.
  const unsigned encrypted = m_intoSingle ? (outcome.done ? unsigned(m_files.GetFileCount()) : 0) : outcome.done;
  std::string text = encrypted ? "Encrypted " + FileCount(encrypted) + " into " + output + "." : "Nothing was encrypted.";
  // Skipped counts outputs that already existed and were kept.
  if (outcome.skipped == 1) text += "\n1 output that stood already was kept.";
  if (outcome.skipped > 1) {
    // Appended, not added up: GCC 12 at -O3 takes a literal + a temporary
    // string for an overlapping copy and warns.
    text += '\n';
    text += std::to_string(outcome.skipped);
    text += " outputs that stood already were kept.";
  }
  Tell(text, MB_ICONINFORMATION);
}

void CDlgEncrypt::SaveHistory() {
  const ops::Outcome saved = ops::Attempt([&] { SaveOutputHistory(OutputList()); });
  if (!saved.Ok()) Tell(saved.Message(), MB_ICONERROR);
}

// A new range restarts the count and the bar at zero.
void CDlgEncrypt::SetRange(uint64_t total) {
  m_total = total;
  m_done = 0;
  m_bar->setValue(0);
}

void CDlgEncrypt::Step(uint64_t amount) {
  m_done += amount;
  // The bar is set only when its position changes, so steps too small to move it do not touch it.
  const int value = BarPosition(m_done, m_total, kBarSteps);
  if (value != m_bar->value()) m_bar->setValue(value);
}

void CDlgEncrypt::ShowLabel(const std::string& text) {
  // Decoded with the locale's 8-bit encoding, like the names in the confirm dialog, unlike Q.
  m_fileLine->SetFullText(QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
}

bool CDlgEncrypt::Pump() {
  // While m_pump runs, a close can reach reject and set m_break; false tells the operation to
  // stop.
  m_pump();
  return !m_break;
}

// When idle this closes the dialog. During a run it asks once whether to break; a second request
// while a break is pending does nothing.
void CDlgEncrypt::reject() {
  if (!m_running) {
    QDialog::reject();
    return;
  }
  if (m_break) return;
  const int answer = platform::Ui().MessageBox(nullptr, "Break operation?", "Cancel", MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES) m_break = true;
}

void CDlgEncrypt::closeEvent(QCloseEvent* event) {
  // During a run the window is not closed: the close becomes reject's question, and the window
  // stays until the run ends.
  if (m_running) {
    event->ignore();
    reject();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace qm::ui
