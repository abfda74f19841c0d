# Fixture ROMs: small single-purpose 68000 programs that tests run in place of the test cartridge.
#
# Usage:
#   trelvane_fixture_rom(<name> <source.s> [more sources...])
# assembles the sources (relative to the calling directory; cart/genesis.inc is on the include path), links
# them with the cartridge's layout (vectors at $000000, optional header at $100, section ".reset" at $000214)
# and writes ${CMAKE_BINARY_DIR}/fixtures/<name>.bin with <name>.map beside it. It sets TRELVANE_FIXTURE_<name>
# to the image path in the caller's scope. Every test and benchmark program gets the compile definitions
#   TRELVANE_FIXTURE_DIR="<build>/fixtures"   and   TRELVANE_FIXTURE_<NAME>="<build>/fixtures/<name>.bin"
# (<NAME> upper-cased, non-alphanumerics as '_') and is built after the fixtures.
#
# Every tests/<area>/.../fixtures/<name>.s is declared automatically, so a test only needs its source beside it:
#   tests/core/fixtures/spin_forever.s  ->  TRELVANE_FIXTURE_SPIN_FOREVER in every test program.

find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)

set(TRELVANE_FIXTURE_OUT ${CMAKE_BINARY_DIR}/fixtures)
set_property(GLOBAL PROPERTY TRELVANE_FIXTURE_NAMES "")
if(NOT TARGET trelvane_fixtures)
  add_custom_target(trelvane_fixtures ALL)
endif()

function(trelvane_fixture_rom name)
  if(ARGC LESS 2)
    message(FATAL_ERROR "trelvane_fixture_rom(${name}): no source given")
  endif()
  get_property(known GLOBAL PROPERTY TRELVANE_FIXTURE_NAMES)
  if(name IN_LIST known)
    message(FATAL_ERROR "trelvane_fixture_rom: fixture '${name}' declared twice")
  endif()
  set(work ${TRELVANE_FIXTURE_OUT}/${name}.d)
  set(objs)
  set(i 0)
  foreach(src ${ARGN})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(srcdir ${src} DIRECTORY)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${work}/${i}_${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${M68K_AS} -m68000 -I${CMAKE_SOURCE_DIR}/cart -I${srcdir} --MD ${obj}.dep -o ${obj} ${src}
      DEPENDS ${src} DEPFILE ${obj}.dep
      COMMENT "Assembling fixture ${name}: ${stem}.s" VERBATIM)
    list(APPEND objs ${obj})
    math(EXPR i "${i} + 1")
  endforeach()
  set(bin ${TRELVANE_FIXTURE_OUT}/${name}.bin)
  add_custom_command(OUTPUT ${bin} ${TRELVANE_FIXTURE_OUT}/${name}.map
    COMMAND ${M68K_LD} --no-warn-rwx-segments -T ${CMAKE_SOURCE_DIR}/cart/cart.ld -Map=${TRELVANE_FIXTURE_OUT}/${name}.map
            -o ${work}/${name}.elf ${objs}
    COMMAND ${M68K_OBJCOPY} -O binary ${work}/${name}.elf ${bin}
    DEPENDS ${objs} ${CMAKE_SOURCE_DIR}/cart/cart.ld
    COMMENT "Linking fixture ROM ${name}.bin" VERBATIM)
  add_custom_target(trelvane_fixture_${name} DEPENDS ${bin})
  add_dependencies(trelvane_fixtures trelvane_fixture_${name})
  set_property(GLOBAL APPEND PROPERTY TRELVANE_FIXTURE_NAMES ${name})
  set(TRELVANE_FIXTURE_${name} ${bin} PARENT_SCOPE)
endfunction()

# Collects the executables of a directory and its sub-directories.
function(_trelvane_fixture_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _trelvane_fixture_collect(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Runs at the end of the top-level configure: hands the fixture paths to every test and benchmark program.
function(_trelvane_fixture_attach)
  get_property(names GLOBAL PROPERTY TRELVANE_FIXTURE_NAMES)
  set(defs TRELVANE_FIXTURE_DIR="${TRELVANE_FIXTURE_OUT}")
  foreach(n ${names})
    string(TOUPPER ${n} up)
    string(MAKE_C_IDENTIFIER ${up} up)
    list(APPEND defs TRELVANE_FIXTURE_${up}="${TRELVANE_FIXTURE_OUT}/${n}.bin")
  endforeach()
  set(programs)
  get_property(subdirs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    if(sub MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
      _trelvane_fixture_collect(${sub} found)
      list(APPEND programs ${found})
    endif()
  endforeach()
  foreach(t ${programs})
    target_compile_definitions(${t} PRIVATE ${defs})
    add_dependencies(${t} trelvane_fixtures)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _trelvane_fixture_attach)

file(GLOB_RECURSE _trelvane_fixture_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.s)
list(FILTER _trelvane_fixture_sources INCLUDE REGEX "/fixtures/[^/]+\\.s$")
foreach(src ${_trelvane_fixture_sources})
  get_filename_component(stem ${src} NAME_WE)
  trelvane_fixture_rom(${stem} ${src})
endforeach()
