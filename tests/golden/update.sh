#!/bin/sh
# Rewrites the golden files from a build. Goldens change only on purpose: run this, look at the diff, and give
# the reason in the commit message.
#   tests/golden/update.sh [build-dir]      (default: build/default)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/default}
case $build in /*) ;; *) build=$root/$build ;; esac
exe=$build/trelvane
cart=$build/cart/cart.bin
[ -x "$exe" ] || { echo "update.sh: no trelvane in $build (build it first)" >&2; exit 1; }
[ -f "$cart" ] || { echo "update.sh: no cart.bin in $build/cart" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Work-RAM hash per frame of 600 interpreted frames of the test cartridge, from the main loop's first frame (5) on.
env -u GENESIS_FORCE_INTERP SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy GENESIS_USER_DIR="$work" \
  GENESIS_FORCE_INTERP=1 "$exe" --no-launcher --max-frames 600 --framelog "$work/frames.log" "$cart" \
  2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
tail -n +6 "$work/frames.log" | cut -d' ' -f1,2 > "$here/cart_framelog_wh.txt"
echo "wrote $here/cart_framelog_wh.txt ($(wc -l < "$here/cart_framelog_wh.txt") lines)"

# The launcher's binding-store files (tests/golden/launcher/input): written by their tests in update mode.
for t in "$build"/tests/launcher_test_input_*; do
  [ -x "$t" ] || continue
  TRELVANE_UPDATE_GOLDEN=1 "$t" >/dev/null || { echo "update.sh: $t failed" >&2; exit 1; }
done
echo "wrote $here/launcher/input"
