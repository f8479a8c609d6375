/*
 * Serves the library's user questions on a text console. A message box becomes one line on stderr,
 * built by MessageLine, with registered paths rewritten by WithShownPaths and escaped by
 * PrintableLines. When the box offers choices and both stdin and stderr are terminals, the user
 * types the answer; otherwise SafeAnswer decides. File and folder dialogs become path prompts that
 * repeat until the answer fits. Passphrases are read through TerminalSecret with optional
 * confirmation and a fixed number of attempts. Notices are escaped and handed to the standard
 * streams.
 */
#include "console/console_ui.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/qmmisc.h"
#include "platform/system_error.h"
#include "console/terminal_secret.h"

namespace qm::console {

using namespace qm::platform;

namespace {

// Each attempt that is too long or does not match uses up one of these three.
constexpr int kPassphraseAttempts = 3;

struct Choice {
  const char* word;
  int answer;
};

// Maps a box type to its typed words, and the first letter of each word also answers. Any other
// type, such as a plain OK box, gets an empty list, which means nothing to ask.
std::vector<Choice> ChoicesOf(unsigned type) {
  switch (type) {
    case MB_OKCANCEL: return {{"ok", IDOK}, {"cancel", IDCANCEL}};
    case MB_YESNO: return {{"yes", IDYES}, {"no", IDNO}};
    case MB_YESNOCANCEL: return {{"yes", IDYES}, {"no", IDNO}, {"cancel", IDCANCEL}};
    default: return {};
  }
}

std::string Lower(std::string text) {
  // Each char goes through unsigned char because std::tolower is undefined for negative values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Default extensions come as "*.qma", ".qma" or "qma"; a name without an
// extension of its own gets it.
std::string WithExtension(const std::string& path, const std::string& extension) {
  // Leading '*' and '.' are stripped: "*.qma" becomes "qma". An extension made only of those
  // characters leaves bare empty, and the path is returned unchanged.
  const std::string bare = extension.substr(std::min(extension.find_first_not_of("*."), extension.size()));
  // For example, "notes" becomes "notes.qma", while "notes.txt" already has an extension and is
  // kept as given.
  if (bare.empty() || FileNamePart(path).find('.') != std::string::npos) return path;
  return path + "." + bare;
}

// The user's names for private stand-ins, in the order they were given.
struct ShownPath {
  std::string path;
  std::string shown;
  bool below;
};
// Entries are only ever appended and are applied in this order to every later message.
std::vector<ShownPath> g_shownPaths;

}  // namespace

std::string MessageLine(const std::string& text, const std::string& caption, unsigned flags) {
  std::string line = "qm: ";
  // A caption that only names the product ("Quillmark", "Quillmark Wipe")
  // says nothing on qm's own terminal; any other says what asks.
  if (!caption.empty() && caption.rfind(qmmisc::szAppName, 0) != 0) line += caption + ": ";
  // A severity word is added only to boxes that ask nothing.
  if (ChoicesOf(flags & MB_TYPEMASK).empty()) {
    const unsigned icon = flags & MB_ICONMASK;
    if (icon == MB_ICONERROR) line += "error: ";
    if (icon == MB_ICONWARNING) line += "warning: ";
  }
  return line + text;
}

void ShowPathAs(const std::string& path, const std::string& shown, bool below) {
  // A folder entry gets a trailing "/" so it matches only paths below it, not the folder name
  // itself.
  g_shownPaths.push_back({below ? path + "/" : path, shown, below});
}

std::string WithShownPaths(std::string text) {
  const auto lineEnd = [&text](size_t from) { return std::min(text.find('\n', from), text.size()); };
  for (const ShownPath& stand : g_shownPaths) {
    const std::string kept = "The incomplete output was kept as " + stand.path;
    // A line reporting kept output at a registered path is replaced whole, so the path never
    // appears in it.
    for (size_t at; (at = text.find(kept)) != std::string::npos;)
      text.replace(at, lineEnd(at) - at, "The incomplete output was removed.");
    // The search resumes after the inserted text, so a shown text that contains the path cannot
    // loop forever. A folder entry replaces the rest of the line too.
    for (size_t at = 0; (at = text.find(stand.path, at)) != std::string::npos; at += stand.shown.size())
      text.replace(at, (stand.below ? lineEnd(at) : at + stand.path.size()) - at, stand.shown);
  }
  return text;
}

std::string SystemCause(int code, int systemError) {
  // Codes outside 1 to 9 never get a cause, and neither do errors not listed below.
  if (code < 1 || code > 9) return "";
  switch (systemError) {
    case EACCES: case EPERM: case EROFS: case ENOSPC: case EDQUOT: case EIO: case EFBIG:
    case ENAMETOOLONG: case EISDIR: case ENOTDIR: case ELOOP: case ETXTBSY: case EMFILE: case ENFILE:
    case qm::platform::kErrorEndedEarly:
      return ": " + ErrorText(systemError);
    // A regular file refuses an open this way only for another holder's
    // share mode, the lock another program keeps while it works on it.
    case EBUSY:
      return ": it is in use by another program";
    default:
      return "";
  }
}

std::string WithCause(const std::string& text, const std::string& cause) {
  std::string result = text;
  // The cause goes at the end of the first line, or at the end of the text when it has no line
  // feed. For example, "Cannot open x\nDetails" becomes "Cannot open x: <cause>\nDetails".
  return result.insert(std::min(result.find('\n'), result.size()), cause);
}

void ConsoleNotices::Output(std::string_view text) {
  // PrintableLines keeps line feeds but escapes every other control byte and invalid UTF-8.
  qm::platform::StandardStreams().Output(PrintableLines(std::string(text)));
}

void ConsoleNotices::Flush() { qm::platform::StandardStreams().Flush(); }

void ConsoleNotices::Warning(std::string_view text) {
  qm::platform::StandardStreams().Warning(PrintableLines(std::string(text)));
}

int ConsoleUi::ReportFileFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags,
                                 int code, int systemError) {
  return MessageBox(owner, WithCause(text, SystemCause(code, systemError)), caption, flags);
}

int ConsoleUi::ReportFailure(HWND owner, const std::string& text, const std::string& caption, unsigned flags,
                             const std::string& cause) {
  if (cause.empty()) return MessageBox(owner, text, caption, flags);
  // The cause ends the library's last sentence: "... cannot be started: why."
  const std::string sentence = !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
  return MessageBox(owner, sentence + ": " + cause + ".", caption, flags);
}

// Asking needs interactive mode plus a terminal on both stdin, where the answer is read, and
// stderr, where the question is shown.
bool ConsoleUi::CanAsk() const { return m_interactive && ::isatty(0) == 1 && ::isatty(2) == 1; }

int ConsoleUi::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                          unsigned flags) {
  // The message is always printed, and std::endl flushes it before any prompt.
  std::cerr << PrintableLines(WithShownPaths(MessageLine(text, caption, flags))) << std::endl;
  if (ChoicesOf(flags & MB_TYPEMASK).empty() || !CanAsk()) return SafeAnswer(flags);
  return AskChoice(flags);
}

int ConsoleUi::AskChoice(unsigned flags) const {
  const std::vector<Choice> choices = ChoicesOf(flags & MB_TYPEMASK);
  std::string prompt;
  for (const Choice& choice : choices)
    prompt += std::string(prompt.empty() ? "" : "/") + "[" + choice.word[0] + "]" + (choice.word + 1);
  for (;;) {
    std::cerr << prompt << "? " << std::flush;
    std::string line;
    // End of input falls back to the safe answer. Any other unknown reply asks again.
    if (!std::getline(std::cin, line)) return SafeAnswer(flags);
    line = Lower(line);
    line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
    // Blanks at both ends are trimmed, and a trailing '\r' from CRLF input is dropped as well.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    for (const Choice& choice : choices)
      if (!line.empty() && (line == choice.word || line == std::string(1, choice.word[0])))
        return choice.answer;
  }
}

bool ConsoleUi::AskPath(const std::string& title, const std::string& initial,
                        std::string& answer) const {
  if (!CanAsk()) return false;
  std::cerr << PrintableText(title.empty() ? "Path" : title);
  if (!initial.empty()) std::cerr << " [" << PrintableText(initial) << "]";
  std::cerr << ": " << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  // An empty line takes the initial value. The answer is false only when both are empty.
  answer = line.empty() ? initial : line;
  return !answer.empty();
}

bool ConsoleUi::SaveAs(HWND owner, const FileDialogRequest& request, std::string& path) {
  const std::string initial = path.empty() ? request.initialPath : path;
  std::string chosen;
  // Ends with false, leaving path untouched, once AskPath fails. A refused overwrite asks for a
  // new name.
  while (AskPath(request.title, initial, chosen)) {
    // The extension is added before the existence check, so the check sees the name that will be
    // used.
    chosen = WithExtension(chosen, request.defaultExtension);
    if (request.confirmOverwrite && PathExists(chosen)) {
      std::cerr << PrintableText(chosen) << " already exists.\nDo you want to replace it?\n";
      if (AskChoice(MB_YESNO) != IDYES) continue;
    }
    path = chosen;
    return true;
  }
  return false;
}

bool ConsoleUi::OpenFile(HWND owner, const FileDialogRequest& request, std::string& path) {
  const std::string initial = path.empty() ? request.initialPath : path;
  std::string chosen;
  while (AskPath(request.title, initial, chosen)) {
    // A missing file is reported and the prompt repeats, but only when the request demands an
    // existing file.
    if (request.mustExist && !FileExists(chosen)) {
      std::cerr << "File not found: " << PrintableText(chosen) << '\n';
      continue;
    }
    path = chosen;
    return true;
  }
  return false;
}

bool ConsoleUi::BrowseFolder(HWND owner, const std::string& title, std::string& folder) {
  std::string chosen;
  // The current folder value doubles as the default answer.
  while (AskPath(title, folder, chosen)) {
    if (FolderExists(chosen)) {
      folder = chosen;
      return true;
    }
    std::cerr << "Folder not found: " << PrintableText(chosen) << '\n';
  }
  return false;
}

bool ConsoleUi::AskPassphrase(const std::string& prompt, bool confirm, Secret& passphrase) {
  // Outside interactive mode, no terminal prompt is ever attempted.
  if (!m_interactive) return false;
  TerminalSecret terminal;
  if (!terminal.IsOpen()) return false;
  for (int attempt = 0; attempt < kPassphraseAttempts; ++attempt) {
    Secret first, second;
    const TerminalSecret::Result result = terminal.Read(prompt, first);
    // A closed terminal stops at once, without using up the remaining attempts.
    if (result == TerminalSecret::Result::Closed) return false;
    if (result == TerminalSecret::Result::TooLong) {
      terminal.Say("The passphrase is too long.\n");
      continue;
    }
    if (confirm) {
      const TerminalSecret::Result again = terminal.Read("Repeat the passphrase: ", second);
      if (again == TerminalSecret::Result::Closed) return false;
      if (again == TerminalSecret::Result::TooLong || !(first == second)) {
        terminal.Say("The passphrases do not match.\n");
        continue;
      }
    }
    // The passphrase is copied out only after it was read in full and, when asked for, repeated
    // exactly.
    passphrase.CopyFrom(first);
    return true;
  }
  return false;
}

void ConsoleUi::ShowHelp(const std::string& page) {
  // Only the page name is printed.
  std::cerr << "Help page: " << PrintableText(page) << std::endl;
}

}  // namespace qm::console
