// Runs files and directories of files through the fuzz entry point once
// each, so that every build checks the seed corpus without libFuzzer.
// --memory-limit=MB first caps the process's address space, so that an
// allocation sized from the input rather than its size fails the run; under
// the address sanitizer, whose shadow needs more room, its
// max_allocation_size_mb option does that instead.

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void RunFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A sanitizer's shadow memory needs far more address space than any cap.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRANO_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELTRANO_SHADOW_MEMORY 1
#endif
#endif

void LimitMemory(std::uint64_t megabytes) {
#if defined(VELTRANO_SHADOW_MEMORY)
  static_cast<void>(megabytes);
#else
  const rlimit cap{megabytes << 20, megabytes << 20};
  if (::setrlimit(RLIMIT_AS, &cap) != 0)
    std::perror("setrlimit");
#endif
}

} // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  int first = 1;
  constexpr std::string_view kLimit = "--memory-limit=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(kLimit)) {
    LimitMemory(std::stoull(std::string(std::string_view(argv[1]).substr(kLimit.size()))));
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i])) {
      for (const auto& entry : fs::directory_iterator(argv[i]))
        if (entry.is_regular_file())
          files.push_back(entry.path());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& file : files) {
      RunFile(file);
      ++count;
    }
  }
  std::printf("%zu inputs read\n", count);
  return count > 0 ? 0 : 1;
}
