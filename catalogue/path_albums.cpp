#include "catalogue/path_albums.h"

#include "catalogue/playlist_file.h"
#include "media/audio_file.h"
#include "platform/error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The name a folder goes by, also for "." and paths ending in '/'.
std::string FolderName(const fs::path& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  const fs::path whole = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : whole).filename().string();
}

// The folder a file lies in, by name.
std::string FolderOf(const std::string& file) {
  const fs::path folder = fs::path(file).parent_path();
  return FolderName(folder.empty() ? fs::path(".") : folder);
}

// One album being gathered. Without a name of its own (files named in a
// row) it goes by the folder of its first file taken.
class AlbumBuilder {
public:
  AlbumBuilder(std::vector<Failure>& failures, std::optional<std::string> fallbackName)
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
      if (m_album.tracks.empty()) {
        m_album.format = info.format;
        if (!m_fallback)
          m_fallback = FolderOf(path);
      }
      if (m_album.name.empty())
        m_album.name = info.album;
      m_album.tracks.push_back(std::move(track));
    } catch (const CError& e) {
      m_failures.push_back(e.failure());
    }
  }

  // A folder's audio files in name order. A folder that cannot be read, or
  // holds none, is a failure, whether given or named by a playlist.
  void AddFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
      m_failures.push_back({FailureKind::OpenFile, folder, {}});
      return;
    }
    // Stepped without exceptions: an entry that vanishes ends the listing.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      std::error_code type;
      if (entries->is_regular_file(type) && HasAudioExtension(entries->path().filename().string()))
        names.push_back(entries->path().string());
    }
    if (names.empty())
      m_failures.push_back({FailureKind::FolderWithoutAudio, folder, {}});
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      AddFile(name);
  }

  void FinishInto(std::vector<Album>& albums) {
    if (m_album.tracks.empty())
      return;
    if (m_album.name.empty())
      m_album.name = m_fallback.value_or("");
    albums.push_back(std::move(m_album));
    m_album = Album();
  }

private:
  std::vector<Failure>& m_failures;
  std::optional<std::string> m_fallback;
  Album m_album;
};

bool IsSameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// A playlist's entries into `album`, each path as written, a relative one
// from the playlist's folder; `open` holds the playlists being read, so one
// that names itself, directly or through another, is caught. A playlist
// that names nothing is a failure, as an empty folder is.
void AddPlaylist(const fs::path& playlist, AlbumBuilder& album, std::vector<fs::path>& open,
                 std::vector<Failure>& failures) {
  const PlaylistRead read = ReadPlaylistFile(playlist.string());
  if (read.failure) {
    failures.push_back(*read.failure);
    return;
  }
  if (read.entries.empty()) {
    failures.push_back({FailureKind::PlaylistEmpty, playlist.string(), {}});
    return;
  }
  open.push_back(playlist);
  for (const std::string& line : read.entries) {
    fs::path entry(line);
    if (entry.is_relative())
      entry = playlist.parent_path() / entry;
    std::error_code error;
    const fs::file_status status = fs::status(entry, error);
    if (!fs::exists(status)) {
      failures.push_back({FailureKind::OpenFile, entry.string(), {}});
    } else if (fs::is_directory(status)) {
      album.AddFolder(entry.string());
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
      album.AddFolder(path);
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
      loose = std::make_unique<AlbumBuilder>(result.failures, std::nullopt);
    loose->AddFile(path);
  }
  finishLoose();
  return result;
}
