# Layout check, run as a test: cmake -DSOURCE_DIR=<repo> -P CheckLayout.cmake
# Every subsystem has one public header (<name>/<name>.h; the program's is app/app.h), its contents page. A file
# of one subsystem may include from another subsystem only that header, and only of a subsystem below its own.
# Tools include only public headers, and the 68000 decoder's own (a library shared with the generator). A test
# may include any header of the subsystems its folder tests and only the public headers of the others; the
# shared test helpers (tests/support) and the benchmarks set up and time any subsystem's insides.
# Ranks from the top: the program, the services, the machine, the translated code, the core, the base.
# Peers of one layer that include neither each other: the same rank.
cmake_minimum_required(VERSION 3.25)
set(rank_app 0)
set(rank_persist 1)
set(rank_diag 2)
set(rank_host 3)
set(rank_video 4)
set(rank_sound 4)
set(rank_recompiled 5)
set(rank_core 6)
set(rank_base 7)
set(rank_platform 8)

# Test folders that test more (or other) than the subsystem of their name.
set(tests_recomp recompiled core)  # translations checked against the core's interpreter and floor
set(tests_e2e app persist diag)    # whole runs, read back through saves, rewind and replay reports
set(tests_launcher host)           # the launcher through the host's hand-off

set(decoder_header "core/m68k/m68k_decode.h")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/runtime/*.h ${SOURCE_DIR}/runtime/*.cpp ${SOURCE_DIR}/recompiled/*.h ${SOURCE_DIR}/recompiled/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp)
set(faults "")
foreach(f ${files})
  # kind: layer (ranked), tool or test; tested: the subsystems whose private headers a test may include.
  set(tested "")
  if(f MATCHES "^runtime/([a-z_]+)/")
    set(kind layer)
    set(from ${CMAKE_MATCH_1})
  elseif(f MATCHES "^recompiled/")
    set(kind layer)
    set(from recompiled)
  elseif(f MATCHES "^tools/")
    set(kind tool)
  elseif(f MATCHES "^tests/support/")
    continue()
  elseif(f MATCHES "^tests/([a-z_0-9]+)/")
    set(kind test)
    set(folder ${CMAKE_MATCH_1})
    if(DEFINED tests_${folder})
      set(tested ${tests_${folder}})
    else()
      set(tested ${folder})
    endif()
  else()
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
  foreach(line ${lines})
    if(NOT line MATCHES "\"(([a-z_]+)/[^\"]+)\"")
      continue()
    endif()
    set(header ${CMAKE_MATCH_1})
    set(to ${CMAKE_MATCH_2})
    if(NOT DEFINED rank_${to})
      continue()
    endif()
    if(kind STREQUAL "layer" AND to STREQUAL from)
      continue()
    endif()
    if(kind STREQUAL "test" AND to IN_LIST tested)
      continue()
    endif()
    if(kind STREQUAL "tool" AND header STREQUAL decoder_header)
      continue()
    endif()
    if(to STREQUAL "app")
      set(public "app/app.h")
    else()
      set(public "${to}/${to}.h")
    endif()
    if(NOT header STREQUAL public)
      string(APPEND faults "${f}: includes ${header}, private to ${to} (use ${public})\n")
    endif()
    if(kind STREQUAL "layer" AND NOT rank_${to} GREATER rank_${from})
      string(APPEND faults "${f}: includes ${header}, but ${to} is not below ${from}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "layout check failed:\n${faults}")
endif()
message(STATUS "layout check: ${CMAKE_CURRENT_LIST_FILE} passed")
