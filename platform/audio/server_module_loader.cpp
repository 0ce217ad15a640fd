#include "platform/audio/server_module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace {

constexpr const char* kModuleFile = VELTRANO_SERVER_MODULE;

// The folders the dynamic loader searches for the program's own libraries:
// LD_LIBRARY_PATH, the program's RUNPATH with $ORIGIN expanded, the system's.
// Asked of the program instead of left to dlopen, which searches the RUNPATH
// of its caller, and under the sanitizers that is their runtime.
std::vector<std::string> SearchFolders() {
  void* program = ::dlopen(nullptr, RTLD_LAZY);
  if (!program)
    return {};
  std::vector<std::string> folders;
  Dl_serinfo size{};
  if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
    *info = size;
    if (::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i)
        folders.emplace_back(info->dls_serpath[i].dls_name);
    }
  }
  ::dlclose(program);
  return folders;
}

// The first copy of the module on the loader's path; else its bare name, for
// dlopen's own search (the system's cache) and its message when none is found.
std::string ModulePath() {
  for (const std::string& folder : SearchFolders()) {
    std::string path = folder + "/" + kModuleFile;
    if (::access(path.c_str(), F_OK) == 0)
      return path;
  }
  return kModuleFile;
}

std::string LoaderError() {
  const char* error = ::dlerror();
  return error ? error : std::string(kModuleFile) + ": cannot be loaded";
}

} // namespace

const CServerModule& CServerModule::Get() {
  static const CServerModule module;
  return module;
}

CServerModule::CServerModule() {
  const std::string path = ModulePath();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    m_problem = LoaderError();
    return;
  }
  const auto entry = reinterpret_cast<ServerModuleEntry>(::dlsym(handle, kServerModuleEntry));
  if (!entry) {
    m_problem = LoaderError();
    ::dlclose(handle);
    return;
  }
  const ServerOutputs* outputs = entry();
  const std::uint32_t version = outputs ? outputs->version : 0;
  if (version != kServerModuleVersion) {
    m_problem = path + ": a module of version " + std::to_string(version) + ", this program needs version " +
                std::to_string(kServerModuleVersion);
    ::dlclose(handle);
    return;
  }
  m_outputs = outputs;
}

std::unique_ptr<CWaveSink> CServerModule::Make(SoundServer server) const {
  return std::unique_ptr<CWaveSink>(m_outputs ? m_outputs->make(server) : nullptr);
}

bool CServerModule::Answers(SoundServer server) const { return m_outputs && m_outputs->answers(server); }
