// Save-state files, first form: the machine blocks are not saved yet, so both directions fail.
#include "persist/state_file.h"

#include <cstdio>

int state_file_write(const char* path) {
  std::fprintf(stderr, "[SAVE] save states are not available in this build (%s)\n", path);
  return 0;
}

int state_file_read(const char* path) {
  std::fprintf(stderr, "[LOAD] save states are not available in this build (%s)\n", path);
  return 0;
}
