/*
 * Reads the SDK's attribute blocks into the driver's track and data-item records, and writes new
 * blocks. Both parsers share one walk: the shared reader yields each entry lying wholly inside the
 * block, its value is decoded, short numbers are dropped and texts are cut at their NUL. A
 * per-record lambda then picks the field by case-insensitive name, with texts and numbers sent to
 * separate sets of fields. Writing chains Text and Number calls on one AttributeBlockWriter, and
 * Bytes serialises the result.
 */
#include "driver/sdk_attributes.h"

#include <string>

#include "device/codec.h"
#include "platform/text/text.h"
#include "standins/vendorsdk/vendorsdk.h"

namespace driver {

using namespace device;

// The constructor relies on this to start every field empty or zero, with parent a default
// KernelId.
void DataItemRecord::Clear() {
  folderName.Clear();
  fileName.Clear();
  parent = KernelId();
  fileAttributes = 0;
  modifiedTime = 0;
}

namespace {

// name is assigned from the reader's raw entry and is read only while take runs.
struct Entry {
  std::string_view name;
  bool isNumber = false;
  std::uint32_t number = 0;
  std::string text;
};

// Calls `take` for every entry that lies wholly inside the block, in order. A number too
// short to hold its integer is passed over; a text ends at its first NUL, as the fixed
// fields it goes into do.
template <typename Take>
void WalkBlock(const void* data, std::size_t length, Take take) {
  platform::AttributeBlockReader reader(data, length);
  platform::AttributeEntry raw;
  while (reader.Next(&raw)) {
    platform::AttributeValue value = platform::ReadAttributeValue(raw);
    if (value.isNumber && !value.hasNumber) continue;
    Entry e;
    e.name = raw.name;
    e.isNumber = value.isNumber;
    e.number = value.number;
    e.text = std::move(value.text);
    if (const std::size_t nul = e.text.find('\0'); nul != std::string::npos) e.text.resize(nul);
    take(e);
  }
}

bool Is(const Entry& e, std::string_view name) { return platform::EqualsNoCase(e.name, name); }

}  // namespace

void ParseTrackAttributes(const void* block, std::size_t length, TrackRecord& r) {
  WalkBlock(block, length, [&r](const Entry& e) {
    if (!e.isNumber) {
      if (Is(e, platform::kAttrTitle)) r.title.Set(e.text);
      else if (Is(e, platform::kAttrAlbum)) r.album.Set(e.text);
      else if (Is(e, platform::kAttrArtist)) r.artist.Set(e.text);
      else if (Is(e, platform::kAttrGenre)) r.genre.Set(e.text);
      else if (Is(e, platform::kAttrCodec)) r.codec = static_cast<std::uint8_t>(GetCodecFromExtension(e.text));
      return;
    }
    // The cast keeps the bits, so a FILE SIZE of 0xF0000000 is stored as a negative int32 yet
    // reads back as 0xF0000000 through uint32.
    if (Is(e, platform::kAttrFileSize)) r.fileSize = static_cast<std::int32_t>(e.number);
    else if (Is(e, platform::kAttrLength)) r.length = static_cast<std::int32_t>(e.number);
    else if (Is(e, platform::kAttrBitrate)) r.bitrate = static_cast<std::int32_t>(e.number);
    else if (Is(e, platform::kAttrTrackNumber)) r.trackNumber = static_cast<std::int32_t>(e.number);
    else if (Is(e, platform::kAttrYear)) r.year = static_cast<std::int32_t>(e.number);
    else if (Is(e, platform::kAttrPlayOnly)) r.playOnly = static_cast<std::uint8_t>(e.number & 0xFF);
  });
}

void ParseDataItemAttributes(const void* block, std::size_t length, DataItemRecord& r) {
  WalkBlock(block, length, [&r](const Entry& e) {
    if (!e.isNumber) {
      if (Is(e, platform::kAttrFolderName)) r.folderName.Set(e.text);
      else if (Is(e, platform::kAttrFileName)) r.fileName.Set(e.text);
      return;
    }
    if (Is(e, platform::kAttrFileAttributes)) r.fileAttributes = e.number;
    else if (Is(e, platform::kAttrModifiedTime)) r.modifiedTime = e.number;
    else if (Is(e, platform::kAttrParentFolder)) r.parent.word[0] = e.number;
  });
}

SdkAttributeBlock& SdkAttributeBlock::Text(std::string_view name, std::string_view text) {
  // Texts are written as type kSdkAttrText with their bytes unchanged, so UTF-8 passes through.
  // For example, "Café" takes 5 value bytes.
  writer_.AddRaw(platform::kSdkAttrText, name, text);
  return *this;
}

SdkAttributeBlock& SdkAttributeBlock::Number(std::string_view name, std::uint32_t value) {
  writer_.AddNumber(name, value);
  return *this;
}

std::vector<std::uint8_t> SdkAttributeBlock::Bytes() const { return writer_.Finish(); }

}  // namespace driver
