#pragma once

#include "catalogue/catalogue.h"

#include <cstdio>
#include <string>
#include <string_view>

// A catalogue as one line per album and per track, for comparing what was
// read with what a case expects:
//   [name] tag,channels,rate,bytesPerSec,blockAlign,bits
//     name|file|offset0,length0|offset1,length1
//   ! message
// Control bytes show as \xNN. A track whose two files differ shows both.
inline std::string Escape(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string Dump(const Catalogue& catalogue, const std::string& error = {}) {
  std::string out;
  for (std::uint32_t i = 0; i < catalogue.AlbumCount(); ++i) {
    const Album& album = catalogue.GetAlbum(i);
    const PcmFormat& f = album.format;
    out += "[" + Escape(album.name) + "] " + std::to_string(f.wFormatTag) + "," + std::to_string(f.nChannels) + "," +
           std::to_string(f.nSamplesPerSec) + "," + std::to_string(f.nAvgBytesPerSec) + "," +
           std::to_string(f.nBlockAlign) + "," + std::to_string(f.wBitsPerSample) + "\n";
    for (const Track& t : album.tracks) {
      out += "  " + Escape(t.name) + "|" + Escape(t.file[0]);
      if (t.file[1] != t.file[0])
        out += "|file1=" + Escape(t.file[1]);
      out += "|" + std::to_string(t.offset[0]) + "," + std::to_string(t.length[0]) + "|" + std::to_string(t.offset[1]) +
             "," + std::to_string(t.length[1]) + "\n";
    }
  }
  if (!error.empty())
    out += "! " + error + "\n";
  return out;
}
