// The file managers' menus: which appear, what they list, that every action
// hands `quillmark` the selected names as separate, untouched arguments
// (run as each file manager runs it, with a recording stand-in on PATH),
// and that the user's own Thunar actions survive byte for byte.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "config/desktop_menus.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using qmtest::ReadFile;
using Args = std::vector<std::string>;

namespace {

// Names of the Nautilus script folders for the main menu and the quick-destination menu.
constexpr char kMain[] = "Quillmark";
constexpr char kQuick[] = "Quickly encrypt to...";

// Fixture that points XDG_DATA_HOME into the profile's home. XDG_CONFIG_DIRS and XDG_DATA_DIRS are
// pointed at the empty m_system folder. TearDown restores them in reverse order.
class DesktopMenus : public qmtest::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // An unset variable is saved as an empty string, so TearDown sets it to empty rather than
    // unsetting it.
    m_oldDataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (m_home.Path() / ".local/share").c_str(), 1);
    // No system actions unless a test gives some.
    m_oldConfigDirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    setenv("XDG_CONFIG_DIRS", m_system.Str().c_str(), 1);
    // Nor the package's Dolphin menu.
    m_oldDataDirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    setenv("XDG_DATA_DIRS", m_system.Str().c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_DATA_DIRS", m_oldDataDirs.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", m_oldConfigDirs.c_str(), 1);
    setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
    ProfileTest::TearDown();
  }

  // Writes the two byte settings. main governs the Quillmark menu and quick the quick-destination
  // menu, as the expectations of the first test show. An ASSERT failure inside this helper returns
  // only from the helper.
  void Show(int main, int quick) {
    CQMRegistry settings;
    ASSERT_TRUE(settings.WriteBYTE(encreg::szBShowQMMenu, main, nullptr));
    ASSERT_TRUE(settings.WriteBYTE(encreg::szBShowQEMenu, quick, nullptr));
  }
  // Writes values named "Quick Item 1" up to "Quick Item N". Items numbered above N are not
  // cleared, so a shorter list leaves earlier values behind.
  void Destinations(const std::vector<std::string>& items) {
    CRegistry quick(HKEY_CURRENT_USER, encreg::szEncRegQuick);
    for (size_t i = 0; i < items.size(); ++i)
      ASSERT_TRUE(quick.WriteString(("Quick Item " + std::to_string(i + 1)).c_str(), items[i].c_str(), nullptr));
  }

  // Paths under the home's .local/share, where each file manager looks for the user's menus.
  std::string Data(const std::string& rest) const { return m_home.Str() + "/.local/share/" + rest; }
  std::string Dolphin(const char* file) const { return Data("kio/servicemenus/") + file; }
  std::string Nautilus(const std::string& menu) const { return Data("nautilus/scripts/") + menu; }
  std::string Thunar() const { return m_home.Str() + "/.config/Thunar/uca.xml"; }

  // Stands in for the system directories. Tests that need system files write them here.
  qmtest::TempDir m_system;
  std::string m_oldConfigDirs, m_oldDataHome, m_oldDataDirs;
};

// ---- Reading the generated files as the file managers do ----

// The actions of a service menu, by the name the menu shows.
std::map<std::string, std::string> DolphinExecs(const std::string& text) {
  // Matches each [Desktop Action] group whose first line is Name= and which has an Exec= line
  // before the next group header. The map goes from the shown name to its Exec text. A repeated
  // name keeps its last Exec.
  std::map<std::string, std::string> execs;
  std::regex action(R"(\[Desktop Action [^\]]+\]\nName=([^\n]*)\n(?:[^\[\n][^\n]*\n)*?Exec=([^\n]*)\n)");
  for (std::sregex_iterator it(text.begin(), text.end(), action), end; it != end; ++it)
    execs[(*it)[1]] = (*it)[2];
  return execs;
}

// Pairs each <name> with the first <command> after it. The text is kept as it appears in the XML,
// so entities stay escaped.
std::map<std::string, std::string> ThunarCommands(const std::string& text) {
  std::map<std::string, std::string> commands;
  std::regex action(R"(<name>([^<]*)</name>[\s\S]*?<command>([^<]*)</command>)");
  for (std::sregex_iterator it(text.begin(), text.end(), action), end; it != end; ++it)
    commands[(*it)[1]] = (*it)[2];
  return commands;
}

// Runs `argv` with a stand-in `quillmark` first on PATH and returns the
// arguments it received.
class Recorder {
 public:
  // The stub writes every argument followed by a NUL byte. Arguments holding spaces, quotes or
  // newlines can then be split back exactly. Its bin folder is put first on PATH.
  Recorder() {
    const std::string stub = m_dir.Write("bin/quillmark",
                                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                                             m_dir.File("argv") + "\"\n");
    fs::permissions(stub, fs::perms::owner_all);
    m_oldPath = std::getenv("PATH");
    setenv("PATH", (m_dir.File("bin") + ":" + m_oldPath).c_str(), 1);
  }
  // Restores PATH.
  ~Recorder() { setenv("PATH", m_oldPath.c_str(), 1); }
  // The folder the file manager runs its commands in.
  std::string Folder() const { return m_dir.Str(); }

  // The previous record is removed first, so a run that never reaches the stub cannot return stale
  // arguments. The child changes to the folder and resolves argv[0] through PATH. It exits with
  // 126 if chdir fails and 127 if exec fails.
  Args Run(const Args& argv) {
    fs::remove(m_dir.File("argv"));
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(m_dir.Str().c_str()) != 0) _exit(126);
      std::vector<char*> raw;
      for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
      raw.push_back(nullptr);
      execvp(raw[0], raw.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A failed or signalled run yields {"<failed>"}, which no expected argument list equals.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"<failed>"};
    const std::string bytes = ReadFile(m_dir.File("argv"));
    Args got;
    // Splits at each NUL: "a\0b c\0" gives {"a", "b c"}.
    for (size_t start = 0, zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
      got.push_back(bytes.substr(start, zero - start));
    return got;
  }

 private:
  qmtest::TempDir m_dir;
  std::string m_oldPath;
};

// A desktop entry's Exec: fields split at spaces outside double quotes
// (our lines escape nothing inside them), %F replaced by one field per file.
Args ExpandExec(const std::string& exec, const Args& files) {
  // A space is appended to the input so the last field is flushed. A pair of quotes sets any, so
  // "" still yields an empty argument. For `quillmark "a b" %F` with files x and y: {quillmark, a
  // b, x, y}.
  Args argv;
  std::string field;
  bool quoted = false, any = false;
  for (char c : exec + " ") {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (field == "%F")
        argv.insert(argv.end(), files.begin(), files.end());
      else if (any || !field.empty())
        argv.push_back(field);
      field.clear();
      any = false;
    } else {
      field += c;
    }
  }
  return argv;
}

// Thunar quotes each file for the shell, puts them in for %F and splits the
// result with the shell's rules.
Args ExpandThunar(const std::string& command, const Args& files) {
  // Each name is wrapped in single quotes, with ' written as '\''. For example, it's becomes
  // 'it'\''s'.
  std::string quoted;
  for (const std::string& file : files) {
    quoted += " '";
    for (char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
  }
  std::string line = command;
  const size_t at = line.find(" %F");
  // Only the first " %F" is replaced. "exec " makes the shell's exit status the command's own.
  if (at != std::string::npos) line.replace(at, 3, quoted);
  return {"/bin/sh", "-c", "exec " + line};
}

// Names that break on spaces, quoting, shell expansion, option parsing or a line break.
const Args kAwkwardNames = {"two words.txt", "it's \"quoted\".doc", "$HOME and `id`;|&.txt", "-starts-with-dash",
                            "line\nbreak"};

TEST_F(DesktopMenus, MenusAppearAndDisappearWithTheirSettings) {
  struct Case {
    int main, quick;
  };
  // Each case starts from both menus on, so it also checks that a turned-off menu's files are
  // removed.
  for (const Case c : {Case{1, 0}, Case{0, 1}, Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "SHOW QM MENU " << c.main << ", SHOW QE MENU " << c.quick);
    Show(1, 1);
    ASSERT_TRUE(qm::config::UpdateDesktopMenus());
    Show(c.main, c.quick);
    ASSERT_TRUE(qm::config::UpdateDesktopMenus());

    EXPECT_EQ(fs::exists(Dolphin("quillmark.desktop")), bool(c.main));
    EXPECT_EQ(fs::exists(Dolphin("quillmark-quick.desktop")), bool(c.quick));
    EXPECT_EQ(fs::exists(Nautilus(kMain) + "/Encrypt with key"), bool(c.main));
    EXPECT_EQ(fs::exists(Nautilus(kQuick) + "/This folder"), bool(c.quick));
    // The script folder itself goes once it holds nothing of ours.
    EXPECT_EQ(fs::exists(Nautilus(kMain)), bool(c.main)) << "an emptied folder of ours goes too";
    const auto thunar = ThunarCommands(ReadFile(Thunar()));
    EXPECT_EQ(thunar.count("Wipe"), size_t(c.main));
    EXPECT_EQ(thunar.count("This folder"), size_t(c.quick));
  }
}

// No setting is written, so the stored defaults decide.
TEST_F(DesktopMenus, TheDefaultsShowTheQuillmarkMenuOnly) {
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  EXPECT_TRUE(fs::exists(Dolphin("quillmark.desktop")));
  EXPECT_FALSE(fs::exists(Dolphin("quillmark-quick.desktop")));
}

TEST_F(DesktopMenus, DestinationsAreListedAsTheDestinationsDialogLoadsThem) {
  Show(0, 1);
  // "/data/notes.txt" is neither folder nor archive and is skipped, leaving number 3 unused. The
  // trailing backslash of "/data/Other\\" is listed as "/". ".QMA" counts as an archive in upper
  // case.
  std::vector<std::string> items = {"/data/Backup/", "/data/vault.QMA", "/data/notes.txt", "/data/Other\\",
                                    "/data/More/Backup/"};
  Destinations(items);
  auto menus = qm::config::ReadDesktopMenus();
  std::vector<std::pair<int, std::string>> listed;
  for (const auto& item : menus.quick) listed.push_back({item.item, item.label});
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "This folder"}, {1, "/data/Backup/"}, {2, "/data/vault.QMA"}, {4, "/data/Other/"}, {5, "/data/More/Backup/"}};
  EXPECT_EQ(listed, expected) << "a text neither archive nor folder is left out, its number kept";

  // Loading stops at the first value shorter than two bytes.
  Destinations({"/a/", "/b/", "x", "/d/"});
  // "x" is one byte, so loading stops there: "This folder", "/a/" and "/b/" make 3.
  EXPECT_EQ(qm::config::ReadDesktopMenus().quick.size(), 3u);

  // The dispatcher reaches 16 destinations, so no more are offered.
  items.assign(20, "");
  for (int i = 0; i < 20; ++i) items[i] = "/dest" + std::to_string(i + 1) + "/";
  Destinations(items);
  menus = qm::config::ReadDesktopMenus();
  ASSERT_EQ(menus.quick.size(), 17u);
  EXPECT_EQ(menus.quick.back().item, 16);
}

TEST_F(DesktopMenus, EveryActionHandsQuillmarkItsCommandAndTheFilesUntouched) {
  Show(1, 1);
  // Two destinations end in Backup, so Nautilus tells their scripts apart as "Backup" and "Backup
  // (2)". Dolphin and Thunar show the full paths.
  Destinations({"/data/Backup/", "/elsewhere/Backup/", "/data/vault.qma"});
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  struct Case {
    const char* menu;
    const char* label;        // Dolphin's and Thunar's
    const char* script;       // Nautilus's file name
    Args command;             // before the files
    bool files;
  };
  const Case cases[] = {
      {kMain, "Encrypt", "Encrypt", {"encrypt"}, true},
      {kMain, "Encrypt with key", "Encrypt with key", {"encrypt", "--key"}, true},
      {kMain, "Decrypt", "Decrypt", {"decrypt"}, true},
      {kMain, "Wipe", "Wipe", {"wipe"}, true},
      {kMain, "Preferences", "Preferences", {"preferences"}, false},
      {kQuick, "This folder", "This folder", {"quick"}, true},
      {kQuick, "/data/Backup/", "Backup", {"quick", "--to", "1"}, true},
      {kQuick, "/elsewhere/Backup/", "Backup (2)", {"quick", "--to", "2"}, true},
      {kQuick, "/data/vault.qma", "vault.qma", {"quick", "--to", "3"}, true},
  };
  // Both Dolphin files are parsed together, giving one map of every action.
  const auto dolphin = DolphinExecs(ReadFile(Dolphin("quillmark.desktop")) +
                                    ReadFile(Dolphin("quillmark-quick.desktop")));
  const auto thunar = ThunarCommands(ReadFile(Thunar()));
  // Created after the menus are read, so the changed PATH covers only the runs below.
  Recorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Args expected = c.command;
    if (c.files) expected.insert(expected.end(), kAwkwardNames.begin(), kAwkwardNames.end());

    // Nautilus gives names relative to the folder it runs the script in;
    // they arrive made absolute.
    Args nautilus = {Nautilus(c.menu) + "/" + c.script}, absolute = c.command;
    for (const std::string& name : kAwkwardNames) {
      nautilus.push_back(name);
      if (c.files) absolute.push_back(recorder.Folder() + "/" + name);
    }
    nautilus.push_back(recorder.Folder() + "/already absolute");
    if (c.files) absolute.push_back(recorder.Folder() + "/already absolute");
    // The script runs straight from its folder, with the recorder's folder as working directory.
    EXPECT_EQ(recorder.Run(nautilus), absolute) << "Nautilus";

    ASSERT_TRUE(dolphin.count(c.label));
    // Each file manager's expansion must give the same arguments, with the names unchanged and in
    // order.
    EXPECT_EQ(recorder.Run(ExpandExec(dolphin.at(c.label), kAwkwardNames)), expected) << "Dolphin";

    ASSERT_TRUE(thunar.count(c.label));
    EXPECT_EQ(recorder.Run(ExpandThunar(thunar.at(c.label), kAwkwardNames)), expected) << "Thunar";
  }
  // Owner execute bit only.
  EXPECT_EQ(fs::status(Dolphin("quillmark.desktop")).permissions() & fs::perms::owner_exec, fs::perms::owner_exec)
      << "Dolphin ignores a service menu of the user's that is not executable";
}

TEST_F(DesktopMenus, ThunarKeepsTheUsersOwnActionsByteForByte) {
  // The user's file, with a stale action of ours in the middle of theirs.
  const std::string theirs1 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
      "\t<name>Open Terminal &amp; Here</name>\n\t<unique-id>1600000000-1</unique-id>\n"
      "\t<command>exo-open --working-directory %f</command>\n\t<patterns>*</patterns>\n</action>\n";
  // A stale action of ours, identified by the unique-id quillmark-encrypt, placed between the
  // user's actions.
  const std::string ours = "  <action><name>Old</name><unique-id>quillmark-encrypt</unique-id></action>\n";
  const std::string theirs2 = "<action><name>Mine</name><unique-id>mine-1</unique-id><command>x %F</command></action>"
                              "\n  </actions>\n<!-- trailing -->\n";
  m_home.Write(".config/Thunar/uca.xml", theirs1 + ours + theirs2);

  Show(1, 1);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  const std::string merged = ReadFile(Thunar());
  EXPECT_EQ(merged.find("<name>Old</name>"), std::string::npos);
  // The user's leading text, including its CR LF and &amp;, must come through exactly.
  EXPECT_EQ(merged.rfind(theirs1, 0), 0u);
  EXPECT_NE(merged.find("<name>Mine</name>"), std::string::npos);
  EXPECT_EQ(ThunarCommands(merged).count("Decrypt"), 1u);
  const std::string once = merged;
  // Running the update again on its own output must give identical bytes.
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  EXPECT_EQ(ReadFile(Thunar()), once) << "a second run changes nothing";

  Show(0, 0);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  // With nothing of ours left, only the user's text remains: the stale line is gone with its
  // newline.
  EXPECT_EQ(ReadFile(Thunar()), theirs1 + theirs2);

  // A file we cannot read as actions is left alone.
  m_home.Write(".config/Thunar/uca.xml", "not actions");
  Show(1, 0);
  // The update reports failure and leaves the unreadable file as it was.
  EXPECT_FALSE(qm::config::UpdateDesktopMenus());
  EXPECT_EQ(ReadFile(Thunar()), "not actions");
}

TEST_F(DesktopMenus, ANewThunarFileStartsFromTheSystemActions) {
  const std::string system = "<?xml version=\"1.0\"?>\n<actions>\n<action><name>Open Terminal Here</name>"
                             "<unique-id>1-1</unique-id><command>exo-open %f</command></action>\n</actions>\n";
  // Placed under XDG_CONFIG_DIRS, where a new user file takes its starting actions from.
  m_system.Write("Thunar/uca.xml", system);
  Show(0, 0);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  EXPECT_FALSE(fs::exists(Thunar())) << "nothing of ours, no file of the user's";
  Show(1, 0);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  const auto commands = ThunarCommands(ReadFile(Thunar()));
  EXPECT_EQ(commands.count("Open Terminal Here"), 1u);
  EXPECT_EQ(commands.count("Encrypt"), 1u);
}

// Dolphin reads one file per name, the user's before the package's: with
// the "Quillmark" submenu turned off, the user's file stays, without
// actions, so that the package's does not show instead.
TEST_F(DesktopMenus, TurningTheMenuOffHidesThePackagesDolphinMenu) {
  // Placed under XDG_DATA_DIRS, where the package's Dolphin menu is looked up. It has 5 actions.
  m_system.Write("kio/servicemenus/quillmark.desktop", qm::config::SystemDolphinMenu());
  EXPECT_EQ(DolphinExecs(qm::config::SystemDolphinMenu()).size(), 5u);
  Show(0, 0);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  ASSERT_TRUE(fs::exists(Dolphin("quillmark.desktop")));
  const std::string hiding = ReadFile(Dolphin("quillmark.desktop"));
  // The user's file stays with an empty action list, so the package's menu with the same name is
  // not shown instead.
  EXPECT_NE(hiding.find("\nActions=\n"), std::string::npos) << hiding;
  EXPECT_TRUE(DolphinExecs(hiding).empty());
  Show(1, 0);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  EXPECT_EQ(DolphinExecs(ReadFile(Dolphin("quillmark.desktop"))).size(), 5u);
}

// A script the user put in our Nautilus folder survives, as does a Dolphin file of the user's
// written over our quick-menu name. Our own Encrypt script is removed.
TEST_F(DesktopMenus, OnlyFilesOfOursAreRemoved) {
  Show(1, 1);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  const std::string users = m_home.Write(".local/share/nautilus/scripts/Quillmark/My own script", "#!/bin/sh\n");
  const std::string usersMenu = m_home.Write(".local/share/kio/servicemenus/quillmark-quick.desktop", "[mine]\n");
  Show(0, 0);
  ASSERT_TRUE(qm::config::UpdateDesktopMenus());
  EXPECT_TRUE(fs::exists(users));
  EXPECT_FALSE(fs::exists(Nautilus(kMain) + "/Encrypt"));
  EXPECT_EQ(ReadFile(usersMenu), "[mine]\n");
}

}  // namespace
