#!/bin/sh
# Writes a package's copyright file in Debian's machine-readable form: this
# project's own notice, then a paragraph for each third-party work compiled
# into the package's programs, with its license text. Those are taken from
# the copyright file of the Debian package whose headers were compiled in:
# the paragraphs that cover the work itself (Files: * and its include/
# tree; not its tests, tools or Debian's packaging), their paths given as
# installed, and the License paragraphs they name.
#   third_party_notices.sh OUTPUT OWN_COPYRIGHT [DEBIAN_PACKAGE:HEADER_DIR:DESCRIPTION]...
# for example libcli11-dev:usr/include/CLI:"CLI11, the command-line parser".
set -eu
output=$1
own=$2
shift 2
exec > "$output.tmp"

cat "$own"
for work in "$@"; do
    package=${work%%:*}
    rest=${work#*:}
    headers=${rest%%:*}
    description=${rest#*:}
    source=/usr/share/doc/$package/copyright
    [ -r "$source" ] || { echo "third_party_notices.sh: $source is missing (install $package)" >&2; exit 1; }
    version=$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null || echo unknown)
    awk -v headers="$headers" -v description="$description" -v package="$package" -v version="$version" '
        # Paragraphs are separated by empty lines; fields start in column 1.
        BEGIN { RS = ""; FS = "\n" }
        function field(paragraph, name,    lines, count, i, value, taking) {
            count = split(paragraph, lines, "\n")
            value = ""; taking = 0
            for (i = 1; i <= count; i++) {
                if (lines[i] ~ "^" name ":") { value = lines[i]; taking = 1; continue }
                if (taking && lines[i] ~ /^[ \t]/) { value = value "\n" lines[i]; continue }
                taking = 0
            }
            return value
        }
        # A path of the source tree as installed: the headers in HEADER_DIR.
        function installed(pattern) {
            if (pattern == "*") return headers "/*"
            sub(/^include\/[^\/]*\//, "", pattern)
            return headers "/" pattern
        }
        $1 ~ /^Files:/ {
            files = $1; sub(/^Files:[ \t]*/, "", files)
            count = split(files, patterns, /[ \t]+/)
            kept = ""
            for (i = 1; i <= count; i++) {
                if (patterns[i] == "*" || patterns[i] ~ /^include\//) kept = kept " " installed(patterns[i])
            }
            if (kept == "") next
            license = field($0, "License")
            name = license; sub(/^License:[ \t]*/, "", name); sub(/\n.*/, "", name)
            wanted[name] = 1
            paragraphs[++found] = "Files:" kept "\n" field($0, "Copyright") "\n" license
            next
        }
        $1 ~ /^License:/ {
            name = $1; sub(/^License:[ \t]*/, "", name)
            texts[name] = $0
        }
        END {
            for (i = 1; i <= found; i++) {
                printf "\n%s\n", paragraphs[i]
                if (i == 1) printf "Comment: %s, compiled in from its headers.\n Taken from the copyright file of Debian'"'"'s package %s %s.\n", description, package, version
            }
            for (name in wanted) if (name in texts) printf "\n%s\n", texts[name]
        }
    ' "$source"
done
mv "$output.tmp" "$output"
