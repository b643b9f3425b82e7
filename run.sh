#!/usr/bin/env bash
# Installs what is missing, builds the release and runs a game folder:
#   ./run.sh [GAME_FOLDER] [--headless] [zornarun options...]
# With no folder it runs the sample game built into build/release/samples (its debug
# copy, with the debugger pages, is build/release/samples/debug). Without a
# display the run is made headless (message boxes go to the terminal), and the sample
# is its headless copy, which ends by itself after its frames.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
zorna_stage "packages" zorna_install_packages "${ZORNA_RUN_PACKAGES[@]}"
zorna_ccache_env

game="build/release/samples"
default_game=1
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  game="$1"
  default_game=0
  shift
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORNA_TESTS=OFF >/dev/null
# Only what the run needs: the runtime, and the sample game when it is the one to run
# (or one of its copies: build/release/samples/debug runs it with the debuggers).
targets=(zornarun)
case "${game%/}" in
  build/release/samples | build/release/samples/*) targets+=(sample_game) ;;
esac
zorna_stage "build" cmake --build build/release -j "$(zorna_jobs)" --target "${targets[@]}"

extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
  echo "run.sh: no display; running headless" >&2
  extra+=(--headless)
fi
if [ "$default_game" = 1 ] && [[ " ${extra[*]} $* " == *" --headless "* ]]; then
  game="build/release/samples/headless"
fi
exec build/release/app/zornarun --game "$game" "${extra[@]}" "$@"
