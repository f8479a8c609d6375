#include "cli_common.h"

#include <strings.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "crypto/algorithm.h"
#include "platform/rz_exception.h"

namespace qmcli {

namespace {

constexpr const char* kModeNames[] = {"ecb", "cbc", "ofb", "cfb"};  // mode ids 1-4

// "qm config set": the deepest command the parser got to.
std::string ChosenCommand(CLI::App& app) {
  std::string command = app.get_name();
  for (CLI::App* at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    command += " " + at->get_name();
  }
  return command;
}

}  // namespace

void PrintError(const std::string& message) { std::cerr << "qm: error: " << message << "\n"; }

void PrintHint(const std::string& hint) { std::cerr << "qm: hint: " << hint << "\n"; }

void PrintWarning(const std::string& message) { std::cerr << "qm: warning: " << message << "\n"; }

int Run(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return kExitSuccess;
  } catch (const CLI::ParseError& e) {
    // --help arrives as a parse "error" that succeeds.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    PrintError(e.what());
    PrintHint("run '" + ChosenCommand(app) + " --help' for its usage");
    return kExitUsage;
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kExitUsage;
  } catch (const Failure& e) {
    PrintError(e.what());
    return kExitFailure;
  } catch (CException* e) {
    std::string message = e->Message();
    e->Delete();
    PrintError(message.empty() ? "Unknown error." : message);
    return kExitFailure;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitFailure;
  }
}

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  unsigned long number = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end || number > max) return false;
  *value = number;
  return true;
}

bool ParseAlgMode(const std::string& text, unsigned* algorithm, unsigned* mode) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string algName = text.substr(0, slash), modeName = text.substr(slash + 1);
  for (unsigned a = 0; a < qm::crypto::kAlgorithmCount; ++a) {
    if (::strcasecmp(qm::crypto::FindAlgorithm(a)->cliName, algName.c_str()) != 0) continue;
    for (unsigned m = 1; m <= 4; ++m) {
      if (::strcasecmp(kModeNames[m - 1], modeName.c_str()) != 0) continue;
      *algorithm = a;
      *mode = m;
      return true;
    }
  }
  return false;
}

std::string AlgorithmNames() {
  std::string names;
  for (unsigned a = 0; a < qm::crypto::kAlgorithmCount; ++a)
    names += (a ? ", " : "") + std::string(qm::crypto::FindAlgorithm(a)->cliName);
  return names;
}

std::string ModeNames() {
  std::string names;
  for (const char* name : kModeNames) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace qmcli
