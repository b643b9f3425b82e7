# Sourced by ./run.sh and ./test.sh: packages, ccache and build helpers.

# What building and running a game needs (./run.sh).
ZORNA_RUN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld
  zlib1g-dev libsdl2-dev libpng-dev libjpeg62-turbo-dev libffi-dev
  libogg-dev libvorbis-dev libgtk-3-dev libcurl4-openssl-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  glslang-dev glslang-tools spirv-tools spirv-cross libspirv-cross-c-shared-dev
  libcpp-httplib-dev nlohmann-json3-dev xdg-utils
)

# What the tests, the fuzzers, the outside reference tools and the benchmarks add
# (./test.sh installs both lists).
ZORNA_TEST_PACKAGES=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  imagemagick sox vorbis-tools xvfb libx11-dev openbox xdotool
  lua5.4 luajit
  libssl-dev libpixman-1-dev libglm-dev
  chromium chromium-driver python3-selenium
)

# Every package the project installs; ../shared/tools/check-packages reads this one.
ZORNA_PACKAGES=("${ZORNA_RUN_PACKAGES[@]}" "${ZORNA_TEST_PACKAGES[@]}")

# zorna_install_packages PACKAGE...: installs those not installed yet, without asking.
zorna_install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${#missing[@]} packages with apt-get: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  # apt-get's own lines show how far it is: a first install downloads for minutes.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o Dpkg::Progress-Fancy=1 "${missing[@]}"
}

# Share the compiler cache between checkouts in different folders (CI clones afresh).
# It is made with every folder above it: a new account's home holds no .cache yet. An
# account without a home to write in (HOME unset, empty or read-only) keeps it in the
# checkout's build folder.
zorna_ccache_env() {
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  if [ -z "${CCACHE_DIR:-}" ]; then
    CCACHE_DIR="$PWD/build/ccache"
    case "${HOME:-}" in
      /*) if mkdir -p "$HOME/.cache/ccache" 2>/dev/null && [ -w "$HOME/.cache/ccache" ]; then
            CCACHE_DIR="$HOME/.cache/ccache"
          fi ;;
    esac
  fi
  mkdir -p "$CCACHE_DIR"
  export CCACHE_DIR
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
}

zorna_jobs() { nproc 2>/dev/null || echo 2; }

# zorna_fresh_precompiled DIR, after the configure step: a build folder whose
# precompiled headers were made before an upgrade of the system's packages (or before
# this check) drops them. A package's headers keep the times
# they were packed with, older than the precompiled header, so the build sees nothing to
# remake, and the compiler refuses the header ("has been modified since the precompiled
# header was built").
zorna_fresh_precompiled() {
  local dir="$1" stamp packages
  stamp="$dir/.zorna-packages"
  packages="$(dpkg-query -W -f='${Package} ${Version}\n' 2>/dev/null | sort | md5sum)"
  [ -d "$dir" ] || return 0
  if [ "$(cat "$stamp" 2>/dev/null)" != "$packages" ]; then
    find "$dir" \( -name '*.pch' -o -name '*.gch' \) -type f -delete
  fi
  printf '%s\n' "$packages" >"$stamp"
}

# zorna_stage NAME COMMAND...: runs one stage and prints its wall and CPU time (its
# children's included), so that a slow run shows where the time went.
zorna_stage() {
  local name="$1" TIMEFORMAT
  shift
  TIMEFORMAT="stage $name: %R s wall, %U s user, %S s sys"
  time "$@"
}

# zorna_test_counts DIR: adds up the GoogleTest reports the test programs wrote in DIR.
zorna_test_counts() {
  cat "$1"/*.xml 2>/dev/null | awk '
    /<testcase / { total++; open = 1; failed = 0; if ($0 ~ /result="skipped"/) skipped++ }
    /<failure/ && open && !failed { failures++; failed = 1 }
    /<testcase .*\/>[[:space:]]*$/ || /<\/testcase>/ { open = 0 }
    END { printf "%d GoogleTest tests: %d passed, %d skipped, %d failed\n",
                 total, total - skipped - failures, skipped, failures }'
}
