#!/usr/bin/env bash
# What a user's fresh Debian 12 does with the README's two commands: makes a
# minimal Debian 12 root with debootstrap, from the archive this machine's
# apt uses, clones the project's committed HEAD into it, and runs there, one
# after the other,
#   bash scripts/run.sh    (no display: it must build, then say so and exit 1)
#   bash scripts/test.sh   (every test: must pass)
# Nothing of this machine's caches, builds or installed packages reaches
# inside: the root has only what debootstrap and those commands install.
# Prints each step's time and the first failing step, and removes the root.
#
#   bash scripts/fresh-debian.sh [--keep] [--only-run]
#     --keep      leave the root (and say where) instead of removing it
#     --only-run  stop after scripts/run.sh (a quick check of the set-up)
# Runs as root. Not part of the test command: it is the proof of a set-up
# change, about 70 minutes from nothing on 2 cores (see the README).
set -euo pipefail
source "$(dirname "$0")/common.sh"

keep=0
only_run=0
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    --only-run) only_run=1 ;;
    *) echo "usage: bash scripts/fresh-debian.sh [--keep] [--only-run]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian.sh makes a root with debootstrap and chroot: run it as root." >&2; exit 2; }

# Mounts made here stay in a mount namespace of the run's own: none can
# reach this machine's /dev, and all go with the run however it ends.
if [ "${orlen2_fresh_namespace:-}" != 1 ]; then
  install_missing debootstrap util-linux git
  exec unshare --mount --propagation private env orlen2_fresh_namespace=1 bash "$0" "$@"
fi

# The archive apt uses here: its main suite's address and the security one's.
archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' | sort -u)
mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$archive")
security=$(awk '$2 == "bookworm-security" { print $1; exit }' <<<"$archive")
[ -n "$mirror" ] || { echo "apt here names no Debian 12 (bookworm) archive to make the root from" >&2; exit 1; }

root=$(mktemp -d /var/tmp/orlen2-fresh.XXXXXX)
chmod 755 "$root" # a root folder every user may enter, as on any Debian
logs=$(mktemp -d /var/tmp/orlen2-fresh-logs.XXXXXX)
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>&1 || umount -lR "${mounted[i]}" || true
  done
  if [ "$keep" -eq 1 ]; then
    echo "The root is kept: $root (remove it with: rm -rf --one-file-system $root)"
  elif grep -q " $root/" /proc/self/mountinfo; then
    echo "The root is kept, something is still mounted in it: $root" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
mount_in_root() { # mount_in_root TARGET MOUNT-ARGS...
  mkdir -p "$root/$1"
  mount "${@:2}" "$root/$1"
  mounted+=("$root/$1")
}

steps=()
log=
# step NAME WANTED-STATUS COMMAND...: runs a step, its output in a log of its
# own; records its time; stops the run, naming it, when its status is not
# the one wanted.
step() {
  local name=$1 wanted=$2 started status=0
  shift 2
  started=$(date +%s)
  log=$logs/step-$((${#steps[@]} + 1)).log
  echo "== $name (log: $log) =="
  "$@" >"$log" 2>&1 || status=$?
  steps+=("$(printf '%-44s %5d s  status %d' "$name" $(($(date +%s) - started)) "$status")")
  if [ "$status" != "$wanted" ]; then
    echo "FAILED: $name: status $status, not $wanted. Its last lines ($log):"
    tail -n 40 "$log"
    summary
    exit 1
  fi
}
summary() {
  echo "== Steps (logs in $logs) =="
  printf '%s\n' "${steps[@]}"
}

# In the root, a login as root with nothing of this session's environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/orlen2 && $1"
}

make_root() {
  debootstrap --variant=minbase bookworm "$root" "$mirror"
  # apt's sources as Debian's installer writes them: one-line lists.
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
  } >"$root/etc/apt/sources.list"
  # How this machine's apt reaches that archive (a snapshot may be past its
  # Valid-Until date), never its lists or downloaded packages.
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' >"$root/etc/apt/apt.conf.d/00archive" || true
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  rm -rf "$root/var/lib/apt/lists/"* "$root/var/cache/apt/archives/"*.deb
}
clone() {
  local head
  head=$(git -C "$orlen2_root" rev-parse HEAD)
  git clone --quiet --no-hardlinks "$orlen2_root" "$root/root/orlen2"
  echo "cloned $head$(git -C "$orlen2_root" diff --quiet HEAD || echo ' (uncommitted changes here are not in it)')"
}

echo "The root: $root, from $mirror; the logs: $logs"
step "debootstrap (minimal Debian 12)" 0 make_root
step "clone the project" 0 clone
mount_in_root proc -t proc proc
mount_in_root sys -t sysfs sysfs
mount_in_root dev --rbind /dev
mount --make-rslave "$root/dev"
mount_in_root dev/shm -t tmpfs -o mode=1777 tmpfs
mount_in_root dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
mounted+=("$root/dev/ptmx")
mount_in_root tmp -t tmpfs -o mode=1777 tmpfs

step "bash scripts/run.sh (no display)" 1 in_root "bash scripts/run.sh"
if ! grep -q "no display found" "$log"; then
  echo "FAILED: bash scripts/run.sh ended without saying that no display was found ($log):"
  tail -n 20 "$log"
  exit 1
fi
if [ "$only_run" -eq 0 ]; then
  step "bash scripts/test.sh" 0 in_root "bash scripts/test.sh"
  grep -E '^== |passed|failed' "$log" | tail -n 30
fi
summary
echo "The README's commands passed in a fresh Debian 12 root."
