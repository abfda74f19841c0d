# The comments' disassembler against the m68k binutils: every opcode the decoder takes, disassembled, checked
# against objdump's mnemonic and length and assembled back by gas. Its own program: it links the generator's
# library, not the runtime.
find_program(M68K_OBJDUMP m68k-linux-gnu-objdump REQUIRED)
add_executable(recomp_disasm_binutils ${CMAKE_CURRENT_LIST_DIR}/disasm_binutils.cpp)
target_include_directories(recomp_disasm_binutils PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(recomp_disasm_binutils PRIVATE recompiler_core GTest::gtest GTest::gtest_main)
target_compile_definitions(recomp_disasm_binutils PRIVATE M68K_OBJDUMP="${M68K_OBJDUMP}" M68K_AS="${M68K_AS}"
  M68K_OBJCOPY="${M68K_OBJCOPY}")
trelvane_warnings(recomp_disasm_binutils)
gtest_discover_tests(recomp_disasm_binutils PROPERTIES LABELS recomp DISCOVERY_TIMEOUT 60)
