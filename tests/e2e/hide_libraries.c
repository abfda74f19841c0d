// Preloaded into a test's child: dlopen fails for the library names listed in HIDDEN_LIBRARIES (separated by
// colons) as it would where their package is not installed; every other name is opened as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hidden(const char* file) {
  const char* list = getenv("HIDDEN_LIBRARIES");
  const size_t n = strlen(file);
  for (const char* p = list; p && *p;) {
    const char* end = strchr(p, ':');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == n && strncmp(p, file, n) == 0) return 1;
    p = end ? end + 1 : NULL;
  }
  return 0;
}

void* dlopen(const char* file, int mode) {
  void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (file && hidden(file)) {
    // The loader's own error text for a name that is not there.
    char absent[512];
    snprintf(absent, sizeof absent, "/nonexistent/%s", file);
    if (real(absent, mode)) abort();
    return NULL;
  }
  return real(file, mode);
}
