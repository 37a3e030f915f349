# Shared set-up for the scripts in this folder: sourced, not run.
# Defines VT_ROOT (the repository root) and the functions vt_ensure_packages and vt_build.

VT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The desktop program needs Qt 6 (Widgets, PrintSupport, Svg, Test; the offscreen platform plugin
# comes with them) and DejaVu fonts, without which every text renders as empty boxes. For looking
# at the program on a machine without a display, xvfb and xauth help, but nothing here needs them.
# libeigen3-dev (headers only) serves the exchange line-shape programs dnmr3 and mexico.
# cmark-gfm renders the user guide to HTML (without it the guide is shipped as Markdown).
VT_PACKAGES=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev
  qt6-base-dev qt6-svg-dev fonts-dejavu-core cmark-gfm)

vt_die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Installs the Debian packages that are missing; says nothing when all are there.
vt_ensure_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "$(basename "$0"): not a Debian system; make sure these are installed: ${VT_PACKAGES[*]}" >&2
    return 0
  fi
  local missing=() pkg
  for pkg in "${VT_PACKAGES[@]}"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]]; then
      missing+=("$pkg")
    fi
  done
  ((${#missing[@]} == 0)) && return 0

  local sudo=()
  if [[ "$(id -u)" -ne 0 ]]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "$(basename "$0"): missing packages: ${missing[*]}" >&2
      echo "Install them as root with:" >&2
      echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq update ||
    vt_die "apt-get update failed"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -qq install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    vt_die "could not install: ${missing[*]}"
}

# vt_build DIR [CMAKE_ARGS...]: configures DIR (Release, Ninja) and builds everything in it.
# The output goes to DIR/configure.log and DIR/build.log and is shown only on failure.
vt_build() {
  local dir="$1"
  shift
  local first=0
  [[ -f "$dir/build.ninja" ]] || first=1
  mkdir -p "$dir"
  ((first)) && echo "Building in ${dir#"$VT_ROOT"/}/ (first build: this takes a while)" >&2
  if ! cmake -S "$VT_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    vt_die "configuring $dir failed"
  fi
  if ! cmake --build "$dir" -- --quiet >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    vt_die "building $dir failed"
  fi
}
