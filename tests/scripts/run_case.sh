#!/bin/sh
# run_case.sh VORN DIR NAME - runs one script case and compares what it
# printed and how it ended with what the case expects.
#
# A case is DIR/NAME.vn (the program) or DIR/NAME.args (the command line),
# with beside it:
#   NAME.args    the arguments given to vorn, one per line, taken exactly;
#                {vn} in a line stands for NAME.vn. Without it the one
#                argument is NAME.vn.
#   NAME.out     the expected standard output (none: empty)
#   NAME.err     the expected standard error (none: empty)
#   NAME.status  the expected exit status (none: 0)
#   NAME.env     NAME=value lines added to the environment
#   NAME.in      the standard input (none: empty)
# In NAME.out and NAME.err, {vorn} stands for the path vorn was run by.
# The case runs in DIR, so file names in messages are as the case wrote
# them.
set -u
vorn=$1
dir=$2
name=$3
cd "$dir" || exit 2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/vorn-case.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT

set --
if [ -f "$name.args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        *"{vn}"*) line="${line%%\{vn\}*}$name.vn${line#*\{vn\}}" ;;
        esac
        set -- "$@" "$line"
    done <"$name.args"
else
    set -- "$name.vn"
fi

input=/dev/null
[ -f "$name.in" ] && input=$name.in
(
    # No core image from a case that dumps one (-u).
    ulimit -c 0
    # The case's environment is vorn's alone.
    if [ -f "$name.env" ]; then
        while IFS= read -r assignment || [ -n "$assignment" ]; do
            [ -n "$assignment" ] && export "$assignment"
        done <"$name.env"
    fi
    exec "$vorn" "$@"
) <"$input" >"$tmp/out" 2>"$tmp/err"
status=$?

# {vorn} in an expectation stands for the program as it was started.
vorn_pattern=$(printf '%s' "$vorn" | sed 's/[\\|&]/\\&/g')
expect() {
    if [ -f "$1" ]; then sed "s|{vorn}|$vorn_pattern|g" "$1" >"$2"; else : >"$2"; fi
}
expect "$name.out" "$tmp/want.out"
expect "$name.err" "$tmp/want.err"
want_status=0
[ -f "$name.status" ] && want_status=$(tr -d ' \n' <"$name.status")

failed=0
if ! cmp -s "$tmp/want.out" "$tmp/out"; then
    echo "$name: standard output differs:"
    diff -u "$tmp/want.out" "$tmp/out" | tail -n +3
    failed=1
fi
if ! cmp -s "$tmp/want.err" "$tmp/err"; then
    echo "$name: standard error differs:"
    diff -u "$tmp/want.err" "$tmp/err" | tail -n +3
    failed=1
fi
if [ "$status" != "$want_status" ]; then
    echo "$name: exit status $status, expected $want_status"
    failed=1
fi
exit $failed
