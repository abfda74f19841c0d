// Guest tick: the machine is not driven yet, so a tick does nothing and the run goes on.
#include "core/runner_tick.h"

int runner_guest_tick() { return 1; }
