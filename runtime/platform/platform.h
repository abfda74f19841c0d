// Platform, public contents: our Linux layer.
//   context.h, sanitizer.h  the fibers' context switch and what AddressSanitizer is told about it (core)
//   guarded_stack.h         fiber stacks with guard pages, and the report when code runs into one (core)
//   memory_commit.h         pages made resident in one call (rewind, the replay writer)
//   shadow_stack.h          whether the kernel runs us with a hardware shadow stack (core)
//   timer.h                 the pacer's absolute sleep (app)
//   atomic_file.h           files replaced atomically (settings, saves, battery RAM, evidence)
//   regular_file.h          opening user-named files only when they are regular files
//   paths.h                 the executable's path and folder, the user data folder, folder creation
//   socket_loopback.h       non-blocking loopback sockets (the command server)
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
