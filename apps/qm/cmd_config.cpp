// qm config list|get|set and qm setup: the settings, read and written through
// the configuration store so that missing values take their defaults.
#include <strings.h>

#include <CLI/CLI.hpp>
#include <array>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli_common.h"
#include "json_output.h"
#include "setting_meanings.h"
#include "commands.h"
#include "config/desktop_menus.h"
#include "config/first_run.h"
#include "config/qm_registry.h"
#include "config/value_names.h"
#include "platform/file.h"

using qm::config::ValueInfo;
using qm::config::ValueType;
using namespace qmcli;

namespace {

// `quick` selects which key OpenKey opens for this setting: the Quick Encrypt key or the main one.
struct Setting {
  const ValueInfo* info;
  bool quick;  // in the Quick Encrypt key
};

// Turns the error codes the settings store reports into words; any other code is shown as "error
// N".
std::string RegistryErrorText(long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "the value does not exist";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_MORE_DATA: return "the stored text is too long";
    case ERROR_CANTREAD: return "the settings file cannot be read";
    case ERROR_CANTWRITE: return "the settings file cannot be written";
    default: return "error " + std::to_string(code);
  }
}

// The default constructor opens the main settings, and the other one the Quick Encrypt key. A key
// that cannot be opened ends the command with the store's last error.
CQMRegistry OpenKey(bool quick) {
  CQMRegistry settings = quick ? CQMRegistry(HKEY_CURRENT_USER, encreg::szEncRegQuick) : CQMRegistry();
  if (!settings.IsOpen())
    throw Failure("cannot open the settings: " + RegistryErrorText(settings.LastError()));
  return settings;
}

// The Quick Encrypt destinations "Quick Item 1" to "Quick Item 20": texts,
// a folder's ending in "/", anything else an archive.
const ValueInfo* FindQuickItem(const std::string& name) {
  // Built once, on the first call, as a function-local static. `names` owns the 20 strings,
  // `pointers` holds their c_str(), and each ValueInfo points at its entry in `pointers`. All
  // three arrays live inside the one static object, which never moves, so these pointers stay
  // valid for the whole run.
  constexpr int kItems = 20;
  static const struct Items {
    std::array<std::string, kItems> names;
    std::array<const char*, kItems> pointers{};
    std::array<ValueInfo, kItems> infos{};
    Items() {
      for (int i = 0; i < kItems; ++i) {
        names[i] = "Quick Item " + std::to_string(i + 1);
        pointers[i] = names[i].c_str();
        // Each item gets the string type, and its own name in the last field as well.
        infos[i] = ValueInfo{&pointers[i], ValueType::String, 0, pointers[i]};
      }
    }
  } items;
  // The comparison ignores case, so "quick item 3" finds "Quick Item 3".
  for (const ValueInfo& info : items.infos)
    if (::strcasecmp(info.Name(), name.c_str()) == 0) return &info;
  return nullptr;
}

// With --quick only the Quick Encrypt key's values, destinations included.
Setting FindSetting(const std::string& name, bool quickOnly = false) {
  // With --quick the search order is Quick values, then destinations. A name found only among the
  // main settings gets its own message, which says to drop --quick.
  if (quickOnly) {
    if (const ValueInfo* info = FindValueInfo(qm::config::QuickValues(), name.c_str())) return {info, true};
    if (const ValueInfo* info = FindQuickItem(name)) return {info, true};
    if (const ValueInfo* info = FindValueInfo(qm::config::MainValues(), name.c_str()))
      throw UsageError(std::string(info->Name()) + " is a main setting, not a Quick Encrypt one: leave out --quick");
    throw UsageError("unknown Quick Encrypt setting \"" + name +
                     "\"; 'qm config list --quick' shows them, and the destinations are \"Quick Item 1\" to "
                     "\"Quick Item 20\"");
  }
  // Without --quick the main table is searched first, so a name in both tables means the main
  // setting. Destinations are found only with --quick.
  if (const ValueInfo* info = FindValueInfo(qm::config::MainValues(), name.c_str())) return {info, false};
  if (const ValueInfo* info = FindValueInfo(qm::config::QuickValues(), name.c_str())) return {info, true};
  throw UsageError("unknown setting \"" + name + "\"; 'qm config list' and 'qm config list --quick' show them all");
}

// The current value as text. A missing value takes its default as the store does; an empty text is
// shown as it is unless `fillEmpty`: showing a setting the user cleared must
// not put a key ring path back behind their back.
std::string ReadValue(CQMRegistry& settings, const ValueInfo& info, bool fillEmpty = false) {
  // For strings, the plain read runs first, and ReadStringEx is tried only when the value is
  // missing or `fillEmpty` asks for the default. `size` is reset before the second read, because
  // the first may have changed it. Numbers are read with the Ex readers.
  unsigned long error = 0;
  int read = 0;
  std::string text;
  if (info.type == ValueType::String) {
    char buffer[MAX_PATH] = {};
    unsigned long size = sizeof buffer;
    read = fillEmpty ? 0 : settings.ReadString(info.Name(), buffer, &size, &error);
    if (!read && (fillEmpty || error == ERROR_FILE_NOT_FOUND)) {
      size = sizeof buffer;
      read = settings.ReadStringEx(info.Name(), buffer, &size, &error);
    }
    text = buffer;
  } else if (info.type == ValueType::Dword) {
    unsigned long value = 0;
    read = settings.ReadDWORDEx(info.Name(), &value, &error);
    text = std::to_string(value);
  } else {
    unsigned char value = 0;
    read = settings.ReadBYTEEx(info.Name(), &value, &error);
    text = std::to_string(value);
  }
  // A failed read of any type ends the command, with the store's error in words.
  if (!read) throw Failure(std::string("cannot read the setting ") + info.Name() + ": " + RegistryErrorText(long(error)));
  return text;
}

// Output is collected in `document` or `out` and printed only after every value was read, so a
// setting that cannot be read ends the command without a partial listing.
void List(bool quick, bool json) {
  CQMRegistry settings = OpenKey(quick);
  const auto table = quick ? qm::config::QuickValues() : qm::config::MainValues();
  nlohmann::json document = nlohmann::json::array();
  std::ostringstream out;
  for (const ValueInfo& info : table) {
    const std::string value = ReadValue(settings, info);
    const bool isNumber = info.type != ValueType::String;
    // Numbers are parsed back from the decimal text ReadValue made, so that SettingMeaning and the
    // JSON value get an integer.
    const std::string meaning = isNumber ? SettingMeaning(info.Name(), quick, uint32_t(std::stoul(value))) : "";
    if (json) {
      nlohmann::json row = {{"name", info.Name()}, {"type", TypeName(info.type)}};
      row["value"] = isNumber ? nlohmann::json(std::stoul(value)) : nlohmann::json(value);
      if (!meaning.empty()) row["meaning"] = meaning;
      row["exported"] = info.exportedName;
      document.push_back(std::move(row));
    } else {
      std::string name = info.Name();
      // The name is padded to at least 24 characters and the type to exactly 8, so "MODE" is
      // followed by 20 spaces; a longer type name would be cut to 8.
      name.resize(std::max<size_t>(name.size(), 24), ' ');
      std::string type = TypeName(info.type);
      type.resize(8, ' ');
      out << name << type << value << (meaning.empty() ? "" : " (" + meaning + ")") << "\n";
    }
  }
  if (json)
    PrintJson(document);
  else
    std::cout << out.str();
}

// Prints the bare value with no meaning, in a form scripts can use; without --quick a name in both
// tables reads the main setting.
void Get(const std::string& name, bool quick) {
  const Setting setting = FindSetting(name, quick);
  CQMRegistry settings = OpenKey(setting.quick);
  std::cout << ReadValue(settings, *setting.info) << "\n";
}

void SetMode(CQMRegistry& settings, const std::string& value) {
  unsigned long code = 0;
  unsigned algorithm = 0, mode = 0;
  // The number form packs four modes per algorithm: code 7 gives algorithm (7-1)/4 = 1 and mode
  // 7-4*1 = 3, and code 40 gives algorithm 9, mode 4. "0", or a number above 40, falls through to
  // ParseAlgMode, which rejects it.
  if (ParseNumber(value, 40, &code) && code >= 1) {
    algorithm = unsigned(code - 1) / 4;
    mode = unsigned(code) - 4 * algorithm;
  } else if (!ParseAlgMode(value, &algorithm, &mode)) {
    throw UsageError("MODE takes a number from 1 to 40 or ALGORITHM/MODE such as aes/ofb (algorithms: " +
                     AlgorithmNames() + "; modes: " + ModeNames() + ")");
  }
  settings.SetMode(algorithm, mode);
}

// All checks run before the settings are opened, so bad input never touches the store.
void Set(const std::string& name, std::string value, bool quick) {
  const Setting setting = FindSetting(name, quick);
  const ValueInfo& info = *setting.info;
  // A destination naming an existing folder is stored as a folder.
  if (FindQuickItem(name) && !value.empty() && value.back() != '/' && qm::platform::FolderExists(value)) value += '/';
  unsigned long number = 0;
  // The range starts as the full range of the type and is then narrowed by SettingRange for the
  // settings it knows, for example to low 1 and high 99, where "0" parses but is refused as below
  // `low`.
  uint32_t low = 0, high = info.type == ValueType::Byte ? 255 : 4294967295U;
  SettingRange(info.Name(), setting.quick, &low, &high);
  // ReadValue reads strings into a MAX_PATH buffer that includes the terminating zero, so longer
  // text is refused here.
  if (info.type == ValueType::String && value.size() >= MAX_PATH)
    throw UsageError(std::string(info.Name()) + " takes at most " + std::to_string(MAX_PATH - 1) + " bytes");
  // The main MODE skips the number check, because it also accepts ALGORITHM/MODE; SetMode checks
  // it instead.
  const bool isMode = !setting.quick && info.Name() == std::string(encreg::szBMode);
  if (info.type != ValueType::String && !isMode && (!ParseNumber(value, high, &number) || number < low))
    throw UsageError(std::string(info.Name()) + " takes a number from " + std::to_string(low) + " to " +
                     std::to_string(high));

  CQMRegistry settings = OpenKey(setting.quick);
  unsigned long error = 0;
  if (isMode) {
    SetMode(settings, value);
    // SetMode reports no error itself, so the store's last error decides whether the save failed.
    error = static_cast<unsigned long>(settings.LastError());
  } else if (info.type == ValueType::String) {
    settings.WriteString(info.Name(), value.c_str(), &error);
  } else if (info.type == ValueType::Dword) {
    settings.WriteDWORD(info.Name(), number, &error);
  } else {
    settings.WriteBYTE(info.Name(), static_cast<unsigned char>(number), &error);
  }
  if (error != ERROR_SUCCESS)
    throw Failure(std::string("cannot save the setting ") + info.Name() + ": " + RegistryErrorText(long(error)));
}

// Completes a pending first run, then makes sure both key ring files exist
// at their configured paths (their defaults when unset) and shows where;
// sets a key folder where none is set and writes the file managers' menus.
void Setup() {
  QMFirstRunSetup();
  CQMRegistry settings = OpenKey(false);
  struct Ring {
    const char* name;
    const char* label;
    bool isPrivate;
  };
  for (const Ring& ring : {Ring{encreg::szFilePK, "public", false}, Ring{encreg::szFileSK, "private", true}}) {
    const std::string path = ReadValue(settings, *FindValueInfo(qm::config::MainValues(), ring.name), true);
    if (path.empty())
      throw Failure(std::string("no ") + ring.label + " keys file is set and there is no documents folder to put one in");
    if (!qm::config::EnsureKeyRingFile(path, ring.isPrivate))
      throw Failure(std::string("cannot create the ") + ring.label + " keys file " + path);
    // The extra space after "public" aligns the paths with "private keys file: " and "key folder:
    // ", which are all 19 characters wide.
    std::cout << ring.label << " keys file: " << (ring.isPrivate ? "" : " ") << path << "\n";
  }
  // Failing to write the menus is only a warning; the key folder line is printed only when
  // EnsureKeyFolder returns a path.
  if (!qm::config::SetUpDesktop()) PrintWarning("cannot write every file manager's menus");
  const std::string keyFolder = qm::config::EnsureKeyFolder();
  if (!keyFolder.empty()) std::cout << "key folder:        " << keyFolder << "\n";
}

}  // namespace

// The option storage is held in shared_ptrs captured by the callbacks, because the callbacks run
// during parsing, long after this function returns.
void AddConfigCommands(CLI::App& app) {
  CLI::App* config = app.add_subcommand("config", "Show and change the settings");
  config->require_subcommand(1);

  // `first` is --quick and `second` is --json.
  auto list = std::make_shared<std::pair<bool, bool>>();  // quick, json
  CLI::App* listCmd =
      config->add_subcommand("list", "Show every setting with its type, value and what the value means");
  listCmd->add_flag("--quick", list->first, "Show the Quick Encrypt settings instead");
  listCmd->add_flag("--json", list->second, "Print the settings as JSON");
  listCmd->callback([list] { List(list->first, list->second); });

  auto name = std::make_shared<std::string>();
  auto getQuick = std::make_shared<bool>(false);
  CLI::App* getCmd = config->add_subcommand("get", "Print the value of one setting");
  getCmd->add_option("NAME", *name, "The setting's name, in any case (quote names with spaces)")->required();
  getCmd->add_flag("--quick", *getQuick, "A Quick Encrypt setting or destination (\"Quick Item N\")");
  getCmd->callback([name, getQuick] { Get(*name, *getQuick); });

  auto pair = std::make_shared<std::pair<std::string, std::string>>();
  auto setQuick = std::make_shared<bool>(false);
  CLI::App* setCmd = config->add_subcommand("set", "Change one setting");
  setCmd->add_option("NAME", pair->first, "The setting's name, in any case")->required();
  setCmd->add_option("VALUE", pair->second,
                     "A number for BYTE and DWORD settings, within what the Preferences pages allow "
                     "(0 or 1 for a switch; COMPRESS 0-2, FILE EXISTS 0-3, SESSION 0-2, WIPE ITERATIONS 1-99, "
                     "MASH ITERATIONS 1000-99999), any text for STRING ones; "
                     "MODE takes 1-40 or ALGORITHM/MODE, such as aes/cbc")
      ->required();
  setCmd->add_flag("--quick", *setQuick,
                   "A Quick Encrypt setting or destination: \"Quick Item 1\" to \"Quick Item 20\" take a folder "
                   "(ending in /) or an archive; 'qm quick --to N' reaches all 20, the desktop's menus 1 to 16");
  // The menus are rewritten after every successful set; when Set throws, the menus are left as
  // they were.
  setCmd->callback([pair, setQuick] {
    Set(pair->first, pair->second, *setQuick);
    qm::config::UpdateDesktopMenus();
  });

  // `setup` is added to the top command, not under `config`.
  CLI::App* setup = app.add_subcommand(
      "setup", "Create the key ring files and the key folder where they are missing, show where they are, and "
               "write the file managers' menus");
  setup->callback(Setup);
}
