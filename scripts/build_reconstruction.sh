#!/usr/bin/env bash
# Binds a whole build to the reconstruction image of the game's layout, as a user binds one to their copy of the
# game: builds the image (build/default), translates it with -DTRELVANE_ROM in build/reconstruction, runs it
# translated and interpreted (GENESIS_FORCE_INTERP=1) for 1050 frames driven by an input script through the
# modes and a tour of the routines the game reaches only by address, prints the share of routines and
# instructions reached, checks that its save states go on exactly where they were taken, and compares the frame
# logs' work-RAM hashes
# from the script's anchor on: the frame where the main loop's mode 1 has made two turns (its counter at $FFFFAC),
# after the start-up copy and the set-up of mode 0, which take several frames and end in different frames on the
# two cores (the interpreter charges its fixed cycle table, translated code the generator's per-instruction
# timing). From there on the script acts at the same frame of each run. A frame may still differ where one run is
# still inside the same turn's work at the frame's end; the runs must be equal again within three frames, and
# at least 95% of the frames must be equal. A copy with one changed site must then be refused by the generator.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${FRAMES:-1050}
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
# The input script: the anchor, an entry block for the screen modes (slots 6 and 7 read their handler, their
# entries and their range list from $FF0000: the handler is an RTS at $FF6300, one entry with an empty list, an
# empty range list), then mode by mode (the mode word at $FFFFC0) with the link sequence's closing wait released
# (the byte at $FFFF8A), pressing and holding buttons in each, and back to mode 4 after each.
script=$out/modes.script
tour="04E2 04E8 23F8 2402 246C 24A2 24B4 254A 2648 264C 2688 2730 273A 2826 28F2 298A 2D08 2D9E 2E06 2F34 2F36
  2F3C 2FAC 2FB2 300E 3060 3068 306E 3076 30C2 30D0 30D2 3130 31B8 31E4 323E 32DA 3334 3394 33DC 33F8 33FA 3410
  344E 3474 34DA 3504 354C 360E 3622 368A 37AC 37D0 37DC 37E6 37F6 37FA 382A 3890 389E 38E0 3B9C 3C9E 3CAA 3CB8
  3CD4 3D28 3DD0 3E0A 3E56 3E74 3E7C 3F40 3F4E 3F6A 3FE2 412E 4388 44E0 4582 45A8 485E 4904 4914 49AC 49B2 49C0
  49D0 4AAE 4B2C 4B3E 4B62 4B66 4B6A 4B6E 4C1A 4C1E 4C22 4C5A 4C5E 4D32 4D36 4E04 4E1E 4E2A 4E3E 4EA2 4F7E 4F92
  5078 5082 5474 5498 5562 556C 55AA 5680 5688 56F0 56F6 56FC 5708 57D0 5814 5876 58D2 58D6 58DA 58DE 58E2 58E6
  58F6 5986 598E 5990 59A4 59AA 59F8 5C18 5C6A 243C 244E 2F16 2F8A 303E 335A 33B8 38D4 3BAE 4D3A 555A"
{
  echo "WAIT_RAM16 FFFFAC 0002"
  echo "WRITE_RAM8 FFFF8A 01"
  printf 'WRITE_RAM16 FF6300 4E75\nWRITE_RAM32 FF0000 63000001\nWRITE_RAM32 FF0004 00000000\n'
  printf 'WRITE_RAM32 FF0008 00000000\nWRITE_RAM32 FF000C 0000FFFF\nWRITE_RAM32 FF0010 FFFF0000\n'
  printf 'WRITE_RAM16 FFEC46 0020\nPRESS A 3\nWAIT 6\nPRESS START 3\nWAIT 30\n'
  for m in 16 20 24 28 32 36 40 44 8 12 4; do
    # the set-up of mode 40 calls vector $FFFCC2, which then leads to the link sequence (no peer: code 9)
    [ "$m" != 40 ] || echo "WRITE_RAM32 FFFCC4 0000510C"
    # during mode 28 the VBlank vector leads to the graphics module's handler, with every update requested
    [ "$m" != 28 ] || printf 'WRITE_RAM32 FFFBF2 00021D88\nWRITE_RAM8 FFC718 7F\nWRITE_RAM8 FFCF18 FF\n'
    [ "$m" != 32 ] || echo "WRITE_RAM32 FFFBF2 00002E34"
    # the mode handler of slots 8 and 9 does its work only while the word at $FFFA6C is set
    [ "$m" != 32 ] || echo "WRITE_RAM16 FFFA6C 0001"
    printf 'WRITE_RAM16 FFFFC0 %04X\nWRITE_RAM8 FFFF8A 01\n' "$m"
    printf 'PRESS START 3\nWAIT 6\nPRESS A 3\nWAIT 4\nHOLD RIGHT\nWAIT 8\nRELEASE RIGHT\nPRESS B 3\nWAIT 4\n'
    printf 'HOLD DOWN\nPRESS C 3\nWAIT 6\nRELEASE DOWN\nHOLD LEFT\nHOLD UP\nWAIT 6\nRELEASE\nWAIT 4\n'
    # the link sequence's two settling loops take 60 frames; its closing wait ends on $FFFF8A, which the link
    # poll's vector spreads from bit 6 of the pad word at $FFFF8E (no pad reader runs in this mode)
    [ "$m" != 40 ] || printf 'WRITE_RAM16 FFFF8E 0040\nWAIT 40\nWRITE_RAM16 FFFF8E 0000\n'
    # then a while in mode 4 (slot 1), whose per-frame routine reads the pad and counts every turn
    printf 'WRITE_RAM16 FFFFC0 0004\nHOLD RIGHT\nWAIT 6\nRELEASE RIGHT\nPRESS B 2\nWAIT 6\n'
  done
  # The tour: which routine a RAM vector reaches is ROM data, so vector $FFFCBC, which mode 4's per-frame routine
  # calls once a turn (at $000C0C, with D0 = 0, D1 = 3, D2/D6/D7 = $FFFF, D3 = $100, D4 = 3, A0 = $FFFF8E,
  # A2 = $FFF550, A6 = $C00004), leads for two frames each to one routine that the game enters only by address
  # or through a vector, then back to $00328C; the turn's wait word at $FFFF98 is 1 (one turn a frame). The calls
  # run with the registers and work RAM the site leaves, so they compare the translation end to end rather than
  # the game's use of each routine. Left out: what does not come back to the site, or the frames after it, equal
  # on these registers (the endless loop $00020C, the RTE-only handler $002F14, the continuation $00320E and
  # those of the unpacker and the dispatcher, which need their entry's register frame, the stream routines
  # reading work RAM as a stream, and $00240A, $002482, $00337E, $0045E8 and $004A7A, which write or loop
  # through these pointers) and what stops the run on them (a zero divisor at $0027C2, from $002644 and $00274E).
  echo "WRITE_RAM16 FFFF98 0001"
  for t in $tour; do printf 'WRITE_RAM32 FFFCBE 0000%s\nWAIT 2\n' "$t"; done
  printf 'WRITE_RAM32 FFFCBE 0000328C\nWAIT 4\n'
  # then the VBlank vector leads for three frames to the handler at $002EFE (its two vectors, all registers kept)
  printf 'WRITE_RAM32 FFFBF2 00002EFE\nWAIT 3\nWRITE_RAM32 FFFBF2 00002E34\nWAIT 20\n'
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
  # the frame logs from the anchor frame on (the first line the script writes RAM, as the run names it)
  local from
  from=$(sed -n 's/^\[input_script\] WRITE_RAM8 at frame \([0-9]*\) .*/\1/p' "$out/$log.out" | head -1)
  [ -n "$from" ] || { echo "reconstruction: the run never reached the script's anchor ($*)" >&2; exit 1; }
  awk -v from="$from" 'NR > from {print $2}' "$out/$log" >"$out/$log.wh"
}
run translated.log
run interpreted.log GENESIS_FORCE_INTERP=1
n=$(wc -l <"$out/translated.log.wh")
if [ "$n" -lt $((frames / 2)) ] || [ "$(wc -l <"$out/interpreted.log.wh")" -lt $((frames / 2)) ]; then
  echo "reconstruction: a run logged fewer than $((frames / 2)) frames after the anchor" >&2
  exit 1
fi
# Frame by frame from the anchor: the frames equal, and every stretch of differing frames at most three long
# and followed by an equal frame.
if ! paste -d' ' "$out/translated.log.wh" "$out/interpreted.log.wh" | awk '
  NF == 2 { n++; if ($1 == $2) { eq++; run = 0 } else if (++run > 3) { bad = NR } last = ($1 == $2) }
  END {
    printf "reconstruction: %d of %d frames after the anchor with equal work RAM\n", eq, n
    if (bad) { printf "reconstruction: the runs stay apart from frame %d after the anchor\n", bad - 3 > "/dev/stderr"; exit 1 }
    if (!last || eq * 100 < n * 95) { print "reconstruction: the runs end apart or too few frames are equal" > "/dev/stderr"; exit 1 }
  }'; then
  echo "reconstruction: work RAM differs between the translated and the interpreted run" >&2
  exit 1
fi
# Save states of the game build go on as the run that saved them went on: a state saved in the game's first
# frames and one saved after the anchor, by each core, loaded by the saving core before the first frame and in
# the middle of a run; the work RAM of every frame after the load equals the saving run's after the save.
state_run() {  # <name> <script text> [run arguments...] (the core from $core_env)
  local name=$1 text=$2
  shift 2
  printf '%b' "$text" >"$out/$name.script"
  env $core_env "$out/trelvane" --turbo --framelog "$out/$name.log" --input-script "$out/$name.script" "$@" \
    "$image" >"$out/$name.out" 2>&1 || { echo "reconstruction: state run $name failed:" >&2; tail -20 "$out/$name.out" >&2; exit 1; }
}
state_frame() { od -A n -t u8 -j 84 -N 8 "$1" | tr -d ' '; }  # the saved frame counter
same_frames() {  # <saving log> <saved frame> <loading log> <first line after the load> <what>
  local equal total
  read -r equal total < <(paste <(awk -v f="$2" 'NR > f {print $2}' "$1") <(awk -v n="$4" 'NR > n {print $2}' "$3") |
    awk 'NF == 2 { n++; if ($1 == $2) eq++ } END { print eq + 0, n + 0 }')
  if [ "$total" -lt 60 ] || [ "$equal" != "$total" ]; then
    echo "reconstruction: $5: $equal of $total frames after the load equal the saving run's" >&2
    exit 1
  fi
  echo "reconstruction: $5: $total frames after the load equal the saving run's"
}
for core in translated interpreted; do
  core_env=; [ "$core" = interpreted ] && core_env=GENESIS_FORCE_INTERP=1
  for when in early anchor; do
    state=$(cd "$out" && pwd)/state-$core-$when.bin
    rm -f "$state" "$state.sum"
    if [ "$when" = early ]; then at='WAIT 2\n'; else at='WAIT_RAM16 FFFFAC 0002\nWRITE_RAM8 FFFF8A 01\nPRESS A 3\nWAIT 20\n'; fi
    state_run "save-$core-$when" "$(printf "${at}SAVE_STATE %s\nWAIT 200\n" "$state")" --max-frames 400
    [ -f "$state" ] || { echo "reconstruction: no state saved ($core, $when)" >&2; tail -5 "$out/save-$core-$when.out" >&2; exit 1; }
    saved=$(state_frame "$state")
    state_run "start-$core-$when" "WAIT 150\n" --max-frames 120 --load-state "$state"
    same_frames "$out/save-$core-$when.log" "$saved" "$out/start-$core-$when.log" 0 "$core $when save loaded at start"
    state_run "mid-$core-$when" "$(printf 'WAIT 30\nLOAD_STATE %s\nWAIT 150\n' "$state")" --max-frames 150
    asked=$(sed -n 's/.*LOAD_STATE requested at frame \([0-9]*\).*/\1/p' "$out/mid-$core-$when.out")
    same_frames "$out/save-$core-$when.log" "$saved" "$out/mid-$core-$when.log" "$asked" "$core $when save loaded in a run"
  done
done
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
states=$(sort -u "$out/translated.log.wh" | wc -l)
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
echo "reconstruction: $n frames after the anchor compared; changed image refused"
