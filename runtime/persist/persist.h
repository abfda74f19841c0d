// Persistence, public contents: state sections and digests, save-state files and their keys, battery RAM.
#pragma once

#include "persist/rb_probe.h"
#include "persist/rewind.h"
#include "persist/sram.h"
#include "persist/state_browser.h"
#include "persist/state_digest.h"
#include "persist/state_file.h"
#include "persist/state_keys.h"
#include "persist/state_sections.h"
