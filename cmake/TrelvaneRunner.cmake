# Build helpers of the runner: one static library per subsystem folder, one test program per test file.

function(trelvane_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wno-unused-parameter>)
  # gcc 12 at -O3 reports a false overlap in std::string's `"text" + std::string&&` (mended in gcc 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
endfunction()

# trelvane_library(name folder): every .cpp/.c/.S below the folder (sub-folders included) is part of the library.
function(trelvane_library name folder)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c ${CMAKE_SOURCE_DIR}/${folder}/*.S)
  # The program's entry belongs to the executable, not to a library that tests link.
  list(FILTER srcs EXCLUDE REGEX "/runtime/app/main\\.cpp$")
  add_library(${name} STATIC ${srcs} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC SDL2::SDL2 PkgConfig::XXHASH Threads::Threads)
  trelvane_warnings(${name})
endfunction()

# trelvane_tests(label folder): every test_*.cpp in the folder and its sub-folders becomes one GoogleTest program
# labelled <label>.
# The hook table's filler, compiled once for every test and bench program (an object, not an archive member,
# so its static initialiser is always linked).
function(trelvane_hooks_object)
  if(NOT TARGET trelvane_test_hooks)
    add_library(trelvane_test_hooks OBJECT ${CMAKE_SOURCE_DIR}/tests/support/machine_hooks.cpp)
    target_link_libraries(trelvane_test_hooks PRIVATE trelvane_runtime)
    trelvane_warnings(trelvane_test_hooks)
  endif()
endfunction()

function(trelvane_tests label folder)
  trelvane_hooks_object()
  if(NOT TARGET trelvane_test_folder)
    # What start-up puts in the user folder goes to a folder each test program makes for itself.
    add_library(trelvane_test_folder OBJECT ${CMAKE_SOURCE_DIR}/tests/support/process_folder.cpp)
    target_link_libraries(trelvane_test_folder PRIVATE trelvane_runtime GTest::gtest)
    target_include_directories(trelvane_test_folder PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    trelvane_warnings(trelvane_test_folder)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${folder}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(t ${label}_${stem})
    add_executable(${t} ${src} $<TARGET_OBJECTS:trelvane_test_hooks> $<TARGET_OBJECTS:trelvane_test_folder>)
    target_link_libraries(${t} PRIVATE trelvane_runtime GTest::gtest GTest::gtest_main)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${t} PRIVATE
      TRELVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TRELVANE_BINARY_DIR="${CMAKE_BINARY_DIR}"
      TRELVANE_EXE="$<TARGET_FILE:trelvane>" TRELVANE_CART="${TRELVANE_CART_BIN}")
    add_dependencies(${t} trelvane trelvane_cart)
    if(label STREQUAL "launcher")
      # Each launcher test in a folder of its own, the process-wide switches reset after it.
      target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/launcher_isolation.cpp)
    endif()
    trelvane_warnings(${t})
    if(label STREQUAL "diag")
      # The command-server tests share the loopback port and the user directory's cmd-out folder.
      gtest_discover_tests(${t} PROPERTIES LABELS ${label} RESOURCE_LOCK command_server DISCOVERY_TIMEOUT 60)
    else()
      gtest_discover_tests(${t} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
