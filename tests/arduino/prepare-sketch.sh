#!/usr/bin/env bash
# Builds the ArduinoISP sketch for an Arduino Uno (ATmega328P at 16 MHz) in OUT, as the Arduino
# IDE builds it, from Debian's packages: the sketch from the arduino package (downloaded with
# apt-get into OUT and kept; only the .ino is unpacked, the package is never installed, since
# it pulls in Java), the Arduino core and its SPI library from arduino-core-avr, the compiler
# and C library from gcc-avr and avr-libc. The compiler flags are the core's own
# (platform.txt, boards.txt); the sketch gets `#include <Arduino.h>` and a prototype for each
# of its functions that has none, before its first function, as the IDE adds them (ctags over
# the preprocessed sketch). A build is kept and used again while the packages and this script
# are the same.
#
#   prepare-sketch.sh OUT
#
# Prints the ELF's path and the Intel HEX file's on stdout, one a line. Exits 2 with one line on
# stderr saying what is missing when something this needs cannot be had, 1 on any other error.
set -euo pipefail
out=$1

missing() {
  echo "$*" >&2
  exit 2
}

for tool in avr-gcc avr-g++ avr-gcc-ar avr-objcopy ctags apt-get dpkg-deb dpkg-query sha256sum; do
  command -v "$tool" >/dev/null || missing "no $tool (scripts/install-deps --tests installs it)"
done
hardware=/usr/share/arduino/hardware/arduino/avr
[ -f "$hardware/platform.txt" ] ||
  missing "no Arduino core in $hardware (scripts/install-deps --tests installs arduino-core-avr)"
[ -f /usr/lib/avr/include/avr/io.h ] ||
  missing "no avr-libc (scripts/install-deps --tests installs it)"

# The sketch, from the arduino package as the package lists name it.
deb_dir=$out/deb
if ! ls "$deb_dir"/arduino_*.deb >/dev/null 2>&1; then
  rm -rf "$deb_dir"
  mkdir -p "$deb_dir"
  # A folder the _apt user may write, so that apt-get downloads without a warning.
  chmod 777 "$deb_dir"
  (cd "$deb_dir" && apt-get download -q arduino) >"$out/download.log" 2>&1 ||
    missing "cannot download the arduino package ($(tail -n 1 "$out/download.log"))"
fi
deb=$(ls "$deb_dir"/arduino_*.deb)
member=./usr/share/doc/arduino/examples/11.ArduinoISP/ArduinoISP/ArduinoISP.ino

# The packages and this script, as what a kept build was made from.
stamp=$(
  basename "$deb"
  dpkg-query -W -f '${Package} ${Version}\n' arduino-core-avr gcc-avr avr-libc binutils-avr
  sha256sum "$0" | cut -d ' ' -f 1
)
build=$out/build
elf=$build/ArduinoISP.ino.elf
hex=$build/ArduinoISP.ino.hex
if [ -f "$hex" ] && [ "$(cat "$build/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "$elf"
  echo "$hex"
  exit 0
fi
rm -rf "$build"
mkdir -p "$build/core" "$build/libraries"
dpkg-deb --fsys-tarfile "$deb" | tar -x -O "$member" >"$build/ArduinoISP.ino" ||
  { echo "$(basename "$deb") has no $member" >&2; exit 1; }

# A property of platform.txt or boards.txt, its {references} filled in: the IDE's own, the
# Uno's build.*, and the warning level the IDE uses by default (none).
board_property() { sed -n "s/^uno\.$1=//p" "$hardware/boards.txt"; }
property() {
  local value
  case $1 in
    runtime.ide.version) echo 10819; return ;;  # the IDE of Debian's arduino package, 1.8.19
    build.arch) echo AVR; return ;;
    build.*) board_property "$1"; return ;;
    compiler.warning_flags) property compiler.warning_flags.none; return ;;
  esac
  value=$(sed -n "s/^${1//./\\.}=//p" "$hardware/platform.txt" | head -n 1)
  while [[ $value =~ \{([a-z0-9_.]+)\} ]]; do
    value=${value//"${BASH_REMATCH[0]}"/$(property "${BASH_REMATCH[1]}")}
  done
  echo "$value"
}

mcu=$(property build.mcu)
defines=(-mmcu="$mcu" -DF_CPU="$(property build.f_cpu)" -DARDUINO="$(property runtime.ide.version)"
         -DARDUINO_"$(property build.board)" -DARDUINO_ARCH_"$(property build.arch)")
core=$hardware/cores/$(property build.core)
variant=$hardware/variants/$(property build.variant)
spi=$hardware/libraries/SPI/src
includes=(-I"$core" -I"$variant" -I"$spi")
read -r -a c_flags <<<"$(property compiler.c.flags)"
read -r -a cpp_flags <<<"$(property compiler.cpp.flags)"
read -r -a s_flags <<<"$(property compiler.S.flags)"
read -r -a elf_flags <<<"$(property compiler.c.elf.flags)"
# gcc-avr 5.4's float.h gives DECIMAL_DIG to C99 alone, and the core's WString.cpp needs it in
# C++11: where the compiler lacks it, it is defined as later compilers' float.h define it.
if ! printf '#include <float.h>\nint d = DECIMAL_DIG;\n' |
    avr-g++ "${cpp_flags[@]}" -mmcu=atmega328p -x c++ - -o /dev/null 2>/dev/null; then
  cpp_flags+=(-DDECIMAL_DIG=__DECIMAL_DIG__)
fi

# compile SOURCE OBJECT: by the source's kind, as the IDE's recipes do.
compile() {
  case $1 in
    *.c) avr-gcc "${c_flags[@]}" "${defines[@]}" "${includes[@]}" "$1" -o "$2" ;;
    *.cpp) avr-g++ "${cpp_flags[@]}" "${defines[@]}" "${includes[@]}" "$1" -o "$2" ;;
    *.S) avr-gcc "${s_flags[@]}" "${defines[@]}" "${includes[@]}" "$1" -o "$2" ;;
  esac
}

# The sketch as the IDE hands it to the compiler: Arduino.h first, then the sketch with a
# prototype for each function ctags finds in it (once preprocessed) that has none, put before
# the first function, each line placed in the .ino by #line.
ino=$build/ArduinoISP.ino
sketch=$build/ArduinoISP.ino.cpp
{
  echo '#include <Arduino.h>'
  echo "#line 1 \"$ino\""
  cat "$ino"
} >"$sketch.in"
avr-g++ -E -CC -x c++ -w -std=gnu++11 "${defines[@]}" "${includes[@]}" "$sketch.in" \
  -o "$build/ArduinoISP.ino.pre"
ctags -u --language-force=c++ -f - --c++-kinds=svpf --fields=KSTtzns --line-directives \
  "$build/ArduinoISP.ino.pre" | awk -F '\t' -v ino="$ino" '
    $2 != ino { next }
    {
      kind = ""; type = ""; signature = ""; scoped = 0
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^kind:/) kind = substr($i, 6)
        else if ($i ~ /^typeref:typename:/) type = substr($i, 18)
        else if ($i ~ /^signature:/) signature = substr($i, 11)
        else if ($i ~ /^(class|struct|namespace):/) scoped = 1
      }
      if (scoped) next
      if (kind == "prototype") declared[$1] = 1
      if (kind == "function") { order[++n] = $1; text[$1] = type " " $1 signature ";"
                                pattern[$1] = $3 }
    }
    END {
      for (i = 1; i <= n; i++) if (!declared[order[i]]) print pattern[order[i]] "\t" text[order[i]]
    }' >"$build/prototypes"
[ -s "$build/prototypes" ] || { echo "ctags found no function in the sketch" >&2; exit 1; }
# The first function's line in the .ino, from its ctags pattern (/^...$/;").
first_pattern=$(head -n 1 "$build/prototypes" | cut -f 1)
first_pattern=${first_pattern#/^}
first_pattern=${first_pattern%\$/;\"}
first_line=$(grep -n -F -x -m 1 -- "$first_pattern" "$ino" | cut -d : -f 1)
[ -n "$first_line" ] || { echo "the sketch's first function is not in $ino" >&2; exit 1; }
{
  echo '#include <Arduino.h>'
  echo "#line 1 \"$ino\""
  head -n $((first_line - 1)) "$ino"
  cut -f 2 "$build/prototypes" | while IFS= read -r prototype; do
    echo "#line $first_line \"$ino\""
    echo "$prototype"
  done
  echo "#line $first_line \"$ino\""
  tail -n +"$first_line" "$ino"
} >"$sketch"

compile "$sketch" "$build/ArduinoISP.ino.cpp.o"
compile "$spi/SPI.cpp" "$build/libraries/SPI.cpp.o"
for source in "$core"/*.c "$core"/*.cpp "$core"/*.S; do
  object=$build/core/$(basename "$source").o
  compile "$source" "$object"
  avr-gcc-ar rcs "$build/core/core.a" "$object"
done
avr-gcc "${elf_flags[@]}" -mmcu="$mcu" -o "$elf" "$build/ArduinoISP.ino.cpp.o" \
  "$build/libraries/SPI.cpp.o" "$build/core/core.a" -L"$build" -lm
read -r -a hex_flags <<<"$(property compiler.elf2hex.flags)"
avr-objcopy "${hex_flags[@]}" "$elf" "$hex"
echo "$stamp" >"$build/stamp"
echo "$elf"
echo "$hex"
