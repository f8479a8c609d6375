/*
 * Turns a built JSON document into the --json text on stdout.
 */
#include "json_output.h"

#include <iostream>

namespace qmcli {

void PrintJson(const nlohmann::json& document) {
  std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace qmcli
