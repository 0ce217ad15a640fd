#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CChunkFile;
class CDataFile;

// The steps of a tagged copy of a file; each throws CError naming `path`
// (WriteTags with the system's reason, or ReadFile) when it fails.

// Appends `count` bytes.
void PutBytes(CChunkFile& out, const void* bytes, std::size_t count, const std::string& path);
// Appends bytes [offset, offset + count) of the original as they are.
void CopyBytes(CChunkFile& out, const CDataFile& file, std::uint64_t offset, std::uint64_t count,
               const std::string& path);
// Throws WriteTags with errno's reason.
[[noreturn]] void WriteFailed(const std::string& path);
