#!/usr/bin/env bash
# Runs CI's command as a brand-new machine would: in a Debian 12 root made
# with debootstrap (minbase, git and ca-certificates, nothing else), on a
# fresh clone of a commit. A machine that has packages a fresh one lacks
# cannot show what the test command forgot to install; this can.
#   scripts/fresh_root.sh [COMMIT] [ROOT]    as root; COMMIT defaults to HEAD
# The root is made again each time (default: /var/tmp/gplot2-fresh); its
# debootstrap output goes to ROOT.log, and what CI's command prints comes
# here. Not part of the test command: it takes minutes and the network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
. "$here/deps.sh"
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
jail=$(realpath -m "${2:-/var/tmp/gplot2-fresh}")
[ "$(id -u)" -eq 0 ] || { echo "fresh_root.sh needs root, for debootstrap, mount and chroot" >&2; exit 1; }
command -v debootstrap >/dev/null || ensure_packages debootstrap

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
bind() {  # what, where in the root, mount options...
  local where=$jail$2
  mkdir -p "$where"
  mount "${@:3}" "$1" "$where"
  mounted+=("$where")
}

# Whatever a previous run left mounted goes before the root is made again.
{ grep -o " $jail/[^ ]*" /proc/mounts || true; } | sort -r | while read -r m; do umount -R -l "$m" || true; done
rm -rf "$jail"
# The mirror of this machine's apt, as the Debian 13 root takes it.
mirror=$(debian_mirror bookworm)
logged "$jail.log" "Making a Debian 12 root in $jail from $mirror (minbase, git, ca-certificates)" \
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$jail" "$mirror"
bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --rbind
bind tmpfs /dev/shm -t tmpfs
cp /etc/resolv.conf "$jail/etc/resolv.conf"

git clone -q --no-local "$repo" "$jail/work/gplot2"
git -C "$jail/work/gplot2" checkout -q "$commit"
echo "Running .ci/run on $(git -C "$repo" log -1 --format='%h %s' "$commit")"
started=$(date +%s)
rc=0
chroot "$jail" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb /bin/bash -c 'cd /work/gplot2 && bash .ci/run' || rc=$?
echo ".ci/run in the fresh root: status $rc after $(($(date +%s) - started)) s"
exit "$rc"
