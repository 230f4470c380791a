#!/bin/sh
# Rebuilds ../blink.bin, the raw flash image of blink.c, and ../blink.ihx, the Intel HEX SDCC
# writes for it, with SDCC. They sit one level up so that their names on the command line,
# examples/blink.bin and examples/blink.ihx, stay short.
set -eu

cd "$(dirname "$0")"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

sdcc -mmcs51 --code-size 8192 --iram-size 256 -o "$out/" blink.c
# -p ends the image at the last used byte; it still starts at address 0.
makebin -p "$out/blink.ihx" "$out/blink.bin"

size=$(stat -c %s "$out/blink.bin")
if [ "$size" -gt 8192 ]; then
    echo "blink.bin is $size bytes, more than the 8192 bytes of flash" >&2
    exit 1
fi
if [ "$(od -An -tx1 -N1 "$out/blink.bin" | tr -d ' ')" != "02" ]; then
    echo "blink.bin does not begin with an LJMP at address 0" >&2
    exit 1
fi

cp "$out/blink.bin" ../blink.bin
cp "$out/blink.ihx" ../blink.ihx
echo "examples/blink.bin: $size bytes; examples/blink.ihx"
