// PLACEHOLDER until Quick Encrypt lands: does nothing.
#include "qmprocs/qmprocs.h"

// Proc's commands 7 to 23 and the negative ones.
extern "C" __attribute__((visibility("default"))) void qmui_Quick(const CStringArray*, int) {}
