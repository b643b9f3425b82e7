# Sourced by ./run.sh and ./test.sh: packages, ccache and the CMake configure step.

# Every Debian package the build, the tests and the game need.
ZORNA_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libsdl2-dev libpng-dev libjpeg62-turbo-dev libffi-dev
  imagemagick libogg-dev libvorbis-dev sox vorbis-tools
  lua5.4
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  glslang-dev spirv-cross libspirv-cross-c-shared-dev
)

zorna_install_packages() {
  local missing=() p
  for p in "${ZORNA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Share the compiler cache between checkouts in different folders (CI clones afresh).
zorna_ccache_env() {
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
}

zorna_jobs() { nproc 2>/dev/null || echo 2; }
