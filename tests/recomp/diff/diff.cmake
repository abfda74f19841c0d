# The translator's differential test: diff_gen writes generated 68000 programs (program_gen.h), assembles them
# with the m68k binutils and translates each under the game manifests' rule sets into one source. The ctest
# program runs a fixed short seed list; recomp_diff_long (not built by default) runs the seeds listed in
# <build>/recomp_diff_long/seeds.txt, which bench/recomp_diff_long writes batch by batch.
find_program(M68K_NM_DIFF m68k-linux-gnu-nm REQUIRED)
add_executable(diff_gen ${CMAKE_CURRENT_LIST_DIR}/diff_gen.cpp)
target_include_directories(diff_gen PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(diff_gen PRIVATE recompiler_core)
trelvane_warnings(diff_gen)

# trelvane_diff_programs(<library> <folder> SEEDS <seed arguments...> [DEPENDS <files>]): the translated programs
# as a static library.
function(trelvane_diff_programs lib dir)
  cmake_parse_arguments(D "" "" "SEEDS;DEPENDS" ${ARGN})
  set(src ${dir}/programs.cpp)
  add_custom_command(OUTPUT ${src}
    COMMAND diff_gen ${src} ${dir}/work ${CMAKE_SOURCE_DIR}/cart ${CMAKE_SOURCE_DIR}/cart/cart.ld ${M68K_AS} ${M68K_LD}
            ${M68K_OBJCOPY} ${M68K_NM_DIFF} ${D_SEEDS}
    DEPENDS diff_gen ${CMAKE_SOURCE_DIR}/cart/genesis.inc ${CMAKE_SOURCE_DIR}/cart/cart.ld ${D_DEPENDS}
    COMMENT "Generating and translating 68000 programs (${lib})" VERBATIM)
  add_library(${lib} STATIC ${src})
  target_link_libraries(${lib} PUBLIC trelvane_runtime)
  target_include_directories(${lib} PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # Many small routines: compiled for the speed of the build.
  target_compile_options(${lib} PRIVATE -O0 -g0)
endfunction()

set(_diff_seeds 1 2 3 4 5 6 7 8 9 10 11 12)
trelvane_diff_programs(recomp_diff_programs ${CMAKE_BINARY_DIR}/generated/recomp_diff SEEDS ${_diff_seeds})
target_link_libraries(recomp_test_recomp_diff PRIVATE recomp_diff_programs)

set(_diff_long ${CMAKE_BINARY_DIR}/recomp_diff_long)
file(MAKE_DIRECTORY ${_diff_long})
if(NOT EXISTS ${_diff_long}/seeds.txt)
  file(WRITE ${_diff_long}/seeds.txt "1\n")
endif()
trelvane_diff_programs(recomp_diff_long_programs ${_diff_long} SEEDS @${_diff_long}/seeds.txt
  DEPENDS ${_diff_long}/seeds.txt)
set_target_properties(recomp_diff_long_programs PROPERTIES EXCLUDE_FROM_ALL ON)
add_executable(recomp_diff_long EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/recomp_diff_long.cpp
  $<TARGET_OBJECTS:trelvane_test_hooks>)
target_include_directories(recomp_diff_long PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(recomp_diff_long PRIVATE recomp_diff_long_programs trelvane_runtime)
trelvane_warnings(recomp_diff_long)
