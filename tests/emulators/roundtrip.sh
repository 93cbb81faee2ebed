# shellcheck shell=bash
# The round trip every emulator script runs, sourced by them: each fixture
# is copied, the copy edited by orlen2-state, and the edited copy handed to
# the emulator, which must then hold exactly the edited RAM. What is the
# emulator's own stays in its script, as three functions:
#
#   roundtrip_form FIXTURE          prints the name the result line gives
#                                   the fixture (its form: stored, gzip.mc0)
#   roundtrip_unedited COPY DIR     optional: checks the unedited copy before
#                                   the edit (that it is what its name says,
#                                   or what RAM the emulator loads from it)
#   roundtrip_load COPY DIR         loads the edited COPY in the emulator and
#                                   checks the RAM it then holds; says why not
#
# Each fixture has a folder of its own, DIR; COPY keeps the fixture's name.

# roundtrip_tool TOOL: TOOL as an absolute path (a name is looked up on the
# PATH); fails with a message when it is no program.
roundtrip_tool() {
    local tool=$1
    if [[ $tool != */* ]]; then
        tool=$(command -v "$tool") || { echo "TOOL $1 not found" >&2; return 1; }
    fi
    [[ -f $tool && -x $tool ]] || { echo "TOOL $1 is not a program" >&2; return 1; }
    realpath "$tool"
}

# roundtrip_check DUMP [BASE]: DUMP, the RAM the emulator held (a battery
# file or a dump), must be the edited RAM (check_ram.py edited); otherwise
# the last lines of what differs.
roundtrip_check() {
    local found
    found=$(python3 "$(dirname "${BASH_SOURCE[0]}")/check_ram.py" edited "$@" 2>&1) && return 0
    tail -n 3 <<<"$found" | sed 's/^/  /' >&2
    return 1
}

# roundtrip_each EMULATOR TOOL WORK FIXTURE...: the round trip of each FIXTURE,
# in WORK/1, WORK/2, ... Prints "EMULATOR FORM ok|FAILED" per fixture
# (just "FORM ok|FAILED" when EMULATOR is empty); returns 1 if any failed,
# 2 when TOOL is no program or there is no FIXTURE.
roundtrip_each() {
    local emulator=$1 tool work=$3
    tool=$(roundtrip_tool "$2") || return 2
    shift 3
    (($#)) || { echo "no fixture to try" >&2; return 2; }
    local -a set_args
    read -r -a set_args <<<"$(python3 "$(dirname "${BASH_SOURCE[0]}")/check_ram.py" --set-args)"
    local failed=0 n=0 fixture dir copy result
    for fixture in "$@"; do
        n=$((n + 1))
        dir=$work/$n
        copy=$dir/$(basename "$fixture")
        mkdir -p "$dir"
        result=FAILED
        if [[ ! -f $fixture ]]; then
            echo "$fixture: missing" >&2
        elif ! cp "$fixture" "$copy"; then
            echo "$fixture: not copied" >&2
        elif declare -F roundtrip_unedited >/dev/null && ! roundtrip_unedited "$copy" "$dir"; then
            echo "$fixture: not as expected before the edit" >&2
        elif ! "$tool" set "$copy" "${set_args[@]}" >"$dir/tool.log" 2>&1; then
            echo "$fixture: \`$tool set COPY ${set_args[*]}\` failed:" >&2
            tail -n 5 "$dir/tool.log" | sed 's/^/  /' >&2
        elif roundtrip_load "$copy" "$dir"; then
            result=ok
        fi
        echo "${emulator:+$emulator }$(roundtrip_form "$fixture") $result"
        [[ $result == ok ]] || failed=1
    done
    return "$failed"
}
