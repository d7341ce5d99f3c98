#!/usr/bin/env bash
# The project's two commands, each doing all set-up on a fresh Debian 12 machine:
#   ./build.sh run    build the programs (release, in build-run), install a demo root and run the
#                     main job on the simulated controller (the windowed manager on a display,
#                     else the headless demo); installs only what building and running need
#   ./build.sh test   build and run every test (normal build, sanitizer build, short fuzz runs)
#   ./build.sh package [--install]   build the Debian package in build-package (and install it
#                     with apt-get)
set -euo pipefail
cd "$(dirname "$0")"
HERE=$(pwd)
JOBS=${JOBS:-$(nproc)}

# What building and running the programs needs (compiler, build tools, the libraries they link).
RUN_PACKAGES=(cmake ninja-build g++ pkg-config libsimpleini-dev libzip-dev qt6-base-dev)
# Everything: the run packages plus what the tests, benchmarks, fuzzers and the package build use.
PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev xvfb xauth x11-utils x11-apps xdotool netpbm
          zip dpkg-dev lintian glabels cups-client poppler-utils acl)

install_packages() {  # [package...]: the given packages, else the whole list
  local wanted=("$@")
  ((${#wanted[@]})) || wanted=("${PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    local SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Tests and the demo share one moderately optimised build without debug information:
# it keeps the whole test command well inside CI's time on two cores.
BUILD_FLAGS=(-DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1" "-DCMAKE_C_FLAGS=-O1")
# The normal build has the windows (Qt 6); the sanitizer build leaves them out.
WINDOWS=(-DZARN_WITH_WINDOWS=ON)

# A compiler cache, where the machine has one, makes a second build of unchanged units cheap.
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure_build() {  # dir, extra cmake args... [--target T]
  local dir=$1; shift
  local target=()
  if [ "${1:-}" = "--target" ]; then target=(--target "$2"); shift 2; fi
  cmake -S . -B "$dir" -G Ninja "${BUILD_FLAGS[@]}" "${LAUNCHER[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" "${target[@]}"
}

cmd_test() {
  install_packages
  echo "== build (normal)"
  configure_build build "${WINDOWS[@]}"
  echo "== tests (normal)"
  (cd build && ctest --output-on-failure -j "$JOBS" --timeout 120) | tee build/ctest.log
  echo "== build (address+undefined sanitizers, non-window code)"
  configure_build build-asan -DZARN_SANITIZE=ON -DZARN_BENCH=OFF -DZARN_WITH_WINDOWS=OFF
  echo "== tests (sanitizers)"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$JOBS" --timeout 240) | tee build-asan/ctest.log
  if [ -d fuzz ] && ls fuzz/*.cmake >/dev/null 2>&1; then
    echo "== fuzzers (short runs)"
    CC=clang-14 CXX=clang++-14 configure_build build-fuzz --target fuzzers -DZARN_FUZZ=ON -DZARN_TESTS=OFF -DZARN_BENCH=OFF
    tools/run-fuzzers.sh build-fuzz 3
  fi
  # One closing line over both test runs (a failing run has stopped the script already).
  local total
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build/ctest.log build-asan/ctest.log |
          awk '{s+=$1} END {print s+0}')
  echo "tests: $total passed, 0 failed"
}

# The programs that `run` installs and starts: manager (with its windows), device library,
# backup tool and the command-line tools.
RUN_TARGETS=(zarn mub yorbex dcbsim mubctl zarn-host)

cmd_run() {
  install_packages "${RUN_PACKAGES[@]}"
  # A release build of the programs alone, in its own folder so it never fights the test build.
  echo "== build (release: ${RUN_TARGETS[*]})"
  cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_BENCH=OFF \
        "${WINDOWS[@]}" >/dev/null
  cmake --build build-run -j "$JOBS" --target "${RUN_TARGETS[@]}"
  local root=${ZARN_DEMO_ROOT:-$HERE/build-run/demo-root}
  rm -rf "$root"
  cmake --install build-run --prefix "$root" >/dev/null
  echo "== demo installation in $root"
  tools/demo.sh "$root"
}

# The package has its own build: release optimisation with Debian's hardening flags
# (dpkg-buildflags: fortify, stack protector, relro and bind-now; executables are PIE), without
# debug information, tests or benchmarks.
PACKAGE_BUILD=build-package
cmd_package() {
  install_packages
  local CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g \
          dpkg-buildflags --export=sh)"
  cmake -S . -B "$PACKAGE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=-DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG" \
        "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" \
        "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" \
        -DZARN_TESTS=OFF -DZARN_BENCH=OFF "${WINDOWS[@]}" >/dev/null
  cmake --build "$PACKAGE_BUILD" -j "$JOBS"
  rm -rf "$PACKAGE_BUILD/package"
  (cd "$PACKAGE_BUILD" && cpack -G DEB -B "$HERE/$PACKAGE_BUILD/package" >/dev/null)
  local deb
  deb=$(ls "$HERE/$PACKAGE_BUILD"/package/zarn_*.deb)
  echo "== package: $deb"
  if [ "${1:-}" = "--install" ]; then
    local SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "$deb"
  fi
}

case "${1:-}" in
  run) cmd_run ;;
  test) cmd_test ;;
  package) cmd_package "${2:-}" ;;
  *) echo "usage: $0 run|test|package [--install]"; exit 2 ;;
esac
