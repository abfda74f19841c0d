// One cached reading of every environment switch.
#include "base/env.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {
// Looks each switch up in a map guarded by one mutex and filled from getenv on first use; the
// presence and on/off tests go through the same lookup.
std::mutex g_env_mutex;
std::map<std::string, std::optional<std::string>>& env_cache() {
  static std::map<std::string, std::optional<std::string>> cache;
  return cache;
}
}  // namespace

const char* env_value(const char* name) {
  std::lock_guard<std::mutex> lock(g_env_mutex);
  auto& cache = env_cache();
  auto it = cache.find(name);
  if (it == cache.end()) {
    const char* v = std::getenv(name);
    // An unset switch is remembered too, so setting it later has no effect.
    it = cache.emplace(name, v ? std::optional<std::string>(v) : std::nullopt).first;
  }
  // Entries are never changed or erased, so the pointer outlives the lock.
  return it->second ? it->second->c_str() : nullptr;
}

bool env_present(const char* name) { return env_value(name) != nullptr; }

bool env_on(const char* name) {
  const char* v = env_value(name);
  return v && v[0] != '\0' && v[0] != '0';
}
