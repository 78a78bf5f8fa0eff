/*
 * Reads and plans tag changes for ASF/WMA files through the media runtime's metadata editor. Read
 * opens the editor on a stream over the ByteSource. It copies text attributes, the track number,
 * year, bitrate, duration and sample rate into the AudioRecord. Plan loads the whole header object
 * and has the editor set or remove attributes before rendering it. It strips top-level padding and
 * gives the TagEdit a callback that rebuilds the header at any chosen size. The rebuild adds one
 * padding object and updates the header, count and file-properties sizes.
 */
#include "formats/wma/wma_reader.h"

#include <cstring>
#include <optional>
#include <string>

#include "formats/taglib_stream.h"
#include "platform/text/text.h"
#include "standins/media/wm_editor.h"

namespace formats {

namespace {

// A missing attribute, or one that is not a string, leaves the field as it was; a string is
// trimmed before Set.
void ReadText(const platform::WmMetadataEditor& editor, const char* name, TagText& field) {
  platform::WmAttribute a;
  if (editor.GetAttributeByName(name, a) && a.type == platform::WMT_TYPE_STRING) {
    field.Set(platform::Trim(a.text));
  }
}

// A number attribute as a number, a text one by its integer value; 0 when missing.
bool ReadNumber(const platform::WmMetadataEditor& editor, const char* name, long long& value, bool& wasText) {
  // wasText reports which kind was found, because Read counts a numeric WM/Track differently from
  // a text one.
  platform::WmAttribute a;
  if (!editor.GetAttributeByName(name, a)) return false;
  wasText = a.type == platform::WMT_TYPE_STRING;
  value = wasText ? platform::ParseInt32(a.text) : static_cast<long long>(a.number);
  return true;
}

// Clamps rather than wraps: 3000000000 becomes 2147483647 and -3000000000 becomes -2147483648.
std::int32_t ToInt32(long long v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
  return static_cast<std::int32_t>(v);
}

std::string FormatInt(std::int64_t v) { return std::to_string(v); }

}  // namespace

int WmaReader::Read(ByteSource& source, AudioRecord& record) const {
  // Through the source, open already: the editor reads what it would read opening the
  // file by its name.
  TagLibSourceStream stream(source);
  platform::WmMetadataEditor editor;
  // A stream the editor cannot open gives 0 with the record untouched.
  if (!editor.OpenStream(&stream)) return 0;
  ReadText(editor, "Author", record.artist);
  ReadText(editor, "WM/AlbumTitle", record.album);
  ReadText(editor, "Title", record.title);
  ReadText(editor, "WM/Genre", record.genre);
  ReadText(editor, "Description", record.comment);
  ReadText(editor, "WM/Composer", record.composer);
  ReadText(editor, "WM/ContentGroupDescription", record.grouping);

  long long number = 0;
  bool wasText = false;
  record.trackNumber = ReadNumber(editor, "WM/TrackNumber", number, wasText) ? ToInt32(number) : 0;
  // WM/Track is consulted only when WM/TrackNumber is missing or gives 0. A numeric 2 becomes
  // track 3, while the text "2" stays 2.
  if (record.trackNumber == 0 && ReadNumber(editor, "WM/Track", number, wasText)) {
    // The numeric attribute counts from 0.
    record.trackNumber = ToInt32(wasText ? number : number + 1);
  }
  platform::WmAttribute a;
  // Only a string year is read; a numeric WM/Year leaves record.year as it was.
  if (editor.GetAttributeByName("WM/Year", a) && a.type == platform::WMT_TYPE_STRING) {
    record.year = platform::ParseInt32(a.text);
  }
  // Bitrate is kept in thousands (128000 gives 128). Duration is divided by 10,000,000, so
  // 2,000,000,000 gives 200.
  if (editor.GetAttributeByName("Bitrate", a)) record.bitrate = SaturateInt32(a.number / 1000);
  if (editor.GetAttributeByName("Duration", a)) record.length = SaturateInt32(a.number / 10000000);
  // A rate of 0 or less keeps whatever sampleRate already held.
  if (const int rate = editor.SampleRate(); rate > 0) record.sampleRate = rate;
  editor.Close();
  return 1;
}

// Reads a file by its path with the same WmaReader.
int ReadWmaTags(std::string_view path, AudioRecord& record) {
  return ReadFileWith(WmaReader(), path, record);
}

namespace {

// GUIDs of ASF objects, as the file stores them.
constexpr unsigned char kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr unsigned char kPaddingObject[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                              0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
constexpr unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::size_t kHeaderFixed = 30;  // GUID, size, object count, two reserved bytes
constexpr std::size_t kObjectHead = 24;   // GUID and size
// A header larger than this is no file's we would change.
constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t(64) << 20;

// Two little-endian 32-bit halves, the low half first.
std::uint64_t LittleEndian64(const unsigned char* p) {
  return std::uint64_t(LittleEndian32(p)) | (std::uint64_t(LittleEndian32(p + 4)) << 32);
}

// Writes the low `bytes` bytes of v, least significant first, starting at `at`; the string must
// already have that room.
void PutLittleEndian(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The header object without its top-level padding objects; false when its objects do
// not add up.
bool WithoutPadding(const std::string& header, std::string& out) {
  // Walks the objects after the 30 fixed bytes. Each needs a full 24-byte head and a size that
  // fits in what is left, or the whole header is refused. For example, 30 fixed bytes, a 100-byte
  // object and a 50-byte padding object give a 130-byte result with count 1.
  if (header.size() < kHeaderFixed) return false;
  const auto* h = reinterpret_cast<const unsigned char*>(header.data());
  out = header.substr(0, kHeaderFixed);
  std::uint32_t count = 0;
  std::size_t pos = kHeaderFixed;
  while (pos < header.size()) {
    if (header.size() - pos < kObjectHead) return false;
    const std::uint64_t size = LittleEndian64(h + pos + 16);
    if (size < kObjectHead || size > header.size() - pos) return false;
    if (std::memcmp(h + pos, kPaddingObject, 16) != 0) {
      out.append(header, pos, static_cast<std::size_t>(size));
      ++count;
    }
    pos += static_cast<std::size_t>(size);
  }
  // The copy's size at offset 16 and object count at offset 24 are rewritten to match what was
  // kept.
  PutLittleEndian(out, 16, out.size(), 8);
  PutLittleEndian(out, 24, count, 4);
  return true;
}

// The header `size` bytes long (a padding object takes the room, when there is any), with
// the file size it declares.
std::optional<std::string> SizedHeader(const std::string& bare, std::uint64_t size, std::uint64_t fileSize) {
  // A size equal to bare's is used as is. A larger size must leave at least 24 bytes for a padding
  // head, so bare+10 is refused while bare+24 adds an empty padding object.
  if (size != bare.size() && size < bare.size() + kObjectHead) return std::nullopt;
  std::string out = bare;
  if (size > bare.size()) {
    std::string padding(static_cast<std::size_t>(size - bare.size()), '\0');
    padding.replace(0, 16, reinterpret_cast<const char*>(kPaddingObject), 16);
    PutLittleEndian(padding, 16, padding.size(), 8);
    out += padding;
    // Adding the padding object raises the header's object count by one.
    PutLittleEndian(out, 24, LittleEndian32(reinterpret_cast<const unsigned char*>(out.data()) + 24) + 1, 4);
  }
  PutLittleEndian(out, 16, out.size(), 8);
  // The file properties object carries the file's size 40 bytes in.
  for (std::size_t pos = kHeaderFixed; pos + kObjectHead <= out.size();) {
    const auto* o = reinterpret_cast<const unsigned char*>(out.data()) + pos;
    const std::uint64_t objectSize = LittleEndian64(o + 16);
    // A size below 24 ends the walk, so a zero size cannot keep pos in place.
    if (objectSize < kObjectHead) break;
    // Requiring 48 bytes keeps the 8 bytes written at offset 40 inside the object.
    if (std::memcmp(o, kFileProperties, 16) == 0 && objectSize >= 48) PutLittleEndian(out, pos + 40, fileSize, 8);
    pos += static_cast<std::size_t>(objectSize);
  }
  return out;
}

}  // namespace

bool WmaWriter::Plan(ByteSource& source, const AudioRecord& record, TagEdit& edit) const {
  unsigned char h[kHeaderFixed];
  // The first 30 bytes must begin with the header object's GUID. Its declared size must cover the
  // fixed part, lie within the source and stay under 64 MiB.
  if (!source.ReadExact(0, h, sizeof h) || std::memcmp(h, kHeaderObject, 16) != 0) return false;
  const std::uint64_t headerBytes = LittleEndian64(h + 16);
  if (headerBytes < kHeaderFixed || headerBytes > source.Size() || headerBytes > kMaxHeaderBytes) return false;
  std::string header(static_cast<std::size_t>(headerBytes), '\0');
  if (!source.ReadExact(0, header.data(), header.size())) return false;

  platform::WmMetadataEditor editor;
  if (!editor.OpenHeader(header)) return false;
  // WM/Track holds the number minus one, so track 3 writes "3" and "2". A track number or year of
  // 0 removes the attribute.
  const struct {
    const char* name;
    std::string value;  // empty: the attribute is removed, never written as a placeholder
  } rows[] = {
      {"Author", record.artist.Str()},
      {"WM/AlbumTitle", record.album.Str()},
      {"Title", record.title.Str()},
      {"WM/TrackNumber", record.trackNumber > 0 ? FormatInt(record.trackNumber) : std::string()},
      {"WM/Track", record.trackNumber > 0 ? FormatInt(std::int64_t(record.trackNumber) - 1) : std::string()},
      {"WM/Year", record.year > 0 ? FormatInt(record.year) : std::string()},
      {"WM/Genre", record.genre.Str()},
      {"Description", record.comment.Str()},
  };
  for (const auto& row : rows) {
    // Each row is set or removed in the editor's copy of the header; any refusal abandons the
    // whole plan.
    if (!(row.value.empty() ? editor.RemoveAttribute(row.name) : editor.SetAttribute(row.name, row.value)))
      return false;
  }
  std::string rendered, bare;
  // Padding is stripped from the render, so bare's size is the least room the new header needs.
  if (!editor.RenderHeader(rendered) || !WithoutPadding(rendered, bare)) return false;
  // The bytes after the old header; headerBytes was checked against Size above.
  const std::uint64_t rest = source.Size() - headerBytes;
  edit.headBytes = headerBytes;
  edit.headMinimum = bare.size();
  // The edit may choose any size of at least headMinimum; the declared file size is rest plus that
  // size. A 5000-byte header over 1,000,000 bytes of rest declares 1,005,000. Sizes from bare+1 to
  // bare+23 give nullopt.
  edit.renderHead = [bare, rest](std::uint64_t size) { return SizedHeader(bare, size, rest + size); };
  return true;
}

}  // namespace formats
