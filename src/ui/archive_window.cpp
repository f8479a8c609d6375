/*
 * Shows an archive's entries in a dialog and runs archive operations on them. ArchiveEntryModel
 * keeps the entries with cached shown names and times, plus a row-to-entry order that sorting
 * rebuilds; ArchiveWindow owns one model and a table view over it. RunArchiveWindow calls Unlock
 * first, which learns what the archive needs, asks for the key and lists the archive; later
 * actions build each request through FillKey from the kept key. Actions run through Run under a
 * progress window, which reports failures and lists the archive again after changes. A
 * bad-checksum listing marks the archive damaged and offers recovery instead.
 */
#include "ui/archive_window.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "frame/qm_exception.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "platform/qmmisc.h"
#include "platform/rz_exception.h"
#include "platform/ui_port.h"
#include "ui/key_questions.h"
#include "ui/product_icon.h"
#include "ui/progress_window.h"

namespace qm::ui {

namespace {

// 1234567 shows as "1 234 567", as the Encrypt dialog's list shows sizes.
QString Grouped(uint64_t value) {
  // Inserting from the right keeps the positions still to visit valid. For "1234567" the loop puts
  // a space at 4, then at 1; for 100 it adds none, since at starts at 0.
  QString digits = QString::number(value);
  for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(' '));
  return digits;
}

// Whole seconds, as the list shows and sorts the times.
int64_t Seconds(const FILETIME& time) {
  // Only the seconds are kept and the nanoseconds are dropped, so two times within the same second
  // sort as equal.
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  platform::UnixFromFileTime(time, &seconds, &nanoseconds);
  return seconds;
}

QPushButton* Button(const char* name, const QString& text) {
  auto* button = new QPushButton(text);
  button->setObjectName(QLatin1String(name));
  // With auto-default off, a focused button does not become the dialog's default for Enter.
  button->setAutoDefault(false);
  return button;
}

// A folder only the user can enter, in the session's runtime folder when
// there is one: the opened copy stays there for the program that shows it.
std::string PrivateCopyPath(const std::string& entry) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = std::string(runtime && *runtime ? runtime : "/tmp") + "/qm-open-XXXXXX";
  // mkdtemp fills in the XXXXXX and makes the folder with owner-only access. On failure the empty
  // path tells the caller to give up.
  if (!::mkdtemp(folder.data())) return {};
  // Only the last part of the stored name is kept: "docs\\a.txt" gives "a.txt". A name ending in
  // '\\', or one that is "." or "..", becomes "entry", so the copy stays inside the new folder.
  const size_t slash = entry.rfind('\\');
  const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
  return platform::JoinPath(folder, name.empty() || name == "." || name == ".." ? "entry" : name);
}

void Warn(const std::string& text) { platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | MB_ICONWARNING); }

// Stored names use '\\' between folders; the desktop shows '/'.
std::string ShownEntryName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace

// ---- the model ----

void ArchiveEntryModel::Reset(std::vector<ops::ArchiveEntryFacts> entries) {
  // The name and time caches stay index-aligned with m_entries. Arrange rebuilds the row order
  // inside the reset, so views never see a stale order.
  beginResetModel();
  m_entries = std::move(entries);
  m_names.clear();
  m_times.clear();
  m_names.reserve(m_entries.size());
  m_times.reserve(m_entries.size());
  m_totalSize = 0;
  for (const ops::ArchiveEntryFacts& entry : m_entries) {
    // The sum of unpacked sizes, shown in the summary line.
    m_totalSize += entry.size;
    // A name comes from whoever made the archive: its control bytes show
    // as escapes.
    m_names.push_back(QString::fromStdString(platform::EscapedName(ShownEntryName(entry.name))));
    m_times.push_back(Seconds(entry.lastWrite));
  }
  Arrange();
  endResetModel();
}

int ArchiveEntryModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : int(m_entries.size());
}

int ArchiveEntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ArchiveEntryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= m_entries.size()) return {};
  // Rows are view positions. m_order maps each one to its entry, and that entry index also picks
  // the cached name and time.
  const size_t at = m_order[size_t(index.row())];
  const ops::ArchiveEntryFacts& entry = m_entries[at];
  if (role == Qt::TextAlignmentRole && (index.column() == Size || index.column() == Packed))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case Name:
      return m_names[at];
    case Size:
      return Grouped(entry.size);
    case Packed:
      return Grouped(entry.packed);
    case Date:
      // Shown in the current locale's short format, from the cached seconds.
      return QLocale().toString(QDateTime::fromSecsSinceEpoch(m_times[at]), QLocale::ShortFormat);
  }
  return {};
}

void ArchiveEntryModel::sort(int column, Qt::SortOrder order) {
  // An out-of-range column is ignored, which leaves the sort as it was.
  if (column < 0 || column >= ColumnCount) return;
  m_sortColumn = column;
  m_sortOrder = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes (the selection, the current row) follow their entries.
  const QModelIndexList before = persistentIndexList();
  std::vector<size_t> entries;
  entries.reserve(size_t(before.size()));
  // Before the order changes, record the entry that each persistent index points at.
  for (const QModelIndex& index : before) entries.push_back(m_order[size_t(index.row())]);
  Arrange();
  std::vector<int> rowOf(m_order.size());
  // rowOf inverts the new order. With the old order [2,0,1], an index on row 0 stands for entry 2;
  // if the new order is [0,1,2], rowOf[2] is 2 and the index moves to row 2, keeping its column.
  for (size_t row = 0; row < m_order.size(); ++row) rowOf[m_order[row]] = int(row);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i)
    after.push_back(index(rowOf[entries[size_t(i)]], before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ArchiveEntryModel::Arrange() {
  // Starting from the listing's order lets the stable sort keep that order among equal keys.
  m_order.resize(m_entries.size());
  for (size_t i = 0; i < m_order.size(); ++i) m_order[i] = i;
  const auto less = [this](size_t a, size_t b) {
    const ops::ArchiveEntryFacts& x = m_entries[a];
    const ops::ArchiveEntryFacts& y = m_entries[b];
    switch (m_sortColumn) {
      case Size: return x.size < y.size;
      case Packed: return x.packed < y.packed;
      case Date: return m_times[a] < m_times[b];
      // Name, and any other column, sorts by the shown escaped name, ignoring case.
      default: return QString::compare(m_names[a], m_names[b], Qt::CaseInsensitive) < 0;
    }
  };
  // Descending keeps equal entries in the listing's order too, as a stable
  // sort by the reversed comparison does.
  if (m_sortOrder == Qt::AscendingOrder)
    std::stable_sort(m_order.begin(), m_order.end(), less);
  else
    std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) { return less(b, a); });
}

QVariant ArchiveEntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Indexed by section; a section outside 0 to ColumnCount - 1 gets no title.
  static const char* const kTitles[] = {"Name", "Size", "Packed", "Date"};
  return section >= 0 && section < ColumnCount ? tr(kTitles[section]) : QVariant();
}

// ---- the window ----

ArchiveWindow::ArchiveWindow(const std::string& archive, QWidget* parent) : QDialog(parent), m_archive(archive) {
  setObjectName(QStringLiteral("ArchiveWindow"));
  setWindowTitle(QStringLiteral("%1 - Quillmark")
                     .arg(QString::fromStdString(platform::EscapedName(platform::FileNamePart(archive)))));
  setWindowIcon(ProductIcon());
  setWindowFlag(Qt::WindowMaximizeButtonHint);

  m_view = new QTableView;
  m_view->setObjectName(QStringLiteral("entries"));
  m_view->setModel(&m_model);
  m_view->setSortingEnabled(true);
  // This calls the model's sort at once, so Arrange has a name-ascending order before anything is
  // listed.
  m_view->sortByColumn(ArchiveEntryModel::Name, Qt::AscendingOrder);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows are picked whole, so Tab has no cell to move to: it goes on to the
  // buttons, the only way a keyboard reaches them.
  m_view->setTabKeyNavigation(false);
  m_view->setShowGrid(false);
  m_view->setWordWrap(false);
  m_view->verticalHeader()->hide();
  // Row height is the font height plus 8 pixels, the same for every row.
  m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
  m_view->horizontalHeader()->setSectionResizeMode(ArchiveEntryModel::Name, QHeaderView::Stretch);
  m_view->horizontalHeader()->setSectionResizeMode(ArchiveEntryModel::Size, QHeaderView::ResizeToContents);
  m_view->horizontalHeader()->setSectionResizeMode(ArchiveEntryModel::Packed, QHeaderView::ResizeToContents);
  m_view->horizontalHeader()->setSectionResizeMode(ArchiveEntryModel::Date, QHeaderView::ResizeToContents);
  m_summary = new QLabel;
  m_summary->setObjectName(QStringLiteral("summary"));

  m_extractAll = Button("extractAllButton", tr("Extract All..."));
  m_extractSelected = Button("extractButton", tr("Extract..."));
  m_add = Button("addButton", tr("Add Files..."));
  m_addFolder = Button("addFolderButton", tr("Add Folder..."));
  m_remove = Button("removeButton", tr("Remove"));
  m_replace = Button("replaceButton", tr("Replace..."));
  m_open = Button("openButton", tr("Open"));
  m_recover = Button("recoverButton", tr("Recover intact entries..."));
  m_recover->setToolTip(tr("Extract every entry that is still whole; the archive is only read"));
  // Offered only once a reading found the archive damaged.
  m_recover->setVisible(false);
  auto* close = Button("closeButton", tr("Close"));
  connect(m_extractAll, &QPushButton::clicked, this, &ArchiveWindow::ExtractAll);
  connect(m_extractSelected, &QPushButton::clicked, this, &ArchiveWindow::ExtractSelected);
  connect(m_add, &QPushButton::clicked, this, &ArchiveWindow::AddFiles);
  connect(m_addFolder, &QPushButton::clicked, this, &ArchiveWindow::AddFolder);
  connect(m_remove, &QPushButton::clicked, this, &ArchiveWindow::RemoveSelected);
  connect(m_replace, &QPushButton::clicked, this, &ArchiveWindow::ReplaceSelected);
  connect(m_open, &QPushButton::clicked, this, &ArchiveWindow::OpenSelected);
  connect(m_recover, &QPushButton::clicked, this, &ArchiveWindow::RecoverIntact);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_view, &QTableView::doubleClicked, this, &ArchiveWindow::OpenSelected);
  // The buttons follow the selection; UpdateButtons decides what each one needs.
  connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ArchiveWindow::UpdateButtons);
  // Delete acts only while the table or its children have focus, so it cannot fire from elsewhere
  // in the dialog.
  auto* remove = new QShortcut(QKeySequence::Delete, m_view, this, &ArchiveWindow::RemoveSelected);
  remove->setContext(Qt::WidgetWithChildrenShortcut);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* button : {m_extractAll, m_extractSelected, m_add, m_addFolder, m_remove, m_replace, m_open})
    buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(m_recover);
  buttons->addWidget(close);
  auto* top = new QHBoxLayout;
  top->addWidget(m_view, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(m_summary);
  resize(640, 380);
  // Sets the buttons and summary for the empty list shown until Unlock fills it.
  UpdateButtons();
}

void ArchiveWindow::UseKey(const ops::KeyMaterial& key) {
  // Every later request takes its key from m_key through FillKey.
  m_key.kind = key.kind;
  m_key.bytes.CopyFrom(key.bytes);
}

void ArchiveWindow::FillKey(ops::ArchiveRequest& request) const {
  // Once a private-key archive has been opened into a private copy, every request goes to the copy
  // instead of the archive.
  request.archive = m_copy ? m_copy->Path() : m_archive;
  request.key.kind = m_key.kind;
  request.key.bytes.CopyFrom(m_key.bytes);
}

bool ArchiveWindow::UnlockPKArchive(const ops::FileFacts& facts) {
  const std::string shown = platform::EscapedName(m_archive);
  // Without the private key held, no password can help, so the need is described and unlocking
  // stops.
  if (!facts.privateKeyHeld) {
    Warn(ops::DescribeNeed(facts, shown));
    return false;
  }
  for (;;) {
    ops::PKArchiveOpenRequest request;
    request.archive = m_archive;
    // The request is rebuilt on each pass, so every try asks for a password afresh.
    request.askPassword = PKArchiveDialogs(this).askPassword;
    ops::PKArchiveOpenOutcome outcome = ops::OpenPKArchive(request);
    if (outcome.Ok()) {
      m_copy = std::move(outcome.copy);
      m_copy->CopyKeyTo(m_key);
      // Changes would go to the private copy and be lost with it.
      for (const char* name : {"addButton", "removeButton", "replaceButton"})
        findChild<QPushButton*>(QLatin1String(name))->setVisible(false);
      return Refresh();
    }
    if (outcome.status == ops::Status::Cancelled) return false;
    if (outcome.status == ops::Status::Refused) {
      Warn(ops::DescribeNeed(facts, shown));
      return false;
    }
    Tell(outcome);
    // A wrong password is asked for again; anything else ends here.
    if (outcome.Message().find("Password might be incorrect") == std::string::npos) return false;
  }
}

bool ArchiveWindow::Unlock() {
  const ops::FileFacts facts = ops::ExamineFile(m_archive);
  // Private-key archives take their own path; everything else is listed with a passphrase or a key
  // file.
  if (facts.need == ops::FileNeed::PrivateKey) return UnlockPKArchive(facts);
  if (ops::NothingOpens(facts)) {
    Warn(ops::DescribeNeed(facts, platform::EscapedName(m_archive)));
    return false;
  }
  const bool keyBased = facts.need == ops::FileNeed::KeyFile;
  for (;;) {
    ops::KeyMaterial key;
    // Cancelling the key question ends the unlock with false, and RunArchiveWindow then returns 1
    // without showing the window.
    if (!AskDecryptionKey(this, keyBased, m_archive, key)) return false;
    UseKey(key);
    ops::ArchiveRequest request;
    FillKey(request);
    std::vector<ops::ArchiveEntryFacts> entries;
    const ops::ArchiveOutcome outcome = ops::ListArchive(request, entries);
    // The damage is noted before the outcome is judged, so m_damaged and the Recover button match
    // this listing.
    NoteDamage(outcome);
    if (outcome.Ok()) {
      m_model.Reset(std::move(entries));
      UpdateButtons();
      return true;
    }
    Tell(outcome);
    // A damaged archive still opens: what is intact can be recovered.
    if (m_damaged) {
      m_model.Reset({});
      UpdateButtons();
      return true;
    }
    // A wrong passphrase or key is asked for again; anything else ends here.
    if (outcome.code != QM_INVALID_PASSWORD && outcome.code != QM_INVALID_KEY) return false;
  }
}

bool ArchiveWindow::Refresh() {
  ops::ArchiveRequest request;
  FillKey(request);
  std::vector<ops::ArchiveEntryFacts> entries;
  const ops::ArchiveOutcome outcome = ops::ListArchive(request, entries);
  NoteDamage(outcome);
  // A failed listing empties the list rather than keeping stale rows; the failure is shown and
  // false is returned.
  if (!outcome.Ok()) {
    entries.clear();
    Tell(outcome);
  }
  m_model.Reset(std::move(entries));
  UpdateButtons();
  return outcome.Ok();
}

std::vector<std::string> ArchiveWindow::SelectedNames() const {
  std::vector<std::string> names;
  QModelIndexList rows = m_view->selectionModel()->selectedRows(ArchiveEntryModel::Name);
  // Sorting by row makes the names follow the list's shown order, whatever order the rows were
  // picked in.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows) names.push_back(m_model.Entry(row.row()).name);
  return names;
}

void ArchiveWindow::UpdateButtons() {
  // Counts whole selected rows; while there is no selection model the count is 0.
  const int selected = m_view->selectionModel() ? int(m_view->selectionModel()->selectedRows().size()) : 0;
  m_extractSelected->setEnabled(selected > 0);
  m_remove->setEnabled(selected > 0);
  // Replace and Open each work on one entry, so they need exactly one row.
  m_replace->setEnabled(selected == 1);
  m_open->setEnabled(selected == 1);
  // A damaged archive lists nothing and takes nothing: extracting all of it
  // or adding to it fails at the damage, and recovery is the way left.
  for (QPushButton* button : {m_extractAll, m_add, m_addFolder}) button->setEnabled(!m_damaged);
  if (m_damaged) {
    m_summary->setText(tr("The archive is damaged; its intact entries can be recovered."));
    return;
  }
  // %n picks the singular or plural form for the row count; the byte total is the model's sum.
  m_summary->setText(tr("%n file(s), %1 bytes", nullptr, m_model.rowCount()).arg(Grouped(m_model.TotalSize())));
}

void ArchiveWindow::NoteDamage(const ops::Outcome& outcome) {
  // Every outcome passed here sets the flag afresh, so a later clean listing hides Recover again.
  m_damaged = outcome.code == QM_BAD_CHECKSUM;
  m_recover->setVisible(m_damaged);
}

void ArchiveWindow::Tell(const ops::Outcome& outcome) {
  // Nothing is shown for a success, for an outcome that was already reported, or for a cancel.
  if (outcome.Ok() || outcome.reported || outcome.status == ops::Status::Cancelled) return;
  std::string text = outcome.Message();
  if (text.empty()) text = "Unknown error.";
  platform::Ui().MessageBox(nullptr, text, qmmisc::szAppName, MB_OK | MB_ICONWARNING);
}

bool ArchiveWindow::Run(const char* action, bool changes,
                        const std::function<ops::ArchiveOutcome(progress::Sink*)>& work) {
  ops::ArchiveOutcome outcome;
  {
    // The progress window lives only in this block, so it is gone before any message box or new
    // listing below.
    ProgressWindow progress(this, QString::fromUtf8(action));
    progress.Run([&] { outcome = work(&progress); });
  }
  Tell(outcome);
  // Only actions that change the archive list it again; extracting and opening leave the list as
  // it is.
  if (changes) {
    // An archive whose last entry went is deleted: nothing is left to show.
    if (outcome.code == QM_ARCHIVE_EMPTY) {
      m_model.Reset({});
      UpdateButtons();
      accept();
    } else {
      Refresh();
    }
  }
  return outcome.Ok();
}

bool ArchiveWindow::ChooseFolder(std::string& folder) {
  // The chooser starts in the archive's own folder; a cancel returns false and nothing runs.
  folder = platform::FolderPart(m_archive);
  return platform::Ui().BrowseFolder(nullptr, "Extract to", folder);
}

void ArchiveWindow::ExtractAll() {
  std::string folder;
  if (!ChooseFolder(folder)) return;
  Run("Extracting...", false, [&](progress::Sink* sink) {
    ops::ExtractRequest request;
    FillKey(request);
    request.progress = sink;
    request.all = true;
    request.destination = folder;
    request.removeIncomplete = true;
    return ops::ExtractFromArchive(request);
  });
}

void ArchiveWindow::ExtractSelected() {
  const std::vector<std::string> names = SelectedNames();
  std::string folder;
  // With no selection nothing happens; the folder is asked for only once there are names.
  if (names.empty() || !ChooseFolder(folder)) return;
  Run("Extracting...", false, [&](progress::Sink* sink) {
    ops::ExtractRequest request;
    FillKey(request);
    request.progress = sink;
    request.names = names;
    request.destination = folder;
    request.removeIncomplete = true;
    return ops::ExtractFromArchive(request);
  });
}

void ArchiveWindow::AddFiles() {
  platform::FileDialogRequest ask;
  ask.title = "Add to archive";
  ask.initialPath = platform::FolderPart(m_archive);
  ask.mustExist = true;
  std::string path;
  // One file is picked at a time, and Add lists the archive again through Run afterwards.
  if (!platform::Ui().OpenFile(nullptr, ask, path)) return;
  Add(path);
}

void ArchiveWindow::AddFolder() {
  std::string folder = platform::FolderPart(m_archive);
  if (!platform::Ui().BrowseFolder(nullptr, "Add folder to archive", folder)) return;
  Add(folder);
}

void ArchiveWindow::Add(const std::string& path) {
  Run("Encrypting...", true, [&](progress::Sink* sink) {
    ops::AddToArchiveRequest request;
    FillKey(request);
    request.progress = sink;
    request.files = {path};
    // The window adds as the export does: a file added here is never wiped.
    request.wipeOriginals = false;
    return ops::AddToArchive(request);
  });
}

void ArchiveWindow::RemoveSelected() {
  const std::vector<std::string> names = SelectedNames();
  if (names.empty()) return;
  // A single entry is named in the question, shown with '/' and escapes; more entries are only
  // counted.
  const std::string question = names.size() == 1
                                   ? "Remove " + platform::EscapedName(ShownEntryName(names[0])) + " from the archive?"
                                   : "Remove " + std::to_string(names.size()) + " files from the archive?";
  // The entries go for good: Enter keeps them.
  if (platform::Ui().MessageBox(nullptr, question, qmmisc::szAppName, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
      IDYES)
    return;
  Run("Removing...", true, [&](progress::Sink* sink) {
    ops::RemoveRequest request;
    FillKey(request);
    request.progress = sink;
    request.names = names;
    return ops::RemoveFromArchive(request);
  });
}

void ArchiveWindow::ReplaceSelected() {
  const std::vector<std::string> names = SelectedNames();
  // The Delete shortcut and a double-click can reach actions whatever the button states, so the
  // single-row rule is checked again here.
  if (names.size() != 1) return;
  platform::FileDialogRequest ask;
  ask.title = "Replace " + platform::EscapedName(ShownEntryName(names[0]));
  ask.initialPath = platform::FolderPart(m_archive);
  ask.mustExist = true;
  std::string path;
  if (!platform::Ui().OpenFile(nullptr, ask, path)) return;
  Run("Encrypting...", true, [&](progress::Sink* sink) {
    ops::ReplaceEntryRequest request;
    FillKey(request);
    request.progress = sink;
    request.name = names[0];
    request.source = path;
    return ops::ReplaceArchiveEntry(request);
  });
}

void ArchiveWindow::OpenSelected() {
  const std::vector<std::string> names = SelectedNames();
  if (names.size() != 1) return;
  // The private folder is made before any decrypting, so failing to make it stops before any work.
  const std::string copy = PrivateCopyPath(names[0]);
  if (copy.empty()) {
    platform::Ui().MessageBox(nullptr, "Cannot create a private folder for the opened copy.", qmmisc::szAppName,
                              MB_OK | MB_ICONWARNING);
    return;
  }
  // changes is false: opening decrypts a copy and leaves the archive and the list as they are.
  Run("Decrypting...", false, [&](progress::Sink* sink) {
    ops::OpenEntryRequest request;
    FillKey(request);
    request.progress = sink;
    request.name = names[0];
    request.tempPath = copy;
    return ops::OpenArchiveEntry(request);
  });
}

namespace {

// What a recovery got out, as the command line says it: the count of each,
// then every loss by its entry's name or its bytes.
std::string RecoveryText(const ops::SalvageReport& report) {
  // At most 20 losses are listed; with 25 the text ends with "... and 5 more".
  constexpr size_t kShownLosses = 20;
  std::string text = std::to_string(report.recovered.size()) + " recovered, " + std::to_string(report.lost.size()) +
                     " lost";
  for (size_t i = 0; i < report.lost.size() && i < kShownLosses; ++i) {
    const ops::LostStretch& lost = report.lost[i];
    const std::string bytes =
        "bytes " + std::to_string(lost.start) + "-" + std::to_string(lost.end > lost.start ? lost.end - 1 : lost.start);
    // A loss with no known entry name is given by its bytes alone.
    text += "\n" + (lost.name.empty() ? bytes : platform::EscapedName(ShownEntryName(lost.name)) + " (" + bytes + ")");
  }
  if (report.lost.size() > kShownLosses)
    text += "\n... and " + std::to_string(report.lost.size() - kShownLosses) + " more";
  return text;
}

}  // namespace

void ArchiveWindow::RecoverIntact() {
  // The chooser starts in the archive's folder; cancelling it recovers nothing.
  std::string folder = platform::FolderPart(m_archive);
  if (!platform::Ui().BrowseFolder(nullptr, "Recover intact entries to", folder)) return;
  ops::SalvageReport report;
  ops::ArchiveOutcome outcome;
  {
    ProgressWindow progress(this, tr("Recovering..."));
    progress.Run([&] {
      ops::SalvageRequest request;
      FillKey(request);
      request.progress = &progress;
      request.destination = folder;
      outcome = ops::SalvageArchive(request, report);
    });
  }
  // Damage is what a recovery reports; anything else ended it.
  if (!outcome.Ok() && outcome.code != QM_BAD_CHECKSUM) {
    Tell(outcome);
    return;
  }
  // The information icon is used when nothing was lost and the warning icon otherwise. The list is
  // not read again here.
  platform::Ui().MessageBox(nullptr, RecoveryText(report), qmmisc::szAppName,
                            MB_OK | (report.lost.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
}

int RunArchiveWindow(const std::string& archive) {
  ArchiveWindow window(archive);
  // A failed or cancelled unlock returns 1 without showing the window. Otherwise the dialog runs
  // modally, and 0 is returned however it closes.
  if (!window.Unlock()) return 1;
  window.exec();
  return 0;
}

}  // namespace qm::ui
