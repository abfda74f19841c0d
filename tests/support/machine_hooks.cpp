// Linked into every test and benchmark program: the machine's hook table filled as the program fills it.
#include "app/app.h"

namespace {
const bool kInstalled = (app_install_machine_hooks(), true);
}  // namespace
