#!/usr/bin/env bash
# cmake --install into a scratch root, then checks what it put there: the
# file list, each package's share (the install components: corvane without
# anything of the window), the copyright notices, the desktop entry, the man
# pages and the bash completion.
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
share/doc/corvane-setup/changelog.gz
share/doc/corvane-setup/copyright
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

# The command-line package's component: its files and nothing of the window.
cli_root=$root/cli
DESTDIR=$cli_root cmake --install "$build" --prefix /usr --component cli >/dev/null || fail "install of component cli"
cli_expected="bin/corvane
bin/corvane-reader-sim
share/bash-completion/completions/corvane
share/doc/corvane/changelog.gz
share/doc/corvane/copyright
share/man/man1/corvane-reader-sim.1.gz
share/man/man1/corvane.1.gz"
cli_installed=$(cd "$cli_root/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$cli_installed" = "$cli_expected" ] || fail "component cli differs from its list:
$(diff <(echo "$cli_expected") <(echo "$cli_installed"))"
for program in corvane corvane-reader-sim; do
    ! ldd "$cli_root/usr/bin/$program" | grep -i qt || fail "$program links a Qt library"
done

# Copyright files in Debian's machine-readable form; corvane's names the
# parser and the JSON library compiled into it, each license with its text.
for package in corvane corvane-setup; do
    copyright=$usr/share/doc/$package/copyright
    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "$package's copyright is not in the machine-readable form"
    # Every license a Files paragraph names has its text in a paragraph of its own.
    for license in $(sed -n 's/^License: *\([^ ]*\) *$/\1/p' "$copyright" | sort -u); do
        awk -v name="$license" 'BEGIN { RS = "" } $0 ~ "(^|\n)License: " name "\n " { found = 1 } END { exit !found }' \
            "$copyright" || fail "$package's copyright: no text for license $license"
    done
done
notices=$(cat "$usr/share/doc/corvane/copyright")
grep -q '^Files: usr/include/CLI/\*' <<<"$notices" || fail "corvane's copyright lacks CLI11"
grep -q '^Files: usr/include/nlohmann/\*' <<<"$notices" || fail "corvane's copyright lacks the JSON library"
grep -q '^ Redistribution and use in source and binary forms' <<<"$notices" || fail "no BSD-3-clause text"
grep -q '^ Permission is hereby granted, free of charge' <<<"$notices" || fail "no Expat text"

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
# Plain ASCII roff, so no reader's locale mangles a character; the micro
# sign of config set's pulse options as groff's own.
for command in corvane corvane-reader-sim corvane-setup; do
    ! gzip -dc "$usr/share/man/man1/$command.1.gz" | LC_ALL=C grep -n $'[^\t -~]' \
        || fail "$command.1 holds bytes outside printable ASCII"
    # help2man turns a character it cannot take into question marks.
    ! gzip -dc "$usr/share/man/man1/$command.1.gz" | grep -nF '??' || fail "$command.1 holds mangled characters"
done
grep -q '^\\\*(Musec (20 to 100)' <<<"$corvane_page" || fail "corvane.1: the pulse width's unit is not \\*(Musec"
for section in '"EXIT STATUS"' EXAMPLES RECOVERY; do
    grep -q "^\\.SH $section\$" <<<"$corvane_page" || fail "corvane.1: no $section section"
done
exit_status=$(sed -n '/^\.SH "EXIT STATUS"/,/^\.SH /p' <<<"$corvane_page")
for code in 0 1 2 130; do
    grep -q "^\\.B $code\$" <<<"$exit_status" || fail "corvane.1: EXIT STATUS does not list $code"
done
# Rendered for a UTF-8 terminal the unit reads as the micro sign, for an
# ASCII one as "usec".
if command -v groff >/dev/null; then
    for device in "utf8|"$'\xc2\xb5'"sec (20 to 100)" "ascii|usec (20 to 100)"; do
        rendered=$(gzip -dc "$usr/share/man/man1/corvane.1.gz" | groff -man -T"${device%%|*}" 2>/dev/null | sed 's/.\x08//g')
        grep -qF "${device#*|}" <<<"$rendered" || fail "corvane.1 rendered for ${device%%|*}: no '${device#*|}'"
    done
fi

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
