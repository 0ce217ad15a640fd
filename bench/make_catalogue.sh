#!/usr/bin/env bash
# Writes a Veltrano.ini of TRACKS tracks (default 10000) to stdout: albums of
# 50 tracks with CR LF line ends, 5- and 6-field BGM lines, comments, and
# names in ASCII, UTF-8 and GBK, as catalogues in the wild hold them.
set -euo pipefail
tracks=${1:-10000}

awk -v tracks="$tracks" 'BEGIN {
  ORS = "\r\n"
  print "; generated catalogue for the catalogue benchmark"
  for (t = 0; t < tracks; ++t) {
    if (t % 50 == 0) {
      a = t / 50
      if (a % 3 == 0)      print "[Album " a "]"
      else if (a % 3 == 1) print "[专辑 " a "]"
      else                 print "[\327\250\274\255 " a "]"   # GBK 专辑
      if (a % 2 == 0) print "PATH=D:\\Games\\Title " a "\\bgm.dat"
      else            print "PATH = D:\\Games\\Title " a "\\music"
      print "SAMPLE=" (a % 2 ? 44100 : 22050)
      print "CHANNEL=2"
      print "BIT=16"
      print "; tracks"
    }
    intro = t * 4096
    if (t % 3 == 0)      name = "Track " t
    else if (t % 3 == 1) name = "曲目 " t " "
    else                 name = "\307\372\304\277 " t      # GBK 曲目
    if (a % 2 == 0)
      printf "BGM=%s, 0x%x, %d, %d, %d%s", name, intro, 88200, intro + 88200, 1764000, ORS
    else
      printf "BGM=%s,track%05d.raw,%d,%d,%d,%d%s", name, t, 0, 88200, 88200, 1764000, ORS
  }
}'
