#!/usr/bin/env bash
# Builds the two Debian packages with CPack in build-package/, with Debian's
# compiler and linker flags:
#   corvane_<version>_<arch>.deb        corvane and corvane-reader-sim, their
#                                       man pages and bash completion (no Qt)
#   corvane-setup_<version>_<arch>.deb  the desktop application, its desktop
#                                       entry, icon and man page
# Runs lintian on both where it is installed (scripts/check-package.sh
# installs it). Prints the packages' paths as its last two lines, corvane's
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh build app >&2

dir=build-package
# Debian's flags (optimisation, all of the hardening), given on every
# configure so a changed flag reaches an existing build directory.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_GUI=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF "${flags[@]}" "${launcher[@]}" > "$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log" >&2; exit 1; }
cmake --build "$dir" -j"$(nproc)" >&2
rm -f "$dir"/package/*.deb
(cd "$dir" && cpack -G DEB) >&2
packages=("$dir"/package/corvane_*.deb "$dir"/package/corvane-setup_*.deb)
for package in "${packages[@]}"; do
  [ -f "$package" ] || { echo "package.sh: cpack made no $package" >&2; exit 1; }
done
if command -v lintian > /dev/null; then
  echo "== lintian" >&2
  lintian --fail-on error,warning "${packages[@]}" >&2
else
  echo "lintian is not installed: scripts/check-package.sh runs it." >&2
fi
realpath "${packages[@]}"
