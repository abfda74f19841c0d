// Environment switches (GENESIS_*, TRELVANE_*): each is read once, on first use, and cached.
#pragma once

// The switch's value, or nullptr when it is not set.
const char* env_value(const char* name);
// Present at all (any value, empty included).
bool env_present(const char* name);
// The common reading: set, not empty and not beginning with '0'.
bool env_on(const char* name);
