/*
 * Puts the library's questions on Qt. Each QtUi method wraps its dialog in OnGuiThread, so a call
 * from a worker thread blocks until the GUI thread has shown the dialog and the user has answered
 * it. Message box flags are split into an icon, a button set and a default button, and the clicked
 * button is mapped back to the flags' result codes. File dialogs take their filters, start path
 * and overwrite rule from a request and write the chosen path back. One process-wide event filter
 * makes top-level windows transient for the owner set through SetOwner or SetOwnerWindow.
 */
#include "ui/qt_ui_port.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include "platform/printable_text.h"
#include "platform/qmmisc.h"
#include "ui/confirm_replace.h"
#include "ui/help_pages.h"
#include "ui/key_questions.h"
#include "ui/preferences.h"

namespace qm::ui {
namespace {

// The default-button bits of a message box's flags.
constexpr unsigned kDefaultMask = 0xF00;
constexpr unsigned kDefaultSecond = 0x100;
constexpr unsigned kDefaultThird = 0x200;

// Runs `question` on the GUI thread and hands back its answer; from another
// thread the caller blocks until the user has answered.
template <typename Question>
auto OnGuiThread(Question question) -> decltype(question()) {
  // With no application, or when already on its thread, the question runs directly; a blocking
  // queued call from the GUI thread to itself would deadlock.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return question();
  // The lambda captures `answer` by reference, which holds because this thread waits until the GUI
  // thread has run it.
  decltype(question()) answer{};
  QMetaObject::invokeMethod(app, [&] { answer = question(); }, Qt::BlockingQueuedConnection);
  return answer;
}

// Both conversions use the local 8-bit encoding, because file names and messages arrive here as
// bytes.
QString Q(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }
std::string S(const QString& text) { return text.toLocal8Bit().toStdString(); }

QMessageBox::Icon IconOf(unsigned flags) {
  // Icon bits that are unknown or absent give a box without an icon.
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

struct Buttons {
  std::vector<std::pair<QMessageBox::StandardButton, int>> order;  // button, its result
  int escape;                                                      // what closing the box answers
};

// escape is what a box closed without one of its buttons answers: Cancel where the box has one, No
// for a yes/no box, and OK for the single-OK box, which unknown type bits also get.
Buttons ButtonsOf(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}, IDCANCEL};
    case MB_YESNOCANCEL:
      return {{{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}},
              IDCANCEL};
    case MB_YESNO: return {{{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}, IDNO};
    default: return {{{QMessageBox::Ok, IDOK}}, IDOK};
  }
}

int ShowBox(const std::string& text, const std::string& caption, unsigned flags) {
  // Messages name files and entries from outside: their control bytes show
  // as escapes, and markup in a name stays text rather than rich text.
  QMessageBox box(IconOf(flags), Q(platform::EscapedLines(caption)), Q(platform::EscapedLines(text)),
                  QMessageBox::NoButton, QuestionOwner());
  box.setObjectName("messageBox");
  box.setTextFormat(Qt::PlainText);
  const Buttons buttons = ButtonsOf(flags);
  std::vector<QPushButton*> made;
  // Buttons are added in order, so index i of `made` matches index i of `order`.
  for (const auto& [button, result] : buttons.order) made.push_back(box.addButton(button));
  size_t defaultIndex = 0;
  // For example, a yes/no box with the second-default bits makes No the default, while
  // third-default on a two-button box gives index 2, past the end, so no default is set here.
  if ((flags & kDefaultMask) == kDefaultSecond) defaultIndex = 1;
  if ((flags & kDefaultMask) == kDefaultThird) defaultIndex = 2;
  if (defaultIndex < made.size()) box.setDefaultButton(made[defaultIndex]);
  box.exec();
  // The clicked button is found by its index and answers its result; when none of the made buttons
  // was clicked, the escape answer is returned.
  for (size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return buttons.order[i].second;
  return buttons.escape;
}

// Qt reads the patterns of a filter from its parentheses. "*.*" on this
// system would leave out every name without a dot, so it lists all files.
QStringList NameFilters(const platform::FileDialogRequest& request) {
  QStringList filters;
  for (const platform::FileFilter& filter : request.filters) {
    // Each filter becomes "description (pattern)", and the description's own text from its first
    // parenthesis on is dropped so that the pattern appears once: "All files (*.*)" with "*.*"
    // becomes "All files (*)".
    const QString pattern = filter.pattern == "*.*" ? QStringLiteral("*") : Q(filter.pattern);
    QString description = Q(filter.description);
    const qsizetype open = description.indexOf('(');
    if (open >= 0) description = description.left(open).trimmed();
    filters << QStringLiteral("%1 (%2)").arg(description, pattern);
  }
  return filters;
}

bool RunFileDialog(const platform::FileDialogRequest& request, std::string& path, bool save) {
  QFileDialog dialog(QuestionOwner(), Q(request.title));
  dialog.setObjectName(save ? "saveAsDialog" : "openFileDialog");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save dialog always accepts a new name; an open dialog requires an existing file only when
  // the request says so.
  dialog.setFileMode(save || !request.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  const QStringList filters = NameFilters(request);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // A selected filter index outside the list is ignored.
    if (request.selectedFilter >= 0 && request.selectedFilter < filters.size())
      dialog.selectNameFilter(filters[request.selectedFilter]);
  }
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Q(request.defaultExtension));
  // The caller's current path wins over the request's initial path: a folder opens as it is, and a
  // file opens its folder with its name already selected.
  const QString start = Q(path.empty() ? request.initialPath : path);
  const QFileInfo startInfo(start);
  if (startInfo.isDir()) {
    dialog.setDirectory(start);
  } else if (!start.isEmpty()) {
    dialog.setDirectory(startInfo.absolutePath());
    dialog.selectFile(startInfo.fileName());
  }
  // On cancel, or with nothing chosen, `path` keeps its value.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = S(dialog.selectedFiles().front());
  return true;
}

// Makes each top-level window shown while a host's window owns the
// command transient for it, before it is mapped, so the desktop keeps it
// above the host and moves it along. A window that already has a transient
// parent (a dialog over one of ours) keeps it: the chain ends at the owner.
class OwnerFilter final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only Show events matter, and only while an owner is set; returning false always lets the
    // event go on to the window.
    if (event->type() != QEvent::Show || !m_owner) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only parentless top-level windows are handled; popups and tooltips below are also left
    // alone.
    if (!widget || !widget->isWindow() || widget->parentWidget()) return false;
    if (widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip) return false;
    QWindow* handle = widget->windowHandle();
    // A window that already has a transient parent keeps it, and the owner is never made transient
    // for itself.
    if (handle && !handle->transientParent() && handle != m_owner) handle->setTransientParent(m_owner);
    return false;
  }

  void SetOwner(QWindow* owner, bool foreign) {
    // The previous owner is deleted only when it was made from another program's id; a window of
    // this process belongs to its creator.
    if (m_foreign) delete m_owner.data();
    m_owner = owner;
    // A null owner is never marked foreign, so a cleared owner leaves nothing to delete later.
    m_foreign = foreign && owner;
    // The filter is installed once, on the first non-null owner while an application exists; after
    // that a null owner only makes eventFilter return early.
    if (owner && !m_installed && QCoreApplication::instance()) {
      QCoreApplication::instance()->installEventFilter(this);
      m_installed = true;
    }
  }
  QWindow* Owner() const { return m_owner.data(); }

 private:
  // QPointer turns null if the owner window is destroyed elsewhere, so the filter then stops
  // setting parents instead of using a freed window.
  QPointer<QWindow> m_owner;
  bool m_foreign = false;  // made here from another program's id, so deleted here
  bool m_installed = false;
};

OwnerFilter& Owners() {
  // Made on first use and shared by SetOwner, SetOwnerWindow and OwnerWindow.
  static OwnerFilter* filter = new OwnerFilter;
  return *filter;
}

}  // namespace

QWidget* QuestionOwner() {
  // A modal dialog comes first, so a question asked from inside one is stacked above it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

int QtUi::MessageBox(HWND, const std::string& text, const std::string& caption, unsigned flags) {
  return OnGuiThread([&] { return ShowBox(text, caption, flags); });
}

bool QtUi::SaveAs(HWND, const platform::FileDialogRequest& request, std::string& path) {
  return OnGuiThread([&] { return RunFileDialog(request, path, true); });
}

bool QtUi::OpenFile(HWND, const platform::FileDialogRequest& request, std::string& path) {
  return OnGuiThread([&] { return RunFileDialog(request, path, false); });
}

bool QtUi::BrowseFolder(HWND, const std::string& title, std::string& folder) {
  return OnGuiThread([&] {
    const QString chosen = QFileDialog::getExistingDirectory(QuestionOwner(), Q(title), Q(folder));
    if (chosen.isEmpty()) return false;
    folder = S(chosen);
    return true;
  });
}

bool QtUi::AskPassphrase(const std::string& prompt, bool confirm, platform::Secret& passphrase) {
  return OnGuiThread([&] { return AskPassphraseDialog(QuestionOwner(), prompt, confirm, passphrase); });
}

void QtUi::ShowHelp(const std::string& page) {
  // The lambda returns 0 because OnGuiThread declares a variable of the question's result type,
  // and that type cannot be void.
  OnGuiThread([&] {
    const std::string file = HelpPageFile(page);
    // An empty file name means the page is not installed; both this failure and a failed open are
    // told in a warning box, not returned.
    if (file.empty()) {
      ShowBox("The help page " + page + " is not installed.", qmmisc::szAppName, MB_ICONWARNING);
      return 0;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file))))
      ShowBox("No program to show the help page " + file + " was found.", qmmisc::szAppName,
              MB_ICONWARNING);
    return 0;
  });
}

bool QtUi::ConfirmReplace(const std::string& name, const platform::FileFacts& existing,
                          const platform::FileFacts& incoming) {
  return OnGuiThread([&] {
    ConfirmReplaceDialog dialog(QuestionOwner(), name, existing, incoming);
    return dialog.exec() == QDialog::Accepted;
  });
}

bool QtUi::ShowPreferences(HWND, int startPage) {
  return OnGuiThread([&] { return RunPreferences(QuestionOwner(), startPage); });
}

void QtUi::SetOwner(HWND owner) {
  OnGuiThread([&] {
    const uintptr_t id = owner ? owner->NativeId() : 0;
    QWindow* foreign = nullptr;
    // A foreign window is made only on the xcb platform; elsewhere, or with id 0, foreign stays
    // null, so the owner is cleared and a previous foreign one deleted.
    if (id != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) foreign = QWindow::fromWinId(WId(id));
    Owners().SetOwner(foreign, true);
    return 0;
  });
}

void QtUi::SetOwnerWindow(QWindow* owner) {
  OnGuiThread([&] {
    // Passed as not foreign, so the filter never deletes this window.
    Owners().SetOwner(owner, false);
    return 0;
  });
}

QWindow* QtUi::OwnerWindow() const { return Owners().Owner(); }

QtUi& QtPort() {
  // A function-local static: one port for the process, made on the first call.
  static QtUi port;
  return port;
}

void InstallQtUi() { platform::SetUi(&QtPort()); }

}  // namespace qm::ui

// The windows' port for hosts that reach the library through its exports.
extern "C" __attribute__((visibility("default"))) void qmui_InstallUi() { qm::ui::InstallQtUi(); }
