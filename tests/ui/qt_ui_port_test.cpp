/*
 * Tests the Qt implementation of the UI port against real Qt widgets: message boxes, owner
 * windows, file dialogs, help pages and the confirm-replace dialog. Each test arms
 * qmtest::WhenModalShows with a handler that inspects the modal widget when it appears and then
 * answers it, so the blocking call under test can return. The owner set through QtPort is state
 * that lasts beyond one call, so the tests that set it clear it again before they end. Text built
 * from file names is checked to arrive with control bytes escaped and shown as plain text.
 */
#include "ui/qt_ui_port.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "operations/archive_ops.h"
#include "qmprocs/qmprocs.h"
#include "ui/confirm_replace.h"
#include "ui/help_pages.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;

class QtUiTest : public qmtest::WindowTest {};

// One message-box case: the flags passed in, the button the handler presses, the ID MessageBox
// must return, and the button the box must offer as default.
struct BoxCase {
  unsigned flags;
  QMessageBox::StandardButton press;  // NoButton: the box is closed with Escape
  int expected;
  QMessageBox::StandardButton defaultButton;
};

TEST_F(QtUiTest, MessageBoxesMapButtonsIconsAndDefaults) {
  // Without a default-button bit the first button is the default (Ok, Yes); 0x100 and 0x200 move
  // it, as the expected default column shows. Escape on an OK/Cancel box gives IDCANCEL, and on a
  // Yes/No box gives IDNO.
  const BoxCase cases[] = {
      {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, IDOK, QMessageBox::Ok},
      {MB_OKCANCEL | MB_ICONERROR, QMessageBox::NoButton, IDCANCEL, QMessageBox::Ok},
      {MB_YESNOCANCEL | MB_ICONQUESTION | 0x200, QMessageBox::No, IDNO, QMessageBox::Cancel},
      {MB_YESNO | MB_ICONWARNING | 0x100, QMessageBox::Yes, IDYES, QMessageBox::No},
      {MB_YESNO | MB_ICONWARNING, QMessageBox::NoButton, IDNO, QMessageBox::Yes},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.flags);
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
    // The handler records what the box shows before answering it, since MessageBox only returns
    // once the box is closed.
    qmtest::WhenModalShows([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      text = box->text();
      caption = box->windowTitle();
      icon = box->icon();
      shownDefault = box->standardButton(box->defaultButton());
      if (c.press == QMessageBox::NoButton)
        box->reject();
      else
        box->button(c.press)->click();
    });
    EXPECT_EQ(qm::ui::QtPort().MessageBox(nullptr, "Overwrite?\nreally", "Quillmark", c.flags), c.expected);
    EXPECT_EQ(text, "Overwrite?\nreally");
    EXPECT_EQ(caption, "Quillmark");
    EXPECT_EQ(shownDefault, c.defaultButton);
    // Indexed by the icon bits shifted right by 4: with the Win32 values, MB_ICONWARNING (0x30)
    // gives index 3, Warning, and no icon bits give index 0, NoIcon.
    const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Critical, QMessageBox::Question,
                                       QMessageBox::Warning, QMessageBox::Information};
    EXPECT_EQ(icon, icons[(c.flags & MB_ICONMASK) >> 4]);
  }
}

// The owner's window becomes the transient parent of the top-level windows
// shown while it is set: message boxes and the command's own windows.
TEST_F(QtUiTest, WindowsShownWhileAnOwnerIsSetAreTransientForIt) {
  QWidget host;
  host.show();
  QWindow* owner = host.windowHandle();
  ASSERT_NE(owner, nullptr);
  qm::ui::QtPort().SetOwnerWindow(owner);
  QWindow* boxParent = nullptr;
  qmtest::WhenModalShows([&](QWidget* modal) {
    // A box without a native window yet gives nullptr here, which fails the check below.
    boxParent = modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr;
    qobject_cast<QMessageBox*>(modal)->reject();
  });
  qm::ui::QtPort().MessageBox(nullptr, "Owned?", "Quillmark", MB_OK);
  EXPECT_EQ(boxParent, owner);
  // An ordinary widget, not shown through the port, still gets the owner as transient parent while
  // it is set.
  QWidget owned;
  owned.show();
  EXPECT_EQ(owned.windowHandle()->transientParent(), owner);

  // Clearing the owner stops the parenting for windows shown afterwards, as the unowned widget
  // proves.
  qm::ui::QtPort().SetOwnerWindow(nullptr);
  QWidget unowned;
  unowned.show();
  EXPECT_EQ(unowned.windowHandle()->transientParent(), nullptr);
}

// Offscreen (as on Wayland) another program's window cannot be named: its
// id gives no owner and the windows open as before.
TEST_F(QtUiTest, AnotherProgramsWindowIsNoOwnerOffscreen) {
  // Every call slot is null; only the last field is set.
  const QMWindowCalls calls{nullptr, nullptr, nullptr, nullptr, nullptr, 0x4200007};
  HWND foreign = QMWindowFromCalls(&calls);
  qm::ui::QtPort().SetOwner(foreign);
  // The handle gives no QWindow offscreen, so no owner is kept.
  EXPECT_EQ(qm::ui::QtPort().OwnerWindow(), nullptr);
  QWidget shown;
  shown.show();
  EXPECT_EQ(shown.windowHandle()->transientParent(), nullptr);
  // The owner is cleared before the handle is released, so the port is not left holding it.
  qm::ui::QtPort().SetOwner(nullptr);
  QMWindowRelease(foreign);
}

TEST_F(QtUiTest, AQuestionFromAnotherThreadIsShownOnTheGuiThreadAndWaitsForItsAnswer) {
  // Zero means no answer yet; MessageBox returns one of the nonzero IDs.
  std::atomic<int> answer{0};
  std::atomic<bool> shownOnGuiThread{false};
  qmtest::WhenModalShows([&](QWidget* modal) {
    shownOnGuiThread = modal->thread() == QApplication::instance()->thread();
    // While the box is up the worker is still blocked in MessageBox, so answer is still zero.
    EXPECT_EQ(answer.load(), 0) << "the asking thread waits";
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
  });
  // The worker asks from outside the GUI thread; the main thread keeps processing events below so
  // the port can show the box there.
  std::thread worker([&] { answer = qm::ui::QtPort().MessageBox(nullptr, "Go on?", "Quillmark", MB_YESNO); });
  while (answer.load() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The loop has already seen the answer, so join returns at once.
  worker.join();
  EXPECT_EQ(answer.load(), IDYES);
  EXPECT_TRUE(shownOnGuiThread);
}

TEST_F(QtUiTest, SaveAsShowsTheRequestsTitleFiltersAndExtension) {
  qm::platform::FileDialogRequest request;
  request.title = "Save As";
  // Each filter pairs a description with its pattern; "*.*" is expected to reach Qt as "*".
  request.filters = {{"Quillmark key files (*.qmk)", "*.qmk"}, {"All files (*.*)", "*.*"}};
  request.defaultExtension = "qmk";
  request.confirmOverwrite = true;
  // The path has no extension, so the dialog's default suffix has to add one.
  std::string path = m_dir.File("mykey");
  QFileDialog* seen = nullptr;
  QStringList filters;
  QString suffix, title, selectedFilter;
  qmtest::WhenModalShows([&](QWidget* modal) {
    seen = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(seen, nullptr);
    filters = seen->nameFilters();
    suffix = seen->defaultSuffix();
    title = seen->windowTitle();
    selectedFilter = seen->selectedNameFilter();
    // accept is invoked as a slot by name through the meta-object.
    QMetaObject::invokeMethod(seen, "accept");
  });
  ASSERT_TRUE(qm::ui::QtPort().SaveAs(nullptr, request, path));
  EXPECT_EQ(title, "Save As");
  EXPECT_EQ(filters, (QStringList{"Quillmark key files (*.qmk)", "All files (*)"}));
  EXPECT_EQ(selectedFilter, "Quillmark key files (*.qmk)");
  EXPECT_EQ(suffix, "qmk");
  EXPECT_EQ(path, m_dir.File("mykey.qmk")) << "the default extension is added";

  // Rejecting the open dialog must make OpenFile return false and leave the path argument
  // untouched.
  qmtest::WhenModalShows([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  std::string kept = "unchanged";
  EXPECT_FALSE(qm::ui::QtPort().OpenFile(nullptr, request, kept));
  EXPECT_EQ(kept, "unchanged");
}

// Every page the code names, and every page the windows of the product name,
// is there to be shown.
TEST_F(QtUiTest, EveryHelpPageReferencedExists) {
  // The source root lies two levels above the test data folder.
  const fs::path root = fs::path(QM_TEST_DATA_DIR).parent_path().parent_path();
  // Seeded with pages the product's windows name; the scan below adds each quoted name ending in
  // .htm found in the sources.
  std::set<std::string> pages = {"/qmhelp/prefenc.htm", "/qmhelp/prefgen.htm", "/qmhelp/prefalg.htm",
                                 "/qmhelp/qedest.htm",  "/qmhelp/skdef.htm",  "common/keyusing.htm",
                                 "/qmhelp/comm/commgennewpair.htm"};
  // Captures the text between double quotes when it has no quote or whitespace and ends in .htm.
  const std::regex quoted("\"([^\"\\s]+\\.htm)\"");
  for (const char* folder : {"src", "apps"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it)
        pages.insert((*it)[1]);
    }
  }
  for (const std::string& page : pages) {
    const std::string file = qm::ui::HelpPageFile(page);
    EXPECT_FALSE(file.empty()) << page;
    // relative_path drops a leading slash, so "/qmhelp/x.htm" and "common/keyusing.htm" both land
    // under data/help.
    EXPECT_TRUE(fs::exists(root / "data/help" / fs::path(page).relative_path())) << page;
  }
  // A name that climbs out with ".." gets no file, and neither does an unknown page.
  EXPECT_EQ(qm::ui::HelpPageFile("/qmhelp/../../../etc/passwd"), "");
  EXPECT_EQ(qm::ui::HelpPageFile("/qmhelp/nosuch.htm"), "");
}

// The desktop's opener gets the page's file; stands in for the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every URL handed to Open, in order.
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls << url; }
};

TEST_F(QtUiTest, HelpOpensTheInstalledPageInTheBrowser) {
  UrlCatcher catcher;
  // Qt calls the slot named "Open" for each file URL, so no browser starts.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  qm::ui::QtPort().ShowHelp("/qmhelp/prefgen.htm");
  // The handler is removed right after the call so it does not outlive the catcher.
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 1);
  const QString file = catcher.urls.front().toLocalFile();
  EXPECT_TRUE(file.endsWith("/qmhelp/prefgen.htm")) << file.toStdString();
  EXPECT_TRUE(fs::is_regular_file(file.toStdString()));
}

// Milliseconds times 10000 give 100-nanosecond ticks; the constant moves the count from the Unix
// epoch to the FILETIME epoch, then the 64-bit value is split into low and high halves.
FILETIME TimeOf(const QDateTime& when) {
  const uint64_t ticks = uint64_t(when.toMSecsSinceEpoch()) * 10000 + 116444736000000000ULL;
  return FILETIME{uint32_t(ticks), uint32_t(ticks >> 32)};
}

TEST_F(QtUiTest, ConfirmReplaceDescribesBothFiles) {
  const QDateTime old(QDate(2024, 3, 9), QTime(14, 5, 7));
  const QDateTime recent(QDate(2025, 11, 30), QTime(8, 0, 0));
  const qm::platform::FileFacts existing{"report.pdf", 1'000'000, TimeOf(old)};
  // 5,368,709,120 bytes does not fit in 32 bits.
  const qm::platform::FileFacts incoming{m_dir.Write("report.pdf", "x"), 5'368'709'120ULL, TimeOf(recent)};
  qm::ui::ConfirmReplaceDialog dialog(nullptr, "report.pdf", existing, incoming);
  auto text = [&](const char* name) { return dialog.findChild<QLabel*>(name)->text().toStdString(); };
  EXPECT_EQ(dialog.windowTitle(), "Confirm File Replace");
  EXPECT_EQ(text("containsText"), "Archive already contains a file named");
  EXPECT_EQ(text("fileName"), "report.pdf");
  EXPECT_EQ(text("replaceText"), "Would you like to replace the existing file");
  EXPECT_EQ(text("withText"), "With this one?");
  EXPECT_EQ(text("existingSize"), "1,000,000 bytes");
  EXPECT_EQ(text("incomingSize"), "5,368,709,120 bytes") << "sizes past 4 GiB keep every digit";
  // The expected date and time use the system locale's short formats, so the check holds under any
  // locale.
  const QLocale locale = QLocale::system();
  EXPECT_EQ(text("existingModified"),
            ("modified on " + locale.toString(old.date(), QLocale::ShortFormat) + " " +
             locale.toString(old.time(), QLocale::ShortFormat)).toStdString());
  // Both files show an icon, whether or not the file exists on disk.
  EXPECT_FALSE(dialog.findChild<QLabel*>("existingIcon")->pixmap().isNull());
  EXPECT_FALSE(dialog.findChild<QLabel*>("incomingIcon")->pixmap().isNull());

  // Enter keeps the archived file.
  EXPECT_TRUE(dialog.findChild<QPushButton*>("noButton")->isDefault());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("yesButton")->isDefault());
  // A zero-delay timer fires once exec's loop runs, clicking No inside the modal session.
  QTimer::singleShot(0, dialog.findChild<QPushButton*>("noButton"), &QPushButton::click);
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  // The same dialog is run a second time; Yes accepts it.
  QTimer::singleShot(0, dialog.findChild<QPushButton*>("yesButton"), &QPushButton::click);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// Names in a message come from outside: no control byte reaches the box,
// and markup in them stays text.
TEST_F(QtUiTest, MessageBoxesShowControlBytesAsEscapesAndMarkupAsText) {
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  qmtest::WhenModalShows([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  // The message holds an ESC and a BEL byte inside markup.
  qm::ui::QtPort().MessageBox(nullptr, "Remove <b>a\x1b]0;x\x07</b> from the archive?\nreally", "Quillmark", MB_OK);
  // Each control byte becomes a \x escape of two hex digits, while the tags stay as typed.
  EXPECT_EQ(text, "Remove <b>a\\x1b]0;x\\x07</b> from the archive?\nreally");
  EXPECT_EQ(format, Qt::PlainText);

  const qm::platform::FileFacts facts{"e\x1b[2J.txt", 1, TimeOf(QDateTime::currentDateTime())};
  // The name passed to the dialog gets the same escaping and plain-text format as message boxes.
  qm::ui::ConfirmReplaceDialog dialog(nullptr, "<i>e\x1b[2J.txt", facts, facts);
  auto* fileName = dialog.findChild<QLabel*>("fileName");
  EXPECT_EQ(fileName->text(), "<i>e\\x1b[2J.txt");
  EXPECT_EQ(fileName->textFormat(), Qt::PlainText);
}

// Adding a file an archive already holds, with "FILE EXISTS" set to ask,
// shows the dialog; its No keeps the archived file.
TEST_F(QtUiTest, AddingToAnArchiveAsksThroughTheConfirmReplaceDialog) {
  // Routes questions raised during this scope to the Qt port, so the add below shows the real
  // dialog.
  qm::platform::ScopedUi qt(qm::ui::QtPort());
  CQMRegistry().WriteBYTE(encreg::szBFileExists, 2, nullptr);
  const std::string doc = m_dir.Write("in/doc.txt", "old contents");
  const std::string archive = m_dir.File("a.qma");
  std::vector<std::string> files{doc};
  // The first add archives doc.txt; the test takes 1 as success on both calls.
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, "pw", 0, nullptr, 3, nullptr, 0), 1);
  const std::string before = qmtest::ReadFile(archive);
  // A different, longer content makes the second add meet an existing file.
  m_dir.Write("in/doc.txt", "new contents, longer");

  std::string name, size;
  qmtest::WhenModalShows([&](QWidget* modal) {
    ASSERT_EQ(modal->objectName(), "confirmReplaceDialog");
    name = modal->findChild<QLabel*>("fileName")->text().toStdString();
    size = modal->findChild<QLabel*>("incomingSize")->text().toStdString();
    modal->findChild<QPushButton*>("noButton")->click();
  });
  ASSERT_EQ(AFTA(archive.c_str(), m_dir.File("in").c_str(), &files, "pw", 0, nullptr, 3, nullptr, 0), 1);
  EXPECT_EQ(name, "doc.txt");
  // "new contents, longer" is 20 bytes, the size of the file being added.
  EXPECT_EQ(size, "20 bytes");
  EXPECT_EQ(qmtest::ReadFile(archive), before) << "No keeps the archived file";
}

}  // namespace

#include "qt_ui_port_test.moc"
