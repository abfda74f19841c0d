# Fixture ROMs of tests/recomp translated by the generator with their own manifests (fixtures/<name>.manifest):
# each becomes namespace fx_<name> with table() and identity(), linked into every recomp test program.
find_program(M68K_NM m68k-linux-gnu-nm REQUIRED)
file(GLOB _recomp_manifests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fixtures/*.manifest)
set(_recomp_sources)
foreach(manifest ${_recomp_manifests})
  get_filename_component(name ${manifest} NAME_WE)
  set(bin ${TRELVANE_FIXTURE_OUT}/${name}.bin)
  set(sym ${TRELVANE_FIXTURE_OUT}/${name}.sym)
  add_custom_command(OUTPUT ${sym}
    COMMAND ${M68K_NM} -n -g --defined-only ${TRELVANE_FIXTURE_OUT}/${name}.d/${name}.elf > ${sym}
    DEPENDS ${bin} VERBATIM)
  set(out ${CMAKE_BINARY_DIR}/generated/recomp_fixtures/${name}.cpp)
  trelvane_recompile(${out} IMAGE ${bin} SYMBOLS ${sym} MANIFESTS ${manifest}
    OPTIONS --namespace fx_${name} --table-function table --identity-function identity)
  list(APPEND _recomp_sources ${out})
endforeach()
if(_recomp_sources)
  add_library(recomp_fixture_routines STATIC ${_recomp_sources})
  target_link_libraries(recomp_fixture_routines PUBLIC trelvane_runtime)
  target_include_directories(recomp_fixture_routines PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR})
  file(GLOB _recomp_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
  foreach(src ${_recomp_tests})
    get_filename_component(stem ${src} NAME_WE)
    target_link_libraries(recomp_${stem} PRIVATE recomp_fixture_routines)
    target_compile_definitions(recomp_${stem} PRIVATE TRELVANE_RECOMPILER="$<TARGET_FILE:recompiler>"
      TRELVANE_RECOMP_RULES_SYM="${TRELVANE_FIXTURE_OUT}/recomp_rules.sym" TRELVANE_CART_SYM="${TRELVANE_CART_SYM}")
    add_dependencies(recomp_${stem} recompiler)
  endforeach()
endif()

# A build bound to another image translates the test cartridge for the cartridge's own test.
if(TRELVANE_ROM AND TARGET recomp_test_recomp_cart)
  set(_cart_src ${CMAKE_BINARY_DIR}/generated/cart_translated.cpp)
  trelvane_recompile(${_cart_src} IMAGE ${TRELVANE_CART_BIN} SYMBOLS ${TRELVANE_CART_SYM}
    MANIFESTS ${CMAKE_SOURCE_DIR}/recompiled/cart.manifest
    OPTIONS --namespace cart_translated --table-function table --identity-function identity)
  target_sources(recomp_test_recomp_cart PRIVATE ${_cart_src})
  target_compile_definitions(recomp_test_recomp_cart PRIVATE TRELVANE_CART_TRANSLATION=1)
endif()
