#!/usr/bin/env bash
# Builds the Debian package (corvane_<version>_<arch>.deb) with CPack in
# build-package/: the three commands, their man pages, the desktop entry, the
# icon and the bash completion, built with Debian's compiler and linker flags.
# Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh >&2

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
package=$(ls "$dir"/package/*.deb)
realpath "$package"
