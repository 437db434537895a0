#!/bin/sh
# Writes quandorctl's manual page from the program's own help, so the two
# cannot drift: help2man turns "quandorctl --help" into the page, and every
# command's and subcommand's --help becomes a part of its COMMANDS section.
# Usage: make-man-page.sh QUANDORCTL HAND_WRITTEN.h2m OUTPUT.1
set -eu
program=$1
extra=$2
output=$3
include=$output.h2m

subcommands() {  # the command names listed under "Subcommands:" in a help text
    "$program" "$@" --help | awk '
        /^[A-Za-z ]+:$/ { section = tolower($0); next }
        /^$/ { section = "" }
        section == "subcommands:" && $1 ~ /^[a-z]/ { print $1 }'
}

roff_text() {  # help text as literal lines of roff
    echo ".nf"
    sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    echo ".fi"
}

describe() {  # one command and everything under it
    echo ".SS \"quandorctl $*\""
    # The exit status has a section of its own.
    "$program" "$@" --help | grep -v '^Exit status:' | roff_text
    for sub in $(subcommands "$@"); do
        describe "$@" "$sub"
    done
}

{
    echo "[COMMANDS]"
    printf '%s\n' 'Every command has its own \fB\-\-help\fR; these are their texts.'
    for command in $(subcommands); do
        describe "$command"
    done
    cat "$extra"
} >"$include"

help2man --no-info --section=1 --source="Quandor" \
    --name="program and test digital servos through the USB servo adapter" \
    --include="$include" --output="$output" "$program"
rm -f "$include"
