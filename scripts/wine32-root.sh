#!/usr/bin/env bash
# The route by which the test command runs the 32-bit quorvel.exe: Debian's own i386 Wine in an
# i386 Debian root, its programs run by qemu-i386 user-mode emulation through binfmt_misc. It
# serves every machine alike, also one whose kernel runs 32-bit x86 code itself, and it leaves
# the host's own (64-bit) Wine as it is: nothing i386 enters the host's package database.
#
#   bash scripts/wine32-root.sh make     makes whatever part of the route is missing (as root);
#                                        a second run finds it whole and takes seconds
#   bash scripts/wine32-root.sh enter DIR   binds DIR into the root at the same path, so that a
#                                        32-bit program sees the files the tests make there
#   bash scripts/wine32-root.sh leave DIR   undoes that
#
# The root lives outside the clone, at QUORVEL_I386_ROOT (default /var/lib/quorvel/i386), since
# CI clones afresh every run. scripts/wine32 runs a program of it.
set -euo pipefail
root=${QUORVEL_I386_ROOT:-/var/lib/quorvel/i386}
prefix=/root/wine32  # the 32-bit Wine prefix, inside the root (scripts/wine32, tests/CMakeLists.txt)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The Debian mirror and keyring this machine's apt already uses for its own release: no host
# name is written into the project.
mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk -v want="$codename" '$2 == want { print $1; exit }'
}
keyring() {
  local entry file
  entry=$(apt-get indextargets --format '$(RELEASE) $(SOURCESENTRY)' 'Identifier: Packages' |
    awk -v want="$codename" '$1 == want { print $2; exit }')
  file=${entry%:*}
  local signed
  signed=$(grep -m1 -i '^Signed-By:' "$file" 2>/dev/null | awk '{ print $2 }') || true
  if [[ -n $signed && -f $signed ]]; then echo "$signed"; else
    echo /usr/share/keyrings/debian-archive-keyring.gpg; fi
}

# qemu-user from the backports suite, for that package alone: the release's own 7.2 needs about a
# minute of CPU for each Wine process to start. The suite gets apt's backports priority (100),
# so nothing else of the host moves to it.
install_tools() {
  local version
  version=$(/usr/bin/qemu-i386 --version 2>/dev/null | grep -o 'version [0-9]*' | grep -o '[0-9]*$') || true
  if [[ -z $version ]] || ((version < 9)); then
    local list=/etc/apt/sources.list.d/quorvel-backports.sources
    if [[ ! -f $list ]]; then
      printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: %s\n' \
        "$(mirror)" "$codename" "$(keyring)" >"$list"
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      -t "$codename-backports" qemu-user
  fi
  if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
  fi
}

# i386 programs to qemu-i386. F: the interpreter is opened now, so it also serves inside the root.
register_binfmt() {
  local dir=/proc/sys/fs/binfmt_misc
  [[ -e $dir/register ]] || mount -t binfmt_misc binfmt_misc "$dir"
  [[ -e $dir/quorvel-i386 ]] && return
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  # Another entry for i386 (a qemu-user-binfmt package, say) would take the programs first.
  for entry in "$dir"/qemu-i386 "$dir"/i386; do [[ -e $entry ]] && echo -1 >"$entry"; done
  echo ":quorvel-i386:M::$magic:$mask:/usr/bin/qemu-i386:F" >"$dir/register"
}

mount_system() {
  mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
  mountpoint -q "$root/dev" || mount --rbind /dev "$root/dev"
}

make_root() {
  if [[ ! -x $root/usr/bin/wine ]]; then
    if [[ ! -f $root/.quorvel-debootstrap-done ]]; then
      rm -rf --one-file-system "$root"
      mkdir -p "$root"
      debootstrap --arch=i386 --variant=minbase --keyring="$(keyring)" "$codename" "$root" \
        "$(mirror)"
      touch "$root/.quorvel-debootstrap-done"
    fi
    mount_system
    chroot "$root" apt-get update -q
    DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q \
      --no-install-recommends wine
  fi
  mount_system
  if [[ ! -f $root$prefix/system.reg ]]; then
    chroot "$root" env WINEARCH=win32 WINEPREFIX="$prefix" WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null
    chroot "$root" env WINEPREFIX="$prefix" wineserver -w
  fi
}

case ${1:-} in
  make)
    install_tools
    register_binfmt
    make_root
    ;;
  enter)
    mount_system
    # A mount made later under the folder (a test's small disk) must show inside the root as
    # well: the bind is made from a shared mount, as / is on a Debian booted by systemd.
    [[ $(findmnt -n -o PROPAGATION /) == shared* ]] || mount --make-rshared /
    mkdir -p "$root$2"
    mountpoint -q "$root$2" || mount --bind "$2" "$root$2"
    ;;
  leave)
    if mountpoint -q "$root$2"; then umount -l "$root$2"; fi
    ;;
  *)
    echo "usage: $0 make | enter DIR | leave DIR" >&2
    exit 2
    ;;
esac
