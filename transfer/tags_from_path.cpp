/*
 * Fills a track record's title, album, artist and track number from a file path. The path is read
 * right to left as tokens split at slashes and at the delimiters from the settings. TrimTrackTags
 * trims whitespace from each text field of a record.
 */
#include "transfer/tags_from_path.h"

#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/text/text.h"

using namespace device;

namespace transfer {

namespace {

// An empty token never counts as a number.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void Trim(FixedString256& field) { field.Set(platform::Trim(field.GetText())); }

}  // namespace

int TagsFromPath(std::string_view path, TrackRecord& record) {
  // A stored empty list or album is taken as it is.
  const std::uint32_t useFolders = ReadSetting(setting::ATM_UseFolders);
  const std::string delimiterList = ReadSetting(setting::ATM_DelimiterList);
  const std::string defaultAlbum = ReadSetting(setting::ATM_DefaultAlbum);

  // Folder without the drive, and the file name without its extension.
  if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  const std::string text = useFolders ? std::string(folder) + std::string(name) : std::string(name);

  std::string delimiters = "/\\";
  for (const char c : delimiterList) {
    // Spaces in the list are dropped, so a space never splits a token.
    if (c != ' ') delimiters += c;
  }
  const std::vector<std::string_view> tokens = platform::SplitDroppingEmpty(text, delimiters);

  int counted = 0;
  // Walking from the end, the first non-numeric token becomes the title, the next the album and
  // the third the artist; the rest are ignored. An all-digit token sets the track number instead,
  // and the leftmost one wins. With folders on and '-' among the delimiters, "\Music\Band\Album\01
  // - Song" gives title Song, track 1, album Album and artist Band.
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    const std::string_view token = platform::TrimView(*it);
    if (token.empty()) continue;  // blanks between two delimiters
    if (AllDigits(token)) {
      record.trackNumber = platform::ParseInt32(token);
      continue;
    }
    switch (counted++) {
      case 0: record.title.Set(token); break;
      case 1: record.album.Set(token); break;
      case 2: record.artist.Set(token); break;
      default: break;
    }
  }
  // Fewer than three named tokens leave the artist empty; for example, "\Band\Song" moves Band to
  // artist and puts the default album in album.
  if (record.artist.GetText().empty()) {
    const std::string album = record.album.Str();
    record.artist.Set(album);
    record.album.Set(defaultAlbum);
  }
  // Always returns 1; the record is changed in place.
  return 1;
}

void TrimTrackTags(TrackRecord& record) {
  Trim(record.title);
  Trim(record.album);
  Trim(record.artist);
  Trim(record.genre);
  Trim(record.comment);
}

}  // namespace transfer
