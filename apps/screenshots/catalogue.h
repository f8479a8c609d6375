#pragma once
// Every window registers how to make it in a state worth showing; the
// screenshot program renders them all offscreen to docs/screenshots/.
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace qm::shots {

struct Shot {
  std::string name;                   // file name without .png
  std::function<QWidget*()> make;     // a new top-level window, not yet shown
};

std::vector<Shot>& Catalogue();

struct Register {
  Register(std::string name, std::function<QWidget*()> make) {
    Catalogue().push_back({std::move(name), std::move(make)});
  }
};

}  // namespace qm::shots
