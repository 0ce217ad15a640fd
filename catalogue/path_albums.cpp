#include "catalogue/path_albums.h"

#include "media/audio_file.h"
#include "platform/error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The name a folder goes by, also for "." and paths ending in '/'.
std::string FolderName(const fs::path& folder) {
  const fs::path whole = fs::weakly_canonical(fs::absolute(folder));
  return whole.filename().string();
}

// One album being gathered.
class AlbumBuilder {
public:
  AlbumBuilder(std::vector<Failure>& failures, std::string fallbackName)
      : m_failures(failures), m_fallback(std::move(fallbackName)) {}

  void AddFile(const std::string& path) {
    try {
      const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(path);
      const AudioInfo& info = decoder->Info();
      if (info.frames == 0)
        throw CError(FailureKind::DecodeAudio, path, "no frames");
      Track track;
      track.name = info.title.empty() ? fs::path(path).stem().string() : info.title;
      track.source = AudioSource{path, info.format, SplitPiece(info)};
      if (m_album.tracks.empty())
        m_album.format = info.format;
      if (m_album.name.empty())
        m_album.name = info.album;
      m_album.tracks.push_back(std::move(track));
    } catch (const CError& e) {
      m_failures.push_back(e.failure());
    }
  }

  // Returns how many audio files the folder holds, taken or not.
  std::size_t AddFolderFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_regular_file(error) && HasAudioExtension(entry.path().filename().string()))
        names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      AddFile(name);
    return names.size();
  }

  [[nodiscard]] bool Empty() const { return m_album.tracks.empty(); }

  void FinishInto(std::vector<Album>& albums) {
    if (m_album.tracks.empty())
      return;
    if (m_album.name.empty())
      m_album.name = m_fallback;
    albums.push_back(std::move(m_album));
    m_album = Album();
  }

private:
  std::vector<Failure>& m_failures;
  std::string m_fallback;
  Album m_album;
};

bool IsSameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// A playlist's entries into `album`; `open` holds the playlists being read,
// so one that names itself, directly or through another, is caught.
void AddPlaylist(const fs::path& playlist, AlbumBuilder& album, std::vector<fs::path>& open,
                 std::vector<Failure>& failures) {
  std::ifstream in(playlist, std::ios::binary);
  if (!in) {
    failures.push_back({FailureKind::OpenFile, playlist.string(), {}});
    return;
  }
  open.push_back(playlist);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.starts_with("\xEF\xBB\xBF"))
      line.erase(0, 3);
    first = false;
    while (!line.empty() && (line.back() == '\r' || std::isspace(static_cast<unsigned char>(line.back()))))
      line.pop_back();
    if (line.empty() || line.starts_with('#'))
      continue;
    fs::path entry(line);
    if (entry.is_relative())
      entry = playlist.parent_path() / entry;
    std::error_code error;
    if (!fs::exists(entry, error)) {
      failures.push_back({FailureKind::OpenFile, entry.string(), {}});
    } else if (fs::is_directory(entry, error)) {
      album.AddFolderFiles(entry);
    } else if (IsPlaylistName(entry.string())) {
      const bool nested = std::any_of(open.begin(), open.end(),
                                      [&](const fs::path& p) { return IsSameFile(p, entry); });
      if (nested)
        failures.push_back({FailureKind::PlaylistSelf, entry.string(), {}});
      else
        AddPlaylist(entry, album, open, failures);
    } else {
      album.AddFile(entry.string());
    }
  }
  open.pop_back();
}

} // namespace

bool IsPlaylistName(const std::string& path) {
  const std::string extension = Lower(fs::path(path).extension().string());
  return extension == ".m3u" || extension == ".m3u8";
}

PathAlbums ReadPathAlbums(const std::vector<std::string>& paths) {
  PathAlbums result;
  // Files named one after another gather here until a folder or a playlist.
  std::unique_ptr<AlbumBuilder> loose;
  auto finishLoose = [&] {
    if (loose)
      loose->FinishInto(result.albums);
    loose.reset();
  };
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
      result.failures.push_back({FailureKind::OpenFile, path, {}});
      continue;
    }
    if (fs::is_directory(status)) {
      finishLoose();
      AlbumBuilder album(result.failures, FolderName(path));
      if (album.AddFolderFiles(path) == 0)
        result.failures.push_back({FailureKind::FolderWithoutAudio, path, {}});
      album.FinishInto(result.albums);
      continue;
    }
    if (IsPlaylistName(path)) {
      finishLoose();
      AlbumBuilder album(result.failures, fs::path(path).stem().string());
      std::vector<fs::path> open;
      AddPlaylist(path, album, open, result.failures);
      album.FinishInto(result.albums);
      continue;
    }
    if (!loose)
      loose = std::make_unique<AlbumBuilder>(
          result.failures,
          FolderName(fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path()));
    loose->AddFile(path);
  }
  finishLoose();
  return result;
}
