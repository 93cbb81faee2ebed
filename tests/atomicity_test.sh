#!/usr/bin/env bash
# Kills, or fails with EIO, `orlen2-state set` at each of its system calls
# in turn (strace's fault injection), for a state saved in place (Nesticle,
# FCEUX uncompressed), one replaced whole (FCEUX compressed) and one
# rewritten whole in place behind a copy (FCEUX compressed, with a second
# hard link). Afterwards the file must hold the old state or the new one,
# never a mix, under each of its names; a run that reports success must
# have saved the new one and kept the old one in the history, whole (or
# said it could not); a failed run leaves no other file behind, and
# after a killed one the next save clears what it left. A killed rewrite
# may leave the file torn, but then its copy holds the old state whole, and
# `restore` puts it back under every name; a rewrite that wrote everything
# but failed a later step keeps its new state through `restore`.
# Usage: atomicity_test.sh ORLEN2_STATE FIXTURE_DIR
set -euo pipefail
tool=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Where the tool marks its copies for a file's names in other folders.
export HOME=$work/home
unset XDG_STATE_HOME
set_args=(--lives 7 --life 200 --magic 100 --sword 5 --life-level 6 --magic-level 4
          --life-potions 3 --magic-containers 2 --all-spells --all-items --thrust)

head -c 16384 /dev/urandom >"$work/nesticle.st0"
cp "$fixtures/fceux/orlen2-test-stored.fc0" "$work/stored.fc0"
cp "$fixtures/fceux/orlen2-test-compressed.fc0" "$work/compressed.fc0"
cp "$fixtures/fceux/orlen2-test-compressed.fc0" "$work/linked.fc0"

# The state, and for linked.fc0 its second name.
place() {
  cp "$work/old" "$name"
  if [ "$original" = linked.fc0 ]; then ln "$name" "$dir/other.fc0"; fi
}

# A name of the file in another folder finds the copy a save killed at
# the same point leaves: a save through it either settles the copy first
# (it is gone, so no restore through the first name can undo this save) or
# is refused, saying why, the file as the kill left it. It once went on,
# the copy left behind.
elsewhere_after_kill() {
  local run=$work/else-run other=$work/else-other said status=0
  rm -rf "$run" "$other" && mkdir "$run" "$other"
  cp "$work/old" "$run/$original" && ln "$run/$original" "$run/other.fc0"
  strace -f -qq -o /dev/null -e trace="$syscall" -e inject="$syscall:signal=KILL:when=$n" \
    "$tool" set "$run/$original" "${set_args[@]}" >/dev/null 2>&1 || true
  [ -e "$run/.$original.orlen2.bak" ] || return 0
  ln "$run/$original" "$other/slot.fc0"
  cp "$run/$original" "$work/before"
  said=$("$tool" set "$other/slot.fc0" --lives 1 2>&1 >/dev/null) || status=$?
  if { [ "$status" -eq 0 ] && [ -e "$run/.$original.orlen2.bak" ]; } ||
    { [ "$status" -ne 0 ] && { ! grep -q "was interrupted" <<<"$said" || ! cmp -s "$run/$original" "$work/before"; }; }; then
    echo "ELSEWHERE: $original: a save through a name in another folder, exit $status (\"$said\"), after $what"
    failures=$((failures + 1))
  fi
  elsewhere_checked=1
  echo "a save through a name in another folder, after a kill at $syscall #$n: checked"
}

# restore of the file in $dir that a killed save left with its copy, on a copy of the folder, with each of
# its stat calls failing in turn: whatever it says must be so. A restore
# that says the copy was deleted leaves none, and a whole file; one that
# fails leaves the copy, or the file whole.
restore_under_faults() {
  local torn=$work/torn n count runs=0 said status
  rm -rf "$torn" && cp -a "$dir" "$torn"
  count=$(strace -f -qq -o /dev/stdout -e trace=newfstatat "$tool" restore "$torn/$original" 2>/dev/null | grep -c newfstatat || true)
  for ((n = 1; n <= count; n++)); do
    rm -rf "$torn" && cp -a "$dir" "$torn"
    status=0
    said=$(strace -f -qq -o /dev/null -e trace=newfstatat -e inject="newfstatat:error=EIO:when=$n" \
      "$tool" restore "$torn/$original" 2>&1 >/dev/null) || status=$?
    runs=$((runs + 1))
    local whole=0
    if cmp -s "$torn/$original" "$work/old" || cmp -s "$torn/$original" "$work/new"; then whole=1; fi
    if [ "$status" -eq 0 ] && { [ "$whole" = 0 ] || [ -e "$torn/.$original.orlen2.bak" ]; }; then
      echo "RESTORE: $original: success said (\"$said\"), but the file is not whole or its copy is left, stat #$n failing"
      failures=$((failures + 1))
    elif [ "$status" -ne 0 ] && [ "$whole" = 0 ] && [ ! -e "$torn/.$original.orlen2.bak" ]; then
      echo "RESTORE: $original: torn, and its copy gone, stat #$n failing: \"$said\""
      failures=$((failures + 1))
    fi
  done
  echo "restore of $original after a killed save, each of its $runs stat calls failing: checked"
}

failures=0
restore_faulted=0
elsewhere_checked=0
exec 3>&2 2>/dev/null # bash reports every killed run on its standard error
trap 'exec 2>&3; rm -rf "$work"' EXIT
printf '%-22s %8s %8s %8s %8s %8s\n' "state" "points" "old" "new" "copy" "mixed"
for original in nesticle.st0 stored.fc0 compressed.fc0 linked.fc0; do
  dir="$work/run"
  rm -rf "$dir" && mkdir "$dir"
  name="$dir/$original"
  copy="$dir/.$original.orlen2.bak"
  cp "$work/$original" "$work/old"
  place
  "$tool" set "$name" "${set_args[@]}"
  cp "$name" "$work/new"
  if cmp -s "$work/old" "$work/new"; then echo "a clean save changed nothing" >&2; exit 1; fi

  # Every system call of a clean run, with how often it is made.
  rm -rf "$dir" && mkdir "$dir"
  place
  strace -f -qq -o "$work/trace" "$tool" set "$name" "${set_args[@]}"
  mapfile -t calls < <(sed -nE 's/^[0-9]+ +([a-z_0-9]+)\(.*/\1/p' "$work/trace" | grep -vx 'exit_group' | sort | uniq -c | awk '{print $2 ":" $1}')

  points=0 olds=0 news=0 copies=0 mixed=0
  for call in "${calls[@]}"; do
    syscall=${call%%:*}
    count=${call##*:}
    for ((n = 1; n <= count; n++)); do
      for action in signal=KILL error=EIO; do
        rm -rf "$dir" "$HOME/.local/state/orlen2-editor" && mkdir "$dir"
        place
        status=0
        # The shell's own notice of each kill goes nowhere.
        strace -f -qq -o /dev/null -e trace="$syscall" -e inject="$syscall:$action:when=$n" \
          "$tool" set "$name" "${set_args[@]}" >/dev/null 2>"$work/said" || status=$?
        points=$((points + 1))
        what="$syscall #$n ($action, exit $status)"
        # The message names the failure that happened: no other program
        # runs, and a put-back is said to have failed only over a file
        # that is neither state.
        if [ "$action" = error=EIO ]; then
          if grep -q "Another program" "$work/said" ||
            { grep -q "failed too" "$work/said" && { cmp -s "$name" "$work/old" || cmp -s "$name" "$work/new"; }; }; then
            echo "MESSAGE: $original: \"$(cat "$work/said")\" after $what"
            failures=$((failures + 1))
          fi
        fi
        if [ -e "$copy" ]; then
          # A rewrite stopped part-way: the old state is whole at the head
          # of the copy. restore puts it back under both names into a torn
          # file, and never undoes a save that finished (all new) though a
          # later step of it failed.
          copies=$((copies + 1))
          if [ "$status" -eq 0 ]; then echo "COPY: $original: success reported, copy left: $what"; failures=$((failures + 1)); fi
          if ! cmp -s -n "$(stat -c %s "$work/old")" "$copy" "$work/old"; then echo "COPY: $original: the copy is not the old state: $what"; failures=$((failures + 1)); fi
          wanted=$work/old
          if cmp -s "$name" "$work/new"; then wanted=$work/new; fi
          if [ "$restore_faulted" = 0 ]; then
            restore_faulted=1
            restore_under_faults
          fi
          if [ "$elsewhere_checked" = 0 ] && [ "$action" = signal=KILL ]; then elsewhere_after_kill; fi
          said=$("$tool" restore "$name" 2>&1 >/dev/null) ||
            { echo "COPY: $original: restore failed after $what: $said"; failures=$((failures + 1)); }
          if ! cmp -s "$name" "$wanted" || [ -e "$copy" ]; then echo "COPY: $original: not $(basename "$wanted") after restore, after $what"; failures=$((failures + 1)); fi
        elif cmp -s "$name" "$work/old"; then
          olds=$((olds + 1))
          [ "$status" -ne 0 ] || { echo "MIXED: $original: success reported, old state kept: $what"; failures=$((failures + 1)); }
        elif cmp -s "$name" "$work/new"; then
          news=$((news + 1))
        else
          mixed=$((mixed + 1))
          echo "MIXED: $original: neither old nor new after $what"
          failures=$((failures + 1))
        fi
        # The history holds the version whole or not at all, and a save
        # that says nothing of it kept one.
        listed=$("$tool" history --json "$name" 2>/dev/null || true)
        if grep -q '"damaged":true' <<<"$listed"; then
          echo "HISTORY: $original: a damaged version after $what"
          failures=$((failures + 1))
        elif [ "$status" -eq 0 ] && [ "$listed" = "[]" ] && ! grep -q "could not be kept in the history" "$work/said"; then
          echo "HISTORY: $original: saved, no version kept, and not said so, after $what"
          failures=$((failures + 1))
        fi
        if [ "$original" = linked.fc0 ] && ! cmp -s "$name" "$dir/other.fc0"; then
          echo "LINK: $original: its two names differ after $what"
          failures=$((failures + 1))
        fi
        others=$(find "$dir" -mindepth 1 ! -name "$original" ! -name other.fc0 -printf '%f ')
        if [ -n "$others" ]; then
          if [ "$action" = signal=KILL ]; then
            # A kill leaves no chance to tidy up; the next save must.
            "$tool" set "$name" --lives 1 >/dev/null 2>&1 || true
            others=$(find "$dir" -mindepth 1 ! -name "$original" ! -name other.fc0 -printf '%f ')
          fi
          [ -z "$others" ] || { echo "STRAY: $original: $others after $what"; failures=$((failures + 1)); }
        fi
      done
    done
  done
  printf '%-22s %8d %8d %8d %8d %8d\n' "$original" "$points" "$olds" "$news" "$copies" "$mixed"
done
[ "$elsewhere_checked" = 1 ] || { echo "no killed save left a copy to save through another folder"; exit 1; }
[ "$failures" -eq 0 ] || { echo "$failures faults"; exit 1; }
echo "Every kill and failure left the old state or the new one, or the old one whole in a copy."
