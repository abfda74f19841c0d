#!/usr/bin/env bash
# Sets up, builds and runs trelvane; without a ROM argument (the last argument, an existing file) it plays the
# bundled test cartridge, e.g. `scripts/run.sh --max-frames 600`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
# The program and the cartridge only; scripts/test.sh builds the tests and benchmarks.
cmake --build --preset default --target trelvane trelvane_cart
if [ $# -eq 0 ] || [ ! -f "${!#}" ]; then set -- "$@" build/default/cart/cart.bin; fi
exec build/default/trelvane "$@"
