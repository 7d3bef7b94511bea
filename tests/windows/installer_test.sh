#!/usr/bin/env bash
# The installer under Wine: /S installs the window
# and the tool under Program Files with a Start-menu entry and an entry in
# Apps; the installed corvane-setup.exe starts; the uninstaller (/S) leaves
# nothing behind.
#   installer_test.sh RUN_UNDER_WINE PREFIX INSTALLER
set -euo pipefail
run=$1
prefix=$2
installer=$3
fail() { echo "installer_test: $*" >&2; exit 1; }

[ -f "$installer" ] || fail "no installer at $installer (scripts/build-windows.sh makes it)"
"$run" "$prefix" --prepare || exit $?  # 125 when Wine cannot start

"$run" "$prefix" "$installer" /S  # returns when it has installed

dir="$prefix/drive_c/Program Files/Corvane"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvane"
for file in corvane-setup.exe corvane.exe uninstall.exe; do
  [ -f "$dir/$file" ] || fail "$file is not installed in $dir"
done
[ -f "$menu/Corvane NX Reader Setup.lnk" ] || fail "no Start-menu entry in $menu"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'
"$run" "$prefix" reg query "$key" /v DisplayName | grep -q "Corvane NX Reader Setup" || fail "not listed in Apps ($key)"
"$run" "$prefix" reg query "$key" /v UninstallString | grep -qi 'uninstall.exe' || fail "no UninstallString in $key"

version=$("$run" "$prefix" "C:\\Program Files\\Corvane\\corvane-setup.exe" --version | tr -d '\r')
[ "$version" = "corvane-setup 1.01" ] || fail "the installed corvane-setup.exe says '$version'"

"$run" "$prefix" "C:\\Program Files\\Corvane\\uninstall.exe" /S
# The uninstaller runs on from a copy of itself: wait for it to be done.
for _ in $(seq 1 600); do [ -e "$dir" ] || [ -e "$menu" ] || break; sleep 0.1; done
[ ! -e "$dir" ] || fail "the uninstaller left $dir: $(ls -A "$dir")"
[ ! -e "$menu" ] || fail "the uninstaller left $menu"
if "$run" "$prefix" reg query "$key" > /dev/null 2>&1; then fail "the uninstaller left $key"; fi
echo "installer_test: installed, started and uninstalled $(basename "$installer")"
