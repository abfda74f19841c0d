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
