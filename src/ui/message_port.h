#pragma once
// The dialogs ask their nested questions (message boxes, file and folder
// choices, help) through the library's user-interface port, so a host's
// port shows them and a test's scripted port answers them. Included from
// here because the Qt build tools take any include of a "ui_" header for a
// generated form.
#include "platform/ui_port.h"
