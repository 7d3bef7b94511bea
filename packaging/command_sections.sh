#!/bin/sh
# Writes the COMMANDS section of a tool's man page, as a help2man include,
# from the --help of each of its commands: a subsection per command (its
# usage line and description) with its positionals and options, so the page
# follows the tool.
#   command_sections.sh TOOL OUTPUT
set -eu
tool=$1
exec > "$2.tmp"

# The subcommands listed in one --help text (standard input).
subcommands() {
    awk '/^[A-Za-z].*:$/ { section = $0; next }
         section == "Subcommands:" && /^  [a-z]/ { print $1 }'
}

# One command's subsection from its --help text (standard input): the lines
# before "Usage: ..." are the description, that line the synopsis, then entries of the
# Positionals and Options lists ("  FORM  description", or FORM alone with the
# description on the next line; a description wrapped at the terminal's width
# goes on in further indented lines), leaving out the help option they all
# have.
subsection() {
    LC_ALL=C awk '
        function replace(text, from, to,    out, at) {
            out = ""
            while ((at = index(text, from)) > 0) {
                out = out substr(text, 1, at - 1) to
                text = substr(text, at + length(from))
            }
            return out text
        }
        function roff(text) {
            text = replace(text, "\\", "\\e")
            # The micro sign (and the Greek mu written for it) as the
            # string Mu, so the page is plain ASCII whatever its reader.
            text = replace(text, "\316\274", "\\*(Mu")
            text = replace(text, "\302\265", "\\*(Mu")
            if (text ~ /^[.'"'"']/) text = "\\&" text
            return text
        }
        function entry(form, description) {
            if (form ~ /^-h,--help/) return
            print ".TP"
            print "\\fB" replace(roff(form), "-", "\\-") "\\fR"
            print roff(description)
        }
        function flush() {
            if (form != "") entry(form, text)
            form = ""
            text = ""
        }
        /^Usage: / { sub(/^Usage: /, ""); print ".SS \"" $0 "\""; print roff(description); usage = 1; next }
        !usage { description = description == "" ? $0 : description " " $0; next }
        /^[A-Za-z].*:$/ { flush(); section = $0; next }
        section != "Options:" && section != "Positionals:" { next }
        /^  [^ ]/ {
            flush()
            line = substr($0, 3)
            split_at = match(line, /  +/)
            if (split_at > 0) {
                form = substr(line, 1, split_at - 1)
                text = substr(line, split_at + RLENGTH)
            } else {
                form = line
            }
            next
        }
        /^    +[^ ]/ && form != "" { sub(/^ +/, ""); text = text == "" ? $0 : text " " $0; next }
        END { flush() }
    '
}

# Walks the commands depth first; commands that only group others (such as
# "config") get no subsection of their own unless they have options.
walk() {
    help=$("$tool" "$@" --help)
    children=$(printf '%s\n' "$help" | subcommands)
    if [ -z "$children" ] || printf '%s\n' "$help" | grep -q '^  --'; then
        printf '%s\n' "$help" | subsection
    fi
    for child in $children; do
        walk "$@" "$child"
    done
}

echo "[COMMANDS]"
# Mu: the micro sign where the output device has it (UTF-8), else "u", so a
# unit reads "usec" on a plain ASCII terminal.
cat <<'ROFF'
.ie '\*[.T]'utf8' .ds Mu \(mc
.el .ds Mu u
ROFF
for command in $("$tool" --help | subcommands); do
    walk "$command"
done
mv "$2.tmp" "$2"
