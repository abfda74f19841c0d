# The reconstruction image translated with the game manifests into namespace game_ab (table(), identity()),
# linked into the test programs of this folder.
set(_game_ab_src ${CMAKE_BINARY_DIR}/generated/game_ab/reconstruction.cpp)
trelvane_recompile(${_game_ab_src} IMAGE ${TRELVANE_RECONSTRUCTION_BIN} MANIFESTS ${TRELVANE_GAME_MANIFESTS}
  OPTIONS --namespace game_ab --table-function table --identity-function identity
  DEPENDS trelvane_reconstruction)
add_library(game_ab_routines STATIC ${_game_ab_src})
target_link_libraries(game_ab_routines PUBLIC trelvane_runtime)
target_include_directories(game_ab_routines PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR})
string(REPLACE ";" "|" _game_manifests_joined "${TRELVANE_GAME_MANIFESTS}")
file(GLOB _game_ab_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
foreach(src ${_game_ab_tests})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(recomp_${stem} PRIVATE game_ab_routines)
  target_compile_definitions(recomp_${stem} PRIVATE
    TRELVANE_RECONSTRUCTION="${TRELVANE_RECONSTRUCTION_BIN}" TRELVANE_GAME_AB_SOURCE="${_game_ab_src}"
    TRELVANE_RECOMPILER="$<TARGET_FILE:recompiler>"
    TRELVANE_GAME_MANIFESTS="${_game_manifests_joined}")
  add_dependencies(recomp_${stem} recompiler trelvane_reconstruction)
endforeach()

# A copy changed at every soft mark's site, translated into namespace game_soft for test_game_ab_soft (its
# routines against the interpreter).
add_executable(soften_image ${CMAKE_CURRENT_LIST_DIR}/soften_image.cpp)
target_include_directories(soften_image PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(soften_image PRIVATE trelvane_m68k_decode)
trelvane_warnings(soften_image)
set(_game_soft_bin ${CMAKE_BINARY_DIR}/generated/game_soft/softened.bin)
set(_game_soft_src ${CMAKE_BINARY_DIR}/generated/game_soft/softened.cpp)
add_custom_command(OUTPUT ${_game_soft_bin}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/game_soft
  COMMAND soften_image ${TRELVANE_RECONSTRUCTION_BIN} ${_game_soft_bin} ${TRELVANE_GAME_MANIFESTS}
  DEPENDS soften_image trelvane_reconstruction ${TRELVANE_RECONSTRUCTION_BIN} ${TRELVANE_GAME_MANIFESTS}
  COMMENT "Changing the reconstruction at its soft marks" VERBATIM)
trelvane_recompile(${_game_soft_src} IMAGE ${_game_soft_bin} MANIFESTS ${TRELVANE_GAME_MANIFESTS}
  OPTIONS --namespace game_soft --table-function table --identity-function identity)
add_library(game_soft_routines STATIC ${_game_soft_src})
target_link_libraries(game_soft_routines PUBLIC trelvane_runtime)
target_include_directories(game_soft_routines PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR})
target_link_libraries(recomp_test_game_ab_soft PRIVATE game_soft_routines)
target_compile_definitions(recomp_test_game_ab_soft PRIVATE TRELVANE_GAME_SOFT_IMAGE="${_game_soft_bin}"
  TRELVANE_GAME_SOFT_SOURCE="${_game_soft_src}")

# The whole program bound to the reconstruction in a build folder of its own (reconstruction_bound), run
# translated and interpreted; not under the sanitizers (a second full build there adds nothing the plain one
# does not check).
if(NOT CMAKE_CXX_FLAGS MATCHES "fsanitize")
  add_test(NAME recomp.reconstruction_bound
    COMMAND ${CMAKE_COMMAND} -E env RECON_IMAGE=${TRELVANE_RECONSTRUCTION_BIN}
            RECON_RECOMPILER=$<TARGET_FILE:recompiler> RECON_OUT=${CMAKE_BINARY_DIR}/reconstruction_bound
            bash ${CMAKE_SOURCE_DIR}/scripts/build_reconstruction.sh)
  set_tests_properties(recomp.reconstruction_bound PROPERTIES LABELS "recomp;reconstruction" TIMEOUT 2400)
endif()
