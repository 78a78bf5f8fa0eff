/*
 * Defines the fixed table of track columns the folder view draws, one row per column: title,
 * default width, alignment, default display position, a letter string saying how each track set
 * treats the column, and function pointers that build a cell's text from a shell item and the
 * device, plus an optional numeric sort value. Callers reach the table only through
 * TrackColumns(), and a row's index there is the column's identity. A compile-time check validates
 * every row's set letters, so a malformed row stops the build.
 */
#include "shellext/view/track_columns.h"

#include <algorithm>

#include "device/codec.h"
#include "shellext/view/cell_texts.h"
#include "ui/list_view.h"

using namespace device;

namespace shellext {

namespace {

using namespace cells;

// Short alignment names keep each table row on one line.
constexpr int L = platform::LVCFMT_LEFT;
constexpr int R = platform::LVCFMT_RIGHT;

using Item = const ShellItemData&;
using Dev = KernelDevice&;
using Value = std::optional<std::int64_t>;

// Copies a field's text into a std::string, the return type every text function pointer in the
// table needs.
template <class Field>
std::string Text(const Field& field) {
  return std::string(field.GetText());
}

// The columns' order is their definition index: never reorder, only append.
constexpr TrackColumn kTrackColumns[] = {
    // title, width, align, position, sets (general, variant 4, variant 7, model m2, variant 8), text, value
    {"Name", 400, L, 0, "SSSSS", nullptr, nullptr},
    {"Artist", 125, L, 1, "hhhhh", [](Item i, Dev) { return Text(i.track.artist); }, nullptr},
    {"Album", 125, L, 2, "hhhhh", [](Item i, Dev) { return Text(i.track.album); }, nullptr},
    {"#", 25, R, 3, "hhhhh", [](Item i, Dev) { return platform::Printf("%d", i.track.trackNumber); }, nullptr},
    {"Title", 175, L, 4, "hhhhh", [](Item i, Dev) { return Text(i.track.title); }, nullptr},
    {"Type", 40, L, 6, "SSSSS", [](Item i, Dev) { return GetCodecExtension(i.track.codec); }, nullptr},
    {"Size", 70, R, 5, "SSSSS", [](Item i, Dev) { return Kilobytes(i.value2); },
     [](Item i) -> Value { return i.value2; }},
    {"Length", 50, R, 7, "SSSSS", [](Item i, Dev) { return Length(i.track.length); },
     [](Item i) -> Value { return i.track.length; }},
    {"Bitrate", 60, R, 8, "SSSSS", [](Item i, Dev) { return Bitrate(i.track.bitrate); },
     [](Item i) -> Value { return i.track.bitrate; }},
    // The record holds Hz.
    {"Samplerate", 70, R, 9, "-hhhh", [](Item i, Dev) { return platform::Printf("%d kHz", i.track.sampleRate / 1000); },
     [](Item i) -> Value { return i.track.sampleRate; }},
    {"Year", 40, R, 10, "SSSSS", [](Item i, Dev) { return platform::Printf("%d", i.track.year); }, nullptr},
    {"Genre", 75, L, 11, "SSSSS", [](Item i, Dev) { return Text(i.track.genre); }, nullptr},
    {"Composer", 100, L, 12, "-SShS", [](Item i, Dev) { return Text(i.track.composer); }, nullptr},
    {"BPM", 35, R, 13, "-SShS", [](Item i, Dev) { return platform::Printf("%d", i.track.tempo); }, nullptr},
    {"Rating", 50, R, 14, "-SSSS", [](Item i, Dev) { return platform::Printf("%d", i.track.rating / 20); }, nullptr},
    {"Play Count", 70, R, 15, "-S---", [](Item i, Dev) { return platform::Printf("%d", i.track.playCount); }, nullptr},
    {"Last Played", 125, R, 16, "-S---", [](Item i, Dev) { return Date(i.track.lastPlayed); },
     [](Item i) -> Value { return i.track.lastPlayed; }},
    {"Comment", 200, L, 17, "SSSSS", [](Item i, Dev) { return Text(i.track.comment); }, nullptr},
    {"Added", 125, R, 18, "-SS-S", [](Item i, Dev) { return Date(i.track.addedTime); },
     [](Item i) -> Value { return i.track.addedTime; }},
    {"Modified", 125, R, 19, "-SS-S", [](Item i, Dev) { return Date(i.track.modifiedTime); },
     [](Item i) -> Value { return i.track.modifiedTime; }},
    {"In Playlists", 65, R, 20, "..---",
     [](Item i, Dev device) { return Ask([&] { return platform::Printf("%d", device.GetTrackPlaylistCount(i.id)); }); },
     nullptr},
    {"id", 75, R, 21, "..---", [](Item i, Dev) { return platform::Printf("%u", i.id.word[0]); }, nullptr},
    {"File Path", 500, L, 22, "..SSS",
     [](Item i, Dev) {
       // Path separators are stored as ':' and replaced one for one, so "Music:Rock:a.mp3" is
       // shown as "Music\Rock\a.mp3".
       std::string path = Text(i.track.path);
       std::replace(path.begin(), path.end(), ':', '\\');
       return path;
     },
     nullptr},
};

// Every set has the name column, shown, and ends at its first column it does not have.
constexpr bool SetsAreWhole() {
  // First pass: each column's string needs exactly one letter per set, each one of S, h, - or .; a
  // short string fails on its terminator, a long one on the end check.
  for (const TrackColumn& c : kTrackColumns) {
    for (std::size_t set = 0; set < std::size(kTrackSets); ++set) {
      const char letter = c.sets[set];
      if (letter != 'S' && letter != 'h' && letter != '-' && letter != '.') return false;
    }
    if (c.sets[std::size(kTrackSets)] != '\0') return false;
  }
  // Second pass, per set: the first column must be S, and once a '.' appears every later column
  // must be '.'. "In Playlists" ("..---") ends the first two sets, so "id" and "File Path" must
  // also start with "..".
  for (std::size_t set = 0; set < std::size(kTrackSets); ++set) {
    if (kTrackColumns[0].sets[set] != 'S') return false;
    bool ended = false;
    for (const TrackColumn& c : kTrackColumns) {
      if (ended && c.sets[set] != '.') return false;
      ended = c.sets[set] == '.';
    }
  }
  return true;
}
// A malformed row fails compilation rather than misbehaving at run time.
static_assert(SetsAreWhole());

}  // namespace

// The span views the static array, so it stays valid for the program's whole life.
std::span<const TrackColumn> TrackColumns() { return kTrackColumns; }

}  // namespace shellext
