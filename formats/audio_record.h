// The record the formats read a file into and write a file's tags from: the tags and the
// facts of the audio, the formats' own. A program that keeps tracks in a record of its
// own maps it to this one in one place at its boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// The kinds of audio file the formats know. A file's kind is what its name says, as its
// caller knows it; the content chooses the reader only where it is plainly another kind.
// kNone: no kind the formats read.
enum class Codec : std::uint8_t { kNone, kWav, kMp3, kWma, kM4a, kAudible, kM4p, kM4b, kMp4, kOgg, kFlac };

// The bytes a text of the record holds at most: what the players' records hold, so that a
// writer compares a field with what such a record can keep of the file's text.
constexpr std::size_t kTagTextBytes = 256;

// A text of the record: at most kTagTextBytes bytes, cut on a character boundary, and
// ending before a NUL.
class TagText {
 public:
  void Set(std::string_view s);
  void Set(const char* s) { Set(s ? std::string_view(s) : std::string_view()); }
  std::string_view GetText() const { return text_; }
  const std::string& Str() const { return text_; }
  bool operator==(const TagText&) const = default;

 private:
  std::string text_;
};

struct AudioRecord {
  std::string path;             // the file, in Windows form
  Codec codec = Codec::kNone;   // the kind the file's name says
  std::uint64_t fileSize = 0;   // bytes
  TagText artist, album, title, genre, comment, composer;
  TagText grouping;             // the content group
  std::uint8_t compilation = 0; // nonzero: part of a compilation
  std::int32_t length = 0;      // seconds
  std::int32_t trackNumber = 0;
  std::int32_t trackCount = 0;
  std::int32_t year = 0;
  std::int32_t bitrate = 0;     // kbit/s
  std::int32_t sampleRate = 0;  // Hz
  std::int32_t discNumber = 0;
  std::int32_t discCount = 0;
  std::int16_t tempo = 0;       // beats per minute

  bool operator==(const AudioRecord&) const = default;
};

}  // namespace formats
