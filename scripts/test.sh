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
# LeakSanitizer's tracer itself crashes now and then ("Tracer caught signal 11") when a window test's process
# exits under heavy load; the test had passed. Under the sanitizers such a test gets one more run.
[ "$preset" = asan ] && repeat=(--repeat until-pass:2)
ctest --preset "$preset" "${repeat[@]}" "$@"
