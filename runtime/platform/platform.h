// Platform, public contents: context switch and guarded stacks, page commits, shadow stacks, timers, atomic file
// writes, paths, loopback sockets, native file dialogs.
#pragma once

#include "platform/atomic_file.h"
#include "platform/context.h"
#include "platform/guarded_stack.h"
#include "platform/memory_commit.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/sanitizer.h"
#include "platform/shadow_stack.h"
#include "platform/socket_loopback.h"
#include "platform/timer.h"
