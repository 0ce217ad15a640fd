// Runs every seed of a corpus through the fuzz entry point, then a number of
// mutations of each (bytes changed, inserted, cut, repeated, spliced from
// another seed), under a memory limit: a fuzz run that every build does,
// the sanitizer build included, without libFuzzer. The mutations come from
// a fixed seed, so a failure repeats.
//
//   NAME_mutate_run [--mutations N] [--memory-mb M] CORPUS...

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define VELTRANO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRANO_ASAN 1
#endif
#endif

#if defined(VELTRANO_ASAN)
// The address sanitizer reserves more address space than any limit allows:
// under it, one allocation above this size is the failure, and so is a
// process that holds more than this in memory.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64:hard_rss_limit_mb=1024"; }
#endif

namespace {

namespace fs = std::filesystem;

// Bytes a mutation likes to put in: line and field ends, comment marks,
// path separators, a byte order mark, NUL.
constexpr char kSpecialBytes[] = "\n\r\t #/.\\\xEF\xBB\xBF\0=,[];";
constexpr std::string_view kSpecial(kSpecialBytes, sizeof kSpecialBytes - 1);

using Random = std::mt19937_64;

std::size_t Below(Random& random, std::size_t bound) {
  return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
}

char AnyByte(Random& random) {
  if (random() % 2 == 0)
    return kSpecial[Below(random, kSpecial.size())];
  return static_cast<char>(random() & 0xFF);
}

std::string Mutate(std::string bytes, const std::vector<std::string>& seeds, Random& random) {
  const std::size_t steps = 1 + Below(random, 8);
  for (std::size_t step = 0; step < steps; ++step) {
    const std::size_t at = Below(random, bytes.size() + 1);
    switch (random() % 6) {
    case 0:
      if (at < bytes.size())
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
      break;
    case 1:
      if (at < bytes.size())
        bytes[at] = AnyByte(random);
      break;
    case 2: bytes.insert(at, 1 + Below(random, 4), AnyByte(random)); break;
    case 3: bytes.erase(at, Below(random, 16)); break;
    case 4: {
      const std::string piece = bytes.substr(at, Below(random, 64));
      bytes.insert(Below(random, bytes.size() + 1), piece);
      break;
    }
    default: {
      const std::string& other = seeds[Below(random, seeds.size())];
      const std::size_t from = Below(random, other.size() + 1);
      bytes.insert(at, other.substr(from, Below(random, 256)));
      break;
    }
    }
  }
  return bytes;
}

void Run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
  std::size_t mutations = 0;
  std::size_t memoryMb = 0;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if ((word == "--mutations" || word == "--memory-mb") && i + 1 < argc) {
      (word == "--mutations" ? mutations : memoryMb) = std::stoul(argv[++i]);
      continue;
    }
    if (!fs::is_directory(word)) {
      seeds.push_back(ReadFile(word));
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(word))
      if (entry.is_regular_file())
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
      seeds.push_back(ReadFile(file));
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds\n");
    return 1;
  }
#if !defined(VELTRANO_ASAN)
  if (memoryMb != 0) {
    const rlimit limit{memoryMb << 20, memoryMb << 20};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
      std::perror("setrlimit");
      return 1;
    }
  }
#endif
  Random random(20270);
  for (const std::string& seed : seeds)
    Run(seed);
  for (std::size_t i = 0; i < mutations; ++i)
    Run(Mutate(seeds[i % seeds.size()], seeds, random));
  std::printf("%zu seeds, %zu mutations run\n", seeds.size(), mutations);
  return 0;
}
