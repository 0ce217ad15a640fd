#pragma once

#include <filesystem>

// Writes the demo into `dir`: demo.dat (the pieces of two albums, found by
// 5-field BGM lines), bgm/ (one file per piece, 6-field BGM lines) and a
// Veltrano.ini for them. Throws std::runtime_error naming what failed.
void WriteDemo(const std::filesystem::path& dir);
