#pragma once
// The product's icon, as every window of the library shows it.
#include <QIcon>

namespace qm::ui {

QIcon ProductIcon();

}  // namespace qm::ui
