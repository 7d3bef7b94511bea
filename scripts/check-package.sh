#!/usr/bin/env bash
# Checks the two Debian packages by hand; it takes minutes, root and the
# network, so it is no part of the tests:
#   1. lintian on both packages;
#   2. a fresh Debian 12 made with debootstrap from Debian's mirror, where
#      corvane is installed alone with apt-get (and shown to pull in no Qt
#      library), its commands are run against the simulated reader, then
#      corvane-setup is installed and run, and the removal of both with
#      --purge is checked to leave nothing behind.
#   scripts/check-package.sh [CORVANE.deb CORVANE-SETUP.deb]   (default: scripts/package.sh builds them)
# MIRROR overrides the mirror; KEEP_ROOT=1 keeps the Debian tree it made.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=MIRROR,KEEP_ROOT "$0" "$@"
fi
mirror=${MIRROR:-http://deb.debian.org/debian}

if [ $# -eq 2 ]; then
  packages=("$1" "$2")
elif [ $# -eq 0 ]; then
  mapfile -t packages < <(./scripts/package.sh | tail -n 2)
else
  echo "usage: $0 [CORVANE.deb CORVANE-SETUP.deb]" >&2
  exit 2
fi
cli_package=$(realpath "${packages[0]}")
setup_package=$(realpath "${packages[1]}")

missing=()
for tool in lintian debootstrap; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== lintian $(basename "$cli_package") $(basename "$setup_package")"
lintian --info --display-info --pedantic "$cli_package" "$setup_package" || true

work=$(mktemp -d /var/tmp/corvane-check.XXXXXX)
# The chroot's mounts live in a mount namespace of their own (below), so from
# here the tree is plain directories.
cleanup() {
  if [ "${KEEP_ROOT:-0}" = 1 ]; then echo "kept $work/root"; else rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT
root=$work/root

echo "== debootstrap bookworm (minbase) from $mirror"
# The tools of the checks come with the base system, as on a desktop install.
debootstrap --variant=minbase --include=man-db,bash-completion,desktop-file-utils \
  bookworm "$root" "$mirror" > "$work/debootstrap.log" 2>&1 || { tail -n 30 "$work/debootstrap.log"; exit 1; }
cp "$cli_package" "$setup_package" "$root/tmp/"
cat > "$root/tmp/check.sh" <<'CHECK'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
cli_deb=$1
setup_deb=$2
step() { echo; echo "-- $*"; }
# Every path outside the virtual and scratch file systems and apt's and
# dpkg's own records.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/cache/apt -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \
    -o -path /var/cache/debconf -o -path /var/cache/man \) -prune -o -print | LC_ALL=C sort
}
snapshot > /tmp/before.txt
dpkg-query -W -f '${Package}\n' | LC_ALL=C sort > /tmp/packages-before.txt

step "apt-get install ./$(basename "$cli_deb") alone: no Qt library comes with it"
apt-get update -qq
apt-get install -y -qq "$cli_deb" > /tmp/install.log || { cat /tmp/install.log; exit 1; }
dpkg -s corvane | grep -E '^(Version|Depends|Recommends|Installed-Size):'
qt=$(dpkg-query -W -f '${Package}\n' | grep -E '^(libqt|qt6-|qt5-)' || true)
[ -z "$qt" ] || { echo "corvane pulled in Qt: $qt"; exit 1; }
echo "no Qt package installed"
! command -v corvane-setup || { echo "corvane-setup came with corvane"; exit 1; }
step "copyright notices of corvane: $(grep -c '^Files:' /usr/share/doc/corvane/copyright) Files paragraphs"
grep -E '^(Files|License):' /usr/share/doc/corvane/copyright

step "corvane --version; corvane-reader-sim --version"
corvane --version
corvane-reader-sim --version
step "corvane-reader-sim --help (first lines)"
corvane-reader-sim --help | head -n 4

step "corvane ports (no reader)"
corvane ports
step "a simulated reader: corvane ports, corvane config get --json"
corvane-reader-sim --com 7 < /dev/null > /tmp/sim-out &  # runs until SIGTERM
sim=$!
for _ in $(seq 1 100); do [ -s /tmp/sim-out ] && break; sleep 0.05; done
cat /tmp/sim-out
corvane ports
corvane --port COM7 config get --json
kill "$sim"
wait "$sim"

step "apt-get install ./$(basename "$setup_deb"), which depends on corvane of its version"
apt-get install -y -qq "$setup_deb" > /tmp/install-setup.log || { cat /tmp/install-setup.log; exit 1; }
dpkg -s corvane-setup | grep -E '^(Version|Depends|Installed-Size):'
step "corvane-setup --version; corvane-setup --help"
corvane-setup --version
corvane-setup --help

step "corvane-setup runs (offscreen Qt platform, ended after 3 s)"
status=0
QT_QPA_PLATFORM=offscreen timeout 3 corvane-setup || status=$?
[ "$status" -eq 124 ] && echo "still running after 3 s: started" || { echo "ended with $status"; exit 1; }

step "man corvane (first lines, EXIT STATUS, the micro sign in config set); man -w for each"
MANPAGER=cat MANWIDTH=80 man corvane | head -n 12
MANPAGER=cat MANWIDTH=80 man corvane | sed -n '/^EXIT STATUS/,/^EXAMPLES/p'
MANPAGER=cat MANWIDTH=80 man corvane | grep -A1 -e '--pulse-width'
for command in corvane corvane-reader-sim corvane-setup; do man -w "$command"; done

step "desktop-file-validate /usr/share/applications/corvane-setup.desktop"
desktop-file-validate /usr/share/applications/corvane-setup.desktop && echo valid
ls -l /usr/share/icons/hicolor/scalable/apps/corvane-setup.svg

step "bash completion: loaded on demand by bash-completion, then corvane <TAB> and corvane config set --<TAB>"
bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader corvane
  complete -p corvane
  COMP_WORDS=(corvane ""); COMP_CWORD=1; _corvane; echo "corvane <TAB>: ${COMPREPLY[*]}"
  COMP_WORDS=(corvane config set --r); COMP_CWORD=3; _corvane; echo "corvane config set --r<TAB>: ${COMPREPLY[*]}"
'

step "apt-get remove --purge corvane corvane-setup: no file, no record, no path named corvane"
{ dpkg -L corvane; dpkg -L corvane-setup; } > /tmp/files.txt
apt-get remove --purge -y -qq corvane corvane-setup > /tmp/remove.log
! dpkg-query -W corvane 2>/dev/null || { echo "dpkg still knows corvane"; exit 1; }
! dpkg-query -W corvane-setup 2>/dev/null || { echo "dpkg still knows corvane-setup"; exit 1; }
while read -r path; do [ -d "$path" ] || [ ! -e "$path" ] || { echo "left: $path"; exit 1; }; done < /tmp/files.txt
# (man-db's cache of formatted pages keeps corvane.1 until its daily clean-up,
# as it does for every package's page that was read.)
! find / -xdev -name '*corvane*' ! -path '/tmp/*' ! -path '/var/cache/man/*' | grep . || exit 1
echo "none of its $(wc -l < /tmp/files.txt) paths left"

step "install and purge once more, dependencies in place: the tree is as it was, path for path"
snapshot > /tmp/without.txt
apt-get install -y -qq "$cli_deb" "$setup_deb" > /tmp/install2.log
apt-get remove --purge -y -qq corvane corvane-setup >> /tmp/install2.log
snapshot > /tmp/again.txt
if diff /tmp/without.txt /tmp/again.txt; then echo "no path differs"; else exit 1; fi

step "apt-get autoremove --purge: what the dependencies leave (Debian's doing, for information)"
apt-get autoremove --purge -y -qq > /tmp/autoremove.log
echo "$(grep -c '^Removing' /tmp/autoremove.log) dependencies removed"
snapshot > /tmp/after.txt
comm -13 /tmp/before.txt /tmp/after.txt > /tmp/left.txt
dpkg-query -W -f '${Package}\n' | LC_ALL=C sort | comm -13 /tmp/packages-before.txt - > /tmp/packages-left.txt
echo "packages apt keeps: $(tr '\n' ' ' < /tmp/packages-left.txt)"
for kept in $(cat /tmp/packages-left.txt); do
  echo "  $kept, wanted by: $(apt-cache rdepends --installed --no-suggests "$kept" | sed -n '3,$p' | tr -d ' |' | tr '\n' ' ')"
done
echo "$(wc -l < /tmp/left.txt) paths more than before the first install, outside /usr/share/{mime,locale,doc}:"
grep -vE '^/usr/share/(mime|locale|doc)/' /tmp/left.txt || true
CHECK

echo "== in the fresh Debian 12"
# A private mount namespace: the mounts end with it.
# shellcheck disable=SC2016
unshare --mount --propagation private bash -c '
  set -e
  root=$1
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  chroot "$root" /bin/bash /tmp/check.sh "/tmp/$2" "/tmp/$3"
' _ "$root" "$(basename "$cli_package")" "$(basename "$setup_package")"
echo
echo "== package check passed: $(basename "$cli_package") $(basename "$setup_package")"
