// Host services, public contents: settings, input sources and sampling, the input script, the launcher hand-off, the
// built-in mods, the settings overlay, the frame put in the window.
#pragma once

#include "host/input.h"
#include "host/input_script.h"
#include "host/launcher.h"
#include "host/mods.h"
#include "host/overlay.h"
#include "host/present_window.h"
#include "host/settings.h"
