# The layout check refuses a wrong-way include in the launcher library (and an area's private header in tests
# other than the area's own): each case plants one include in a small tree of its own and runs
# cmake/CheckLayout.cmake over it. Run: cmake -DSOURCE_DIR=<repo> -P <this file>
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(base "$ENV{TMPDIR}")
else()
  set(base "/tmp")
endif()
string(RANDOM LENGTH 12 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 tag)
set(root "${base}/layout-plants-${tag}")
if(EXISTS "${root}")
  message(FATAL_ERROR "${root} exists already: another run's folder is not ours to use")
endif()

# Each case: the file planted, the line it holds, and the text the check must print (empty: the tree passes).
set(cases
  "loomkit/shell/body.cpp|#include \"loomkit/content/content.h\"|content is not below shell"
  "loomkit/shell/model.cpp|#include \"loomkit/netplay/lobby.h\"|netplay is not below shell"
  "loomkit/input/players.cpp|#include \"loomkit/content/transfer_pak.h\"|content is not below input"
  "loomkit/netplay/room.cpp|#include \"loomkit/input/input.h\"|input is not below netplay"
  "loomkit/content/pages.cpp|#include \"loomkit/shell/shell_private.h\"|private to the shell"
  "runtime/host/launcher.cpp|#include \"loomkit/content/card_pages.h\"|private to content"
  "loomkit/content/pages.cpp|#include \"loomkit/shell/widgets.h\"|"
  "runtime/host/launcher.cpp|#include \"loomkit/content/content.h\"|"
  "tests/launcher/test_content_pages.cpp|#include \"loomkit/shell/shell_private.h\"|private to the shell and its tests"
  "tests/launcher/test_shell_units.cpp|#include \"loomkit/shell/shell_private.h\"|"
  "tests/launcher/test_shell_units.cpp|#include \"loomkit/content/game_setup.h\"|private to content and its tests"
  "tests/launcher/test_content_pages.cpp|#include \"loomkit/content/game_setup.h\"|")

set(failures "")
set(index 0)
foreach(entry ${cases})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(LENGTH parts count)
  set(expect "")
  if(count GREATER 2)
    list(GET parts 2 expect)
  endif()
  set(tree "${root}/${index}")
  math(EXPR index "${index} + 1")
  file(WRITE "${tree}/loomkit/shell/shell.h" "#pragma once\n")
  file(WRITE "${tree}/${file}" "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/cmake/CheckLayout.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(expect STREQUAL "")
    if(NOT result EQUAL 0)
      string(APPEND failures "${file} with ${line}: refused, but it is allowed: ${said}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND failures "${file} with ${line}: passed the check\n")
  elseif(NOT said MATCHES "${expect}")
    string(APPEND failures "${file} with ${line}: refused without \"${expect}\": ${said}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${root}")
if(failures)
  message(FATAL_ERROR "layout plants:\n${failures}")
endif()
message(STATUS "layout plants: every wrong-way include refused")
