#!/usr/bin/env bash
# Binds a whole build to the reconstruction image of the game's layout, as a user binds one to their copy of the
# game: builds the image (build/default), translates it with -DTRELVANE_ROM in build/reconstruction, runs it
# translated and interpreted (GENESIS_FORCE_INTERP=1) for 600 frames driven by an input script through the
# modes, prints the share of routines and instructions reached, and compares the frame logs' work-RAM
# hashes from the first frame after start-up on (the start-up copies 48 KiB into work RAM across the first three
# frame ends, which the two cores reach at different instructions). A copy with one changed site must then be
# refused by the generator.
# The test run calls it with RECON_IMAGE and RECON_RECOMPILER (built by its own build) and RECON_OUT; alone, it
# builds both in build/default and binds build/reconstruction.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${FRAMES:-600}
startup=${STARTUP_FRAMES:-4}
image=${RECON_IMAGE:-}
recompiler=${RECON_RECOMPILER:-}
out=${RECON_OUT:-build/reconstruction}
if [ -z "$image" ] || [ -z "$recompiler" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j4 --target trelvane_reconstruction recompiler
  image=$PWD/build/default/reconstruction/reconstruction.bin
  recompiler=$PWD/build/default/tools/recompiler/recompiler
fi
[ -f "$image" ] && [ -x "$recompiler" ] || { echo "reconstruction: no image at $image or generator at $recompiler" >&2; exit 1; }
# Configured and built exactly as the README tells a player to bind a build to their copy of the game.
cmake -S . -B "$out" -G Ninja -DTRELVANE_ROM="$image" >/dev/null
cmake --build "$out" -j4 >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
grep '^recompiler: ' "$out/build.log" || true
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# The input script drives the run through the main loop's twelve modes (the mode word at $FFFFC0) and past the
# link sequence's closing wait (the byte at $FFFF8A, which no routine of the stand-in sets), pressing and holding
# buttons in each. (The stand-in's RAM vectors lead to bare returns, so the frame delay at $0050C2 never ends:
# the runs stay in the first delay the main loop reaches, and the share printed below stays small.)
script=$out/modes.script
{
  echo "WAIT 20"
  for m in 0 4 8 12 16 20 24 28 32 36 40 44; do
    printf 'WRITE_RAM16 FFFFC0 %04X\nWRITE_RAM8 FFFF8A 01\n' "$m"
    printf 'PRESS START 3\nWAIT 6\nPRESS A 3\nWAIT 4\nHOLD RIGHT\nWAIT 8\nRELEASE RIGHT\nPRESS B 3\nWAIT 4\n'
    printf 'HOLD DOWN\nPRESS C 3\nWAIT 6\nRELEASE DOWN\nHOLD LEFT\nHOLD UP\nWAIT 6\nRELEASE\nWAIT 4\n'
  done
} >"$script"
run() {  # <log> [env...]
  local log=$1
  shift
  env "$@" "$out/trelvane" --turbo --max-frames "$frames" --framelog "$out/$log" --input-script "$script" \
    --exec-coverage-out "$out/$log.coverage" "$image" >"$out/$log.out" 2>&1 || {
    echo "reconstruction run failed ($*):" >&2
    tail -20 "$out/$log.out" >&2
    exit 1
  }
  awk -v skip="$startup" 'NR > skip {print $1, $2}' "$out/$log" >"$out/$log.wh"
}
run translated.log
run interpreted.log GENESIS_FORCE_INTERP=1
n=$(wc -l <"$out/translated.log.wh")
if [ "$n" -lt $((frames - startup)) ]; then
  echo "reconstruction: the translated run logged $n frames of $frames" >&2
  exit 1
fi
if ! diff -q "$out/translated.log.wh" "$out/interpreted.log.wh" >/dev/null; then
  echo "reconstruction: work RAM differs between the translated and the interpreted run; first frames:" >&2
  diff "$out/translated.log.wh" "$out/interpreted.log.wh" | head -6 >&2
  exit 1
fi
# What the runs reached: the interpreted run's executed addresses against the translated routines' entries and
# instructions (the notes of the generated source).
generated=$out/generated/recompiled_routines.cpp
grep -oE '^ *// \$[0-9A-F]{6}' "$generated" | grep -oE '[0-9A-F]{6}' | sort -u >"$out/instructions.txt"
grep '^// entries:' "$generated" | grep -oE '[0-9A-F]{6}' | sort -u >"$out/entries.txt"
grep -v '^#' "$out/interpreted.log.coverage" | sort -u >"$out/reached.txt"
share() {  # <list>: "<reached> of <all> (<percent>%)"
  local all reached
  all=$(wc -l <"$1")
  reached=$(comm -12 "$1" "$out/reached.txt" | wc -l)
  echo "$reached of $all ($((100 * reached / (all > 0 ? all : 1)))%)"
}
states=$(cut -d' ' -f2 "$out/translated.log.wh" | sort -u | wc -l)
echo "reconstruction: reached $(share "$out/entries.txt") routine entries and $(share "$out/instructions.txt")" \
  "translated instructions; $states distinct work-RAM states"
# One changed site (the computed call of the VBlank handler at $002E5E becomes NOPs) must stop the build.
mutated=$out/mutated.bin
cp "$image" "$mutated"
printf '\x4E\x71\x4E\x71' | dd of="$mutated" bs=1 seek=$((0x2E5E)) conv=notrunc status=none
args=(--image "$mutated" --out "$out/mutated.cpp")
for m in recompiled/game/*.manifest; do args+=(--manifest "$m"); done
if "$recompiler" "${args[@]}" 2>"$out/mutated.err"; then
  echo "reconstruction: the generator accepted a changed image" >&2
  exit 1
fi
grep -q 'at \$002E5E' "$out/mutated.err" || { cat "$out/mutated.err" >&2; exit 1; }
[ ! -e "$out/mutated.cpp" ] || { echo "reconstruction: output written for a refused image" >&2; exit 1; }
echo "reconstruction: $n frames after start-up, translated and interpreted work RAM equal; changed image refused"
