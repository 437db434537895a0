#!/bin/sh
# An Intel hex firmware image of N upgrade blocks (64 bytes each, from address 8000 hex),
# filled with a counting pattern: make-firmware.sh N > fw.hex
n=${1:?blocks}
awk -v n="$n" 'BEGIN {
  for (a = 0; a < n * 64; a += 32) {
    addr = 32768 + a
    line = sprintf("20%04X00", addr)
    sum = 32 + int(addr / 256) + addr % 256
    for (i = 0; i < 32; i++) { b = (a + i) % 256; line = line sprintf("%02X", b); sum += b }
    printf(":%s%02X\n", line, (256 - sum % 256) % 256)
  }
  print ":00000001FF"
}'
