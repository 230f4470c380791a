#!/usr/bin/env bash
# Makes what the guest test boots, in OUT: Debian's kernel and the modules the guest loads,
# taken from the linux-image-amd64 package (downloaded with apt-get into OUT and unpacked there,
# never installed; kept for the next run), and an initramfs of the static busybox, those modules
# and tests/guest/init, made anew each time.
#
#   prepare-guest.sh OUT
#
# Prints the kernel's path and the initramfs's on stdout, one a line. Exits 2 with one line on
# stderr saying what is missing when something it needs is not there, 1 on any other error.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)

missing() {
  echo "$*" >&2
  exit 2
}

# The modules loaded at boot, each after what its depends= names; lp only when a step asks.
boot_modules=(parport_pc ppdev virtio_pci 9pnet_virtio 9p)
extra_modules=(lp)

for tool in qemu-system-x86_64 busybox cpio gzip dpkg-deb apt-get apt-cache objcopy readelf; do
  command -v "$tool" >/dev/null || missing "no $tool (scripts/install-deps --tests installs it)"
done
# The guest runs the host's setpriv for a user outside every group.
[ -x /usr/bin/setpriv ] || missing "no /usr/bin/setpriv (util-linux has it)"
busybox=$(command -v busybox)
if [[ $(readelf -l "$busybox") == *"program interpreter"* ]]; then
  missing "$busybox is not statically linked (busybox-static has the one the initramfs needs)"
fi

image=$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[^ <>]*\)$/\1/p' || true)
image=${image%%$'\n'*}
[ -n "$image" ] || missing "no linux-image-amd64 in the package lists (apt-get update)"

kernel=$out/$image
if ! ls "$kernel"/deb/*.deb >/dev/null 2>&1; then
  rm -rf "$kernel"
  mkdir -p "$kernel/deb"
  # A folder the _apt user may write, so that apt-get downloads without a warning.
  chmod 777 "$kernel/deb"
  (cd "$kernel/deb" && apt-get download -q "$image") >"$kernel/download.log" 2>&1 ||
    missing "cannot download $image ($(tail -n 1 "$kernel/download.log"))"
fi
deb=$(ls "$kernel"/deb/*.deb)
[ -s "$kernel/contents" ] || dpkg-deb --contents "$deb" | awk '{print $NF}' >"$kernel/contents"

# The path in the package of module NAME (a file name may spell _ as -).
module_path() {
  local pattern=${1//[_-]/[_-]}
  grep -m 1 "/kernel/.*/${pattern}\.ko$" "$kernel/contents" ||
    { echo "$image has no module $1" >&2; exit 1; }
}

# The modules NAME depends on, from its .modinfo section.
module_depends() {
  local info
  info=$(mktemp)
  objcopy -O binary --only-section=.modinfo "$kernel/root/$(module_path "$1")" "$info"
  tr '\0' '\n' <"$info" | sed -n 's/^depends=//p' | tr ',' ' '
  rm -f "$info"
}

# What was unpacked, so that a change of the modules wanted unpacks anew.
unpacked_list="${boot_modules[*]} ${extra_modules[*]}"
if [ "$(cat "$kernel/unpacked" 2>/dev/null)" != "$unpacked_list" ]; then
  rm -rf "$kernel/root"
  mkdir -p "$kernel/root"
  # The kernel, the modules wanted and, round by round, what they depend on.
  wanted=("${boot_modules[@]}" "${extra_modules[@]}")
  members=("$(grep -m 1 '^\./boot/vmlinuz-' "$kernel/contents")")
  unpacked=" "
  while [ ${#wanted[@]} -gt 0 ]; do
    for m in "${wanted[@]}"; do members+=("$(module_path "$m")"); done
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel/root" "${members[@]}"
    members=()
    next=()
    for m in "${wanted[@]}"; do unpacked+="$m "; done
    for m in "${wanted[@]}"; do
      for d in $(module_depends "$m"); do
        case "$unpacked ${next[*]} " in *" $d "*) ;; *) next+=("$d") ;; esac
      done
    done
    wanted=("${next[@]}")
  done
  echo "$unpacked_list" >"$kernel/unpacked"
fi

# The boot order: every module after the ones it depends on.
order=()
visit() {
  case " ${order[*]} " in *" $1 "*) return ;; esac
  local d
  for d in $(module_depends "$1"); do visit "$d"; done
  order+=("$1")
}
for m in "${boot_modules[@]}"; do visit "$m"; done

initramfs=$out/initramfs
rm -rf "$initramfs"
mkdir -p "$initramfs"/{bin,dev,proc,sys,host,lib/modules}
cp "$busybox" "$initramfs/bin/busybox"
cp "$here/init" "$initramfs/init"
chmod 755 "$initramfs/init"
for m in "${order[@]}" "${extra_modules[@]}"; do
  cp "$kernel/root/$(module_path "$m")" "$initramfs/lib/modules/$m.ko"
done
printf '%s\n' "${order[@]}" >"$initramfs/modules"
(cd "$initramfs" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) |
  gzip -1 >"$out/initramfs.cpio.gz"

ls "$kernel"/root/boot/vmlinuz-*
echo "$out/initramfs.cpio.gz"
