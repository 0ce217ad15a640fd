#pragma once

#include <optional>
#include <string>

// Decodes a FLAC file whole only to test it, as its own checksums allow:
// every frame's CRC, the frames' format against STREAMINFO, and the MD5 of
// the audio against the one STREAMINFO holds (when it holds one). What is
// wrong, in words, or nullopt for a sound file.
std::optional<std::string> FlacDamage(const std::string& path);
