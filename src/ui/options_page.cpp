/*
 * Builds the tabbed preferences dialog out of OptionsPageTab pages and runs their life cycle. Each
 * page reads its settings lazily, on the first show or activation, and only pages that were shown
 * are later validated, prepared and written. Switching tabs checks the page being left; on a
 * refusal the sheet snaps back to it and focuses the refused field, and m_reverting keeps the tab
 * change that snap-back causes from being checked again. OK stores every shown page and then
 * updates the desktop menus, and Help opens the current page's help page through the UI port.
 */
#include "ui/options_page.h"

#include <iterator>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/desktop_menus.h"
#include "frame/qm_exception.h"
#include "platform/ui_port.h"
#include "ui/options_pages.h"
#include "ui/product_icon.h"

namespace qm::ui {

OptionsPageTab::OptionsPageTab(const char* caption, const char* helpPage)
    : m_caption(caption), m_helpPage(helpPage) {
  setWindowTitle(QString::fromUtf8(caption));
}

void OptionsPageTab::Activate() {
  // m_shown makes Load run at most once per page, so later showings keep whatever the user has
  // typed.
  if (m_shown) return;
  m_shown = true;
  Load();
}

void OptionsPageTab::showEvent(QShowEvent* event) {
  // Whatever brings a page into view, it never shows controls it has not read.
  Activate();
  QWidget::showEvent(event);
}

void OptionsPageTab::FocusRefused() {
  if (m_refused) m_refused->setFocus(Qt::OtherFocusReason);
}

bool OptionsPageTab::Refuse(QWidget* field, const std::string& text, const char* caption, unsigned flags) {
  // The field is remembered so that FocusRefused can return to it after the sheet switches back to
  // this page.
  m_refused = field;
  platform::Ui().MessageBox(nullptr, text, caption, flags);
  FocusRefused();
  return false;
}

namespace {

// Page numbers as callers name them, and the tab order of the full sheet.
enum PageNumber : unsigned {
  kEncryption = unsigned(PreferencesPage::Encryption),
  // The numbers run on from PreferencesPage::Encryption in this order, and the range check on page
  // lists relies on kEncryption and kInterface being the two ends.
  kGeneral,
  kAlgorithms,
  kQuickEncrypt,
  kSession,
  kPaths,
  kInterface,
};
// The tab order differs from the numbering, with Algorithms first; TabOfPage turns a page number
// into its index here.
constexpr unsigned kTabOrder[] = {kAlgorithms, kEncryption, kGeneral, kPaths, kQuickEncrypt, kSession, kInterface};

OptionsPageTab* MakePage(unsigned number) {
  switch (number) {
    case kEncryption: return new DialogMethods;
    case kGeneral: return new DialogAdvanced;
    case kAlgorithms: return new CDlgAlgorithms;
    case kQuickEncrypt: return new CDlgQuickEncrypt;
    case kSession: return new CDlgSession;
    case kPaths: return new CDlgPaths;
    case kInterface: return new CPrefDlgInterface;
    default: return nullptr;
  }
}

constexpr char kWrongPageText[] = "OptionsPage(): Wrong value of property page.";

}  // namespace

int TabOfPage(PreferencesPage page) {
  for (unsigned tab = 0; tab < std::size(kTabOrder); ++tab)
    if (kTabOrder[tab] == unsigned(page)) return int(tab);
  // With Algorithms first, Encryption maps to tab 1; a number that is not listed falls back to tab
  // 0.
  return 0;
}

OptionsPage::OptionsPage(const char* caption, QWidget* parent, unsigned startPage) : QDialog(parent) {
  Build(caption);
  for (unsigned number : kTabOrder) AddPage(MakePage(number), number);
  // startPage is a tab index, not a page number, and an out-of-range value leaves the first tab
  // selected.
  if (startPage < unsigned(m_tabs->count())) m_tabs->setCurrentIndex(int(startPage));
  // AddPage blocked the tab signals, so the opening page is activated here explicitly.
  TabChanged(m_tabs->currentIndex());
}

// The page-count argument is ignored, and the caption is always "Preferences".
OptionsPage::OptionsPage(unsigned, QWidget* parent, unsigned startPage)
    : OptionsPage("Preferences", parent, startPage) {}

OptionsPage::OptionsPage(const char* caption, const std::vector<unsigned>& pageNumbers,
                         const std::vector<QWidget*>& extraPages, QWidget* parent)
    : QDialog(parent) {
  // Checked before anything is built, so a refused list leaves nothing behind.
  for (unsigned number : pageNumbers)
    if (number < kEncryption || number > kInterface) throw new CQMException(0, kWrongPageText, nullptr);
  Build(caption);
  for (unsigned number : pageNumbers) AddPage(MakePage(number), number);
  // Extra tabs never enter m_pages, so they are never loaded, validated or written; null entries
  // are skipped.
  for (QWidget* extra : extraPages)
    if (extra) m_tabs->addTab(extra, extra->windowTitle());
  TabChanged(m_tabs->currentIndex());
}

OptionsPage::~OptionsPage() = default;

void OptionsPage::Build(const char* caption) {
  setWindowTitle(QString::fromUtf8(caption ? caption : ""));
  setWindowIcon(ProductIcon());
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  setObjectName(QStringLiteral("optionsPage"));
  m_tabs = new QTabWidget;
  m_tabs->setObjectName(QStringLiteral("pages"));
  m_tabs->setUsesScrollButtons(false);  // every tab in sight
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
  m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
  m_help = m_buttons->button(QDialogButtonBox::Help);
  m_help->setObjectName(QStringLiteral("helpButton"));
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_buttons, &QDialogButtonBox::helpRequested, this, &OptionsPage::Help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addWidget(m_buttons);
  connect(m_tabs, &QTabWidget::currentChanged, this, &OptionsPage::TabChanged);
}

void OptionsPage::AddPage(OptionsPageTab* page, unsigned number) {
  // Without the blocker, adding the first tab would emit currentChanged and activate that page
  // while the sheet is still half built.
  const QSignalBlocker quiet(m_tabs);  // the first page is activated once the sheet is built
  m_tabs->addTab(page, QString::fromUtf8(page->Caption()));
  m_pages.emplace_back(number, page);
}

OptionsPageTab* OptionsPage::Page(unsigned number) const {
  for (const auto& [n, page] : m_pages)
    if (n == number) return page;
  return nullptr;
}

OptionsPageTab* OptionsPage::Current() const { return qobject_cast<OptionsPageTab*>(m_tabs->currentWidget()); }

void OptionsPage::TabChanged(int index) {
  // This is the currentChanged fired by SelectAndFocus's own switch back, and it must not check
  // again.
  if (m_reverting) return;
  // The tab widget shows the new page before telling of it, so the page is
  // read first: it is on screen behind a refusal of the page being left.
  if (auto* arriving = qobject_cast<OptionsPageTab*>(m_tabs->widget(index))) arriving->Activate();
  // Leaving a page checks it; a refusal brings the user back to its field.
  if (auto* leaving = m_active >= 0 ? qobject_cast<OptionsPageTab*>(m_tabs->widget(m_active)) : nullptr;
      leaving && index != m_active && leaving->Shown() && !leaving->Validate()) {
    SelectAndFocus(leaving);
    return;
  }
  // m_active starts at -1, so the first call only activates a page and checks none.
  m_active = index;
  OptionsPageTab* page = Current();
  if (page) page->Activate();
  // Help is enabled only when the page names a help page, so extra tabs disable it.
  m_help->setEnabled(page && page->HelpPage());
}

void OptionsPage::SelectAndFocus(OptionsPageTab* page) {
  m_reverting = true;
  m_tabs->setCurrentWidget(page);
  m_reverting = false;
  // TabChanged returned early during the switch, so m_active and Help have to be set here instead.
  m_active = m_tabs->currentIndex();
  m_help->setEnabled(page->HelpPage() != nullptr);
  page->FocusRefused();
}

void OptionsPage::Help() {
  if (OptionsPageTab* page = Current(); page && page->HelpPage()) platform::Ui().ShowHelp(page->HelpPage());
}

bool OptionsPage::Store() {
  std::vector<OptionsPageTab*> shown;
  // The current page is checked first, so its refusal appears without a tab switch; the other
  // shown pages follow in the order they were added.
  if (OptionsPageTab* current = Current(); current && current->Shown()) shown.push_back(current);
  for (const auto& [number, page] : m_pages)
    if (page->Shown() && page != Current()) shown.push_back(page);
  // Every shown page passes Validate before any Prepare runs, and a failure at either stage writes
  // nothing at all.
  for (bool preparing : {false, true}) {
    for (OptionsPageTab* page : shown) {
      if (preparing ? page->Prepare() : page->Validate()) continue;
      SelectAndFocus(page);
      return false;
    }
  }
  for (const auto& [number, page] : m_pages)
    if (page->Shown()) page->Write();
  return true;
}

void OptionsPage::accept() {
  // A refusal keeps the dialog open on the refused page with its field focused.
  if (!Store()) return;
  // The menus' switches live on these pages; the file managers read the
  // menus from files, which follow the settings here.
  config::UpdateDesktopMenus();
  QDialog::accept();
}

}  // namespace qm::ui
