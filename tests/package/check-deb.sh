#!/bin/sh
# Builds the Debian package from a build folder, unpacks it into a scratch root and runs both
# executables and the manual page from there; with LINTIAN (the program) also holds the
# package to lintian, failing on any error or warning and on any hardening flag it misses.
#   check-deb.sh BUILD_DIR [LINTIAN]
set -eu
build=$1
lintian=${2:-}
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
man1="$scratch/root/usr/share/man/man1"
gzip -t "$man1/kelpor.1.gz"
[ "$(readlink "$man1/kelpor-slow.1.gz")" = kelpor.1.gz ] || { echo "no kelpor-slow(1)" >&2; exit 1; }
test -f "$scratch/root/usr/share/doc/kelpor/copyright"
gzip -t "$scratch/root/usr/share/doc/kelpor/changelog.gz"
if [ -n "$lintian" ]; then
  # Its notes (-I) tell whether the hardening flags are in: a missing one fails the check too.
  if ! found=$("$lintian" -I --fail-on error,warning "$1" 2>&1) ||
     printf '%s\n' "$found" | grep -q 'hardening-no-'; then
    printf '%s\n' "$found" >&2
    echo "lintian finds errors, warnings or missing hardening in $(basename "$1")" >&2
    exit 1
  fi
  echo "$(basename "$1"): lintian finds no error, no warning and no missing hardening"
fi
echo "$(basename "$1"): installs kelpor, kelpor-slow, kelpor(1), kelpor-slow(1), copyright, changelog"
