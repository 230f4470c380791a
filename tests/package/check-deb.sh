#!/bin/sh
# Builds the Debian package from a build folder, unpacks it into a scratch root and runs both
# executables and the manual page from there.  check-deb.sh BUILD_DIR
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null
set -- "$scratch"/out/kelpor_*.deb
[ -f "$1" ] || { echo "no kelpor_*.deb was made" >&2; exit 1; }
dpkg-deb --info "$1" | grep -q "Package: kelpor"
dpkg-deb -x "$1" "$scratch/root"
for program in kelpor kelpor-slow; do
  "$scratch/root/usr/bin/$program" --version | grep -q "^kelpor "
done
test -f "$scratch/root/usr/share/man/man1/kelpor.1"
echo "$(basename "$1"): installs kelpor, kelpor-slow and kelpor(1)"
