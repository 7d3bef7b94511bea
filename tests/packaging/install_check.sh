#!/usr/bin/env bash
# cmake --install into a scratch root, then checks what it put there: the
# file list, the desktop entry, the man pages and the bash completion.
#   install_check.sh BUILD_DIR
set -uo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
usr=$root/usr

# Exactly these files.
expected="bin/corvane
bin/corvane-reader-sim
bin/corvane-setup
share/applications/corvane-setup.desktop
share/bash-completion/completions/corvane
share/doc/corvane/changelog.gz
share/doc/corvane/copyright
share/icons/hicolor/scalable/apps/corvane-setup.svg
share/man/man1/corvane-reader-sim.1.gz
share/man/man1/corvane-setup.1.gz
share/man/man1/corvane.1.gz"
installed=$(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the list:
$(diff <(echo "$expected") <(echo "$installed"))"
[ -z "$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside /usr"

# The desktop entry is valid and names the installed command and icon.
entry=$usr/share/applications/corvane-setup.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed command"
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "Icon=$icon_name has no SVG"
grep -qs '<svg' "$usr/share/icons/hicolor/scalable/apps/$icon_name.svg" || fail "the icon is no SVG"

# Each man page: gzip, titled after its command, with a synopsis and
# --version; corvane's page has a subsection for each of its commands.
for command in corvane corvane-reader-sim corvane-setup; do
    page=$(gzip -dc "$usr/share/man/man1/$command.1.gz") || { fail "$command.1.gz is not gzip"; continue; }
    grep -q "^\.TH ${command^^} \"\?1\"\? " <<<"$page" || fail "$command.1: no title for $command"
    grep -q '^\.SH SYNOPSIS' <<<"$page" || fail "$command.1: no synopsis"
    grep -q '^\\fB\\-\\-version\\fR' <<<"$page" || fail "$command.1: no --version"
done
corvane_page=$(gzip -dc "$usr/share/man/man1/corvane.1.gz")
for command in "config get" "config set" "config defaults" ports monitor flash verify; do
    grep -q "^\.SS \"corvane $command " <<<"$corvane_page" || fail "corvane.1: no subsection for $command"
done
grep -q '^\\fB\\-\\-radio\\-power INT\\fR' <<<"$corvane_page" || fail "corvane.1: config set's options missing"

# The completion, against the installed tool: the words up to the cursor,
# separated by commas, then what it offers (exactly, or "~ word" for one word
# among the offers).
export PATH=$usr/bin:$PATH
touch "$root/image one.bin"
completion_cases=(
    "corvane,mon|monitor"
    "corvane,config,s|set"
    "corvane,config,|~ defaults"
    "corvane,config,set,--ra|--radio-power"
    "corvane,config,set,--mode,|ASCII HID"
    "corvane,--port,config,|~ config"
    "corvane,--trace,config,get,--j|--json"
    "corvane,config,set,--radio-power,|"
    "corvane,flash,$root/image|$root/image one.bin"
    "corvane,monitor,--format,|text json csv"
    "corvane,monitor,--k|--keep-going"
    "corvane,--port,COM5,monitor,--output,$root/image|$root/image one.bin"
    "corvane,ports,--j|--json"
)
for case in "${completion_cases[@]}"; do
    words=${case%%|*}
    want=${case#*|}
    got=$(bash -c '
        source "$1"
        IFS=, read -r -a COMP_WORDS <<<"$2"
        [[ $2 == *, ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _corvane
        echo "${COMPREPLY[*]}"
    ' _ "$usr/share/bash-completion/completions/corvane" "$words")
    if [[ $want == "~ "* ]]; then
        [[ " $got " == *" ${want#\~ } "* ]] || fail "completion of '$words': '$got' lacks '${want#\~ }'"
    else
        [ "$got" = "$want" ] || fail "completion of '$words': '$got', not '$want'"
    fi
done

[ $failures -eq 0 ] && echo "install check: all good"
[ $failures -eq 0 ]
