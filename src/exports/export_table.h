#pragma once
// The one list of what the library exports: each operation's ordinal, name,
// address and the guard it runs in. QMGetOrdinal, the shims' guards and the
// by-name exports are all read from it, so a number, a name and a policy
// cannot drift apart.
#include <span>

#include "frame/call_frame.h"
#include "platform/api.h"

namespace qm::exports {

// Exported by name only (Proc, HashSHA): no ordinal.
inline constexpr int kByName = -1;

struct Export {
  int ordinal;        // 1-36; 0 for Proc's guard; kByName
  const char* name;
  void* address;      // null while the operation is not built
  frame::GuardPolicy policy;
};

QM_API std::span<const Export> Exports();

// The row of an ordinal (0 is Proc), or null.
QM_API const Export* FindOrdinal(int ordinal);

// The guard of the export at `address`; exports not in the table get the
// plain policy whose last resort is "Unknown error.".
QM_API const frame::GuardPolicy& PolicyAt(const void* address);

// The guard of the shim `Function`: a shim names itself, not its number.
template <auto Function>
const frame::GuardPolicy& PolicyOf() {
  static const frame::GuardPolicy& policy = PolicyAt(reinterpret_cast<const void*>(Function));
  return policy;
}

}  // namespace qm::exports
