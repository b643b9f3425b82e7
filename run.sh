#!/usr/bin/env bash
# Installs what is missing, builds the release and runs a game folder (default: samples/).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
zorna_install_packages
zorna_ccache_env

game="${1:-samples}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORNA_TESTS=OFF >/dev/null
cmake --build build/release -j "$(zorna_jobs)"
shift || true
exec build/release/app/zornarun --game "$game" "$@"
