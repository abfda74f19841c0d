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
ctest --preset "$preset" "$@"
