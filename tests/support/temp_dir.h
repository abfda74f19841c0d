// A test's own folder under TMPDIR (or /tmp).
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <string>

// A fresh directory "<TMPDIR>/<stem>-XXXXXX", removed by the caller if wanted; empty when it cannot be made.
inline std::string make_temp_dir(const char* stem = "trelvane-test") {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}
