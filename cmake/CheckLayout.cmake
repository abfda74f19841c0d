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

# The launcher library (loomkit/, design.md section 8) has its own order: the shell at the base; input, content and
# netplay each above the shell only, never including each other. An area includes the shell's public headers only
# (shell_private.h is the shell's own); a file outside the library includes an area's public header only
# (<area>/<area>.h, or a public header of the shell). A test of an area (tests/launcher/test_<area>_*) includes that
# area's private headers too, the other areas' public headers only; the fuzz helpers include any; the other tests
# and the shared test helpers include public headers only.
set(loomkit_areas shell input content netplay)
set(loomkit_shell_public shell.h widgets.h pickers.h jobs.h modal.h theme.h ui_color.h file_write.h mod_host.h
  host_tables.h line_files.h)

# The quoted includes of one file below <prefix> (empty, or a folder and a slash): <out>_folders holds the first
# folder after the prefix of each, <out>_names the path below that folder.
function(read_includes out f prefix)
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"${prefix}[a-z_]+/")
  set(folders "")
  set(names "")
  foreach(line ${lines})
    if(line MATCHES "\"${prefix}([a-z_]+)/([^\"]+)\"")
      list(APPEND folders ${CMAKE_MATCH_1})
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out}_folders ${folders} PARENT_SCOPE)
  set(${out}_names ${names} PARENT_SCOPE)
endfunction()

# Faults of one file's launcher includes. from: the area the file belongs to (empty outside the library); own: the
# areas whose private headers a test may include.
function(check_loomkit_includes f from own)
  read_includes(included ${f} "loomkit/")
  set(whose "")
  if(f MATCHES "^tests/")
    set(whose " and its tests")
  endif()
  foreach(to header IN ZIP_LISTS included_folders included_names)
    if(NOT to IN_LIST loomkit_areas OR to STREQUAL from OR to IN_LIST own)
      continue()
    endif()
    if(to STREQUAL "shell")
      if(NOT header IN_LIST loomkit_shell_public)
        string(APPEND faults "${f}: includes loomkit/shell/${header}, private to the shell${whose}\n")
      endif()
    elseif(from)
      string(APPEND faults "${f}: includes loomkit/${to}/${header}, but ${to} is not below ${from} (only the shell is)\n")
    elseif(NOT header STREQUAL "${to}.h")
      string(APPEND faults
        "${f}: includes loomkit/${to}/${header}, private to ${to}${whose} (use loomkit/${to}/${to}.h)\n")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

# Test folders that test more (or other) than the subsystem of their name.
set(tests_recomp recompiled core)  # translations checked against the core's interpreter and floor
set(tests_e2e app persist diag)    # whole runs, read back through saves, rewind and replay reports
set(tests_launcher host)           # the launcher through the host's hand-off

set(decoder_header "core/m68k/m68k_decode.h")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/runtime/*.h ${SOURCE_DIR}/runtime/*.cpp ${SOURCE_DIR}/recompiled/*.h ${SOURCE_DIR}/recompiled/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp)
file(GLOB_RECURSE loomkit_files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/loomkit/*.h ${SOURCE_DIR}/loomkit/*.cpp)
set(faults "")
foreach(f ${loomkit_files})
  set(area "")
  if(f MATCHES "^loomkit/([a-z_]+)/")
    set(area ${CMAKE_MATCH_1})
  endif()
  check_loomkit_includes(${f} "${area}" "")
endforeach()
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
  set(own "")
  if(f MATCHES "^tests/fuzz/")
    set(own ${loomkit_areas})
  elseif(f MATCHES "^tests/launcher/test_([a-z]+)_")
    set(own ${CMAKE_MATCH_1})
  endif()
  check_loomkit_includes(${f} "" "${own}")
  read_includes(included ${f} "")
  foreach(to name IN ZIP_LISTS included_folders included_names)
    set(header ${to}/${name})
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
