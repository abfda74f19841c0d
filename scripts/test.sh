#!/usr/bin/env bash
# Sets up, builds and runs every test (headless: SDL dummy drivers, OpenGL under Xvfb).
# --asan: the same under AddressSanitizer and UndefinedBehaviorSanitizer (preset asan, build/asan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [ "${1:-}" = "--asan" ]; then
  preset=asan
  shift
fi
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
repeat=()
# LeakSanitizer's tracer used to crash at the exit of window tests ("Tracer caught signal 11"): it could not size
# the dynamic TLS of the OpenGL driver's threads on this glibc and read a bogus range. The asan test preset has it
# leave dynamic TLS alone (intercept_tls_get_addr=0); should the tracer still fail, a test gets one more run.
[ "$preset" = asan ] && repeat=(--repeat until-pass:2)
ctest --preset "$preset" "${repeat[@]}" "$@"
