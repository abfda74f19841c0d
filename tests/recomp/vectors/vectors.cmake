# The single-instruction 68000 vectors translated at build time: vector_routines writes one source per vector
# file (each vector's instruction as a routine of its own) into generated/recomp_vectors, compiled without
# optimisation into recomp_vector_routines for the conformance test test_recomp_vectors. The folder is
# TRELVANE_M68K_VECTORS at configure time, else ../shared/testdata/m68000, and the test reads that folder only;
# without vector files the test skips.
if(DEFINED ENV{TRELVANE_M68K_VECTORS} AND NOT "$ENV{TRELVANE_M68K_VECTORS}" STREQUAL "")
  set(_vector_dir $ENV{TRELVANE_M68K_VECTORS})
else()
  set(_vector_dir ${CMAKE_SOURCE_DIR}/../shared/testdata/m68000)
endif()
file(GLOB _vector_files CONFIGURE_DEPENDS ${_vector_dir}/*.jsonl)
list(SORT _vector_files)
set(_vector_out ${CMAKE_BINARY_DIR}/generated/recomp_vectors)
set(_vector_names)
set(_vector_sources ${_vector_out}/index.cpp)
foreach(f ${_vector_files})
  get_filename_component(name ${f} NAME)
  string(REGEX REPLACE "\\.jsonl$" "" stem ${name})
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" stem ${stem})
  list(APPEND _vector_names ${name})
  list(APPEND _vector_sources ${_vector_out}/${stem}.cpp)
endforeach()
add_executable(vector_routines ${CMAKE_CURRENT_LIST_DIR}/vector_routines.cpp)
target_include_directories(vector_routines PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vector_routines PRIVATE recompiler_core)
trelvane_warnings(vector_routines)
if(_vector_files)
  add_custom_command(OUTPUT ${_vector_sources}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vector_out}
    COMMAND vector_routines ${_vector_dir} ${_vector_out} ${_vector_names}
    DEPENDS vector_routines ${_vector_files}
    COMMENT "Translating the single-instruction vectors" VERBATIM)
  add_library(recomp_vector_routines STATIC ${_vector_sources})
  target_link_libraries(recomp_vector_routines PUBLIC trelvane_runtime)
  target_include_directories(recomp_vector_routines PRIVATE ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/tests)
  # Thousands of one-instruction routines: compiled for speed of the build, not of the code.
  target_compile_options(recomp_vector_routines PRIVATE -O0 -g0)
  target_link_libraries(recomp_test_recomp_vectors PRIVATE recomp_vector_routines)
  target_compile_definitions(recomp_test_recomp_vectors PRIVATE TRELVANE_VECTOR_ROUTINES=1)
endif()
# The one folder the test reads: the one translated here (another one named at run time is refused).
target_compile_definitions(recomp_test_recomp_vectors PRIVATE TRELVANE_VECTOR_DIR="${_vector_dir}")
