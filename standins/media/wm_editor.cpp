/*
 * Edits the metadata of ASF files through TagLib's ASF support. Each Open variant first closes
 * what was open, then builds a TagLib::ASF::File with fast audio properties and keeps it only when
 * it parses and has a tag. Lookups and edits go through the shared State: the five
 * content-description names map to the tag's dedicated fields, "Bitrate" and "Duration" come from
 * the audio properties, and every other name is looked up in the tag's attribute list map. Flush
 * saves through whatever the file was opened on; after OpenHeader, RenderHeader saves into the
 * in-memory stream and copies its bytes out.
 */
#include "standins/media/wm_editor.h"

#include <taglib/asffile.h>
#include <taglib/asfproperties.h>
#include <taglib/asftag.h>
#include <taglib/tbytevectorstream.h>

namespace platform {

namespace {

// kNone marks a name that is not a content-description field, so it is handled as an extended
// attribute.
enum class ContentField { kNone, kTitle, kAuthor, kDescription, kCopyright, kRating };

// The match is exact and case-sensitive, so "title" gives kNone and is read and written as an
// extended attribute.
ContentField ContentFieldOf(std::string_view name) {
  if (name == "Title") return ContentField::kTitle;
  if (name == "Author") return ContentField::kAuthor;
  if (name == "Description") return ContentField::kDescription;
  if (name == "Copyright") return ContentField::kCopyright;
  if (name == "Rating") return ContentField::kRating;
  return ContentField::kNone;
}

TagLib::String Utf8(std::string_view s) { return TagLib::String(std::string(s), TagLib::String::UTF8); }

// Passing true to to8Bit asks TagLib for UTF-8 rather than Latin-1.
std::string ToUtf8(const TagLib::String& s) { return s.to8Bit(true); }

}  // namespace

// The file reads and writes through the header stream when OpenHeader was used, so the stream must
// outlive the file; only a non-null file makes the editor count as open.
struct WmMetadataEditor::State {
  std::unique_ptr<TagLib::ByteVectorStream> header;  // OpenHeader's bytes
  std::unique_ptr<TagLib::ASF::File> file;
};

// state_ is created here and never reset, so every member dereferences it without a check.
WmMetadataEditor::WmMetadataEditor() : state_(std::make_unique<State>()) {}
WmMetadataEditor::~WmMetadataEditor() = default;

bool WmMetadataEditor::Open(const std::string& posixPath) {
  Close();
  // The second argument makes TagLib read the audio properties; Fast keeps it from scanning the
  // whole file for them.
  auto file = std::make_unique<TagLib::ASF::File>(posixPath.c_str(), true, TagLib::AudioProperties::Fast);
  // On failure the editor stays closed, because Close already ran and the local file is destroyed
  // here.
  if (!file->isValid() || !file->tag()) return false;
  state_->file = std::move(file);
  return true;
}

bool WmMetadataEditor::OpenHeader(const std::string& headerBytes) {
  Close();
  // The ByteVector copies the bytes, so the caller's string may change afterwards; the size is
  // cast to unsigned int.
  auto stream = std::make_unique<TagLib::ByteVectorStream>(
      TagLib::ByteVector(headerBytes.data(), static_cast<unsigned int>(headerBytes.size())));
  // The file keeps only a raw pointer to the stream; on failure the locals are destroyed in
  // reverse order, file before stream.
  auto file = std::make_unique<TagLib::ASF::File>(stream.get(), true, TagLib::AudioProperties::Fast);
  if (!file->isValid() || !file->tag()) return false;
  state_->header = std::move(stream);
  state_->file = std::move(file);
  return true;
}

// The stream is not owned, and header stays null, so RenderHeader refuses after this kind of open.
bool WmMetadataEditor::OpenStream(TagLib::IOStream* stream) {
  Close();
  auto file = std::make_unique<TagLib::ASF::File>(stream, true, TagLib::AudioProperties::Fast);
  if (!file->isValid() || !file->tag()) return false;
  state_->file = std::move(file);
  return true;
}

bool WmMetadataEditor::IsOpen() const { return state_->file != nullptr; }

bool WmMetadataEditor::GetAttributeByName(std::string_view name, WmAttribute& out) const {
  if (!state_->file) return false;
  // tag is non-null because every Open rejects a file without one.
  TagLib::ASF::Tag* tag = state_->file->tag();
  const TagLib::ASF::Properties* props = state_->file->audioProperties();
  // The property names are checked first, so an extended attribute named "Bitrate" or "Duration"
  // is never read.
  if (name == "Bitrate" || name == "Duration") {
    if (!props) return false;
    out.text.clear();
    if (name == "Bitrate") {
      out.type = WMT_TYPE_DWORD;
      // TagLib gives kilobits per second: 128 becomes 128000; a negative value clamps to 0.
      out.number = static_cast<std::uint64_t>(props->bitrate() > 0 ? props->bitrate() : 0) * 1000;
    } else {
      out.type = WMT_TYPE_QWORD;
      const int ms = props->lengthInMilliseconds();
      // Milliseconds times 10000 gives 100-nanosecond units: 3000 ms becomes 30,000,000.
      out.number = static_cast<std::uint64_t>(ms > 0 ? ms : 0) * 10000;
    }
    return true;
  }
  const ContentField field = ContentFieldOf(name);
  if (field != ContentField::kNone) {
    TagLib::String value;
    switch (field) {
      case ContentField::kTitle: value = tag->title(); break;
      case ContentField::kAuthor: value = tag->artist(); break;
      case ContentField::kDescription: value = tag->comment(); break;
      case ContentField::kCopyright: value = tag->copyright(); break;
      case ContentField::kRating: value = tag->rating(); break;
      case ContentField::kNone: break;
    }
    // An empty content field falls through to the extended lookup below, under the same name.
    if (!value.isEmpty()) {
      out.type = WMT_TYPE_STRING;
      out.text = ToUtf8(value);
      out.number = 0;
      return true;
    }
    // Some writers keep these names among the extended attributes instead.
  }
  const TagLib::String key = Utf8(name);
  const auto& map = tag->attributeListMap();
  const auto it = map.find(key);
  // A name present with an empty value list counts as absent.
  if (it == map.end() || it->second.isEmpty()) return false;
  const TagLib::ASF::Attribute& a = it->second.front();
  // Both fields are cleared first, so nothing from the caller's earlier value remains beside the
  // new one.
  out.text.clear();
  out.number = 0;
  switch (a.type()) {
    case TagLib::ASF::Attribute::UnicodeType:
      out.type = WMT_TYPE_STRING;
      out.text = ToUtf8(a.toString());
      break;
    case TagLib::ASF::Attribute::BytesType:
    case TagLib::ASF::Attribute::GuidType: {
      out.type = a.type() == TagLib::ASF::Attribute::BytesType ? WMT_TYPE_BINARY : WMT_TYPE_GUID;
      const TagLib::ByteVector bytes = a.toByteVector();
      // Bytes are copied verbatim and may include zero bytes.
      out.text.assign(bytes.data(), bytes.size());
      break;
    }
    case TagLib::ASF::Attribute::BoolType:
      out.type = WMT_TYPE_BOOL;
      out.number = a.toBool();
      break;
    case TagLib::ASF::Attribute::DWordType:
      out.type = WMT_TYPE_DWORD;
      out.number = a.toUInt();
      break;
    case TagLib::ASF::Attribute::QWordType:
      out.type = WMT_TYPE_QWORD;
      out.number = a.toULongLong();
      break;
    case TagLib::ASF::Attribute::WordType:
      out.type = WMT_TYPE_WORD;
      out.number = a.toUShort();
      break;
  }
  return true;
}

// The read-only property names are refused before any tag change.
bool WmMetadataEditor::SetAttribute(std::string_view name, std::string_view text) {
  if (!state_->file || name == "Bitrate" || name == "Duration") return false;
  TagLib::ASF::Tag* tag = state_->file->tag();
  const TagLib::String key = Utf8(name);
  const TagLib::String value = Utf8(text);
  switch (ContentFieldOf(name)) {
    case ContentField::kTitle: tag->setTitle(value); break;
    case ContentField::kAuthor: tag->setArtist(value); break;
    case ContentField::kDescription: tag->setComment(value); break;
    case ContentField::kCopyright: tag->setCopyright(value); break;
    case ContentField::kRating: tag->setRating(value); break;
    // setAttribute replaces all values of the name with the one Unicode string, and the early
    // return keeps removeItem below from deleting it.
    case ContentField::kNone:
      tag->setAttribute(key, TagLib::ASF::Attribute(value));
      return true;
  }
  // One value per name: an extended attribute of the same name would contradict it.
  tag->removeItem(key);
  return true;
}

// Content fields are set to an empty string, and any extended attribute of the same name is
// removed as well; this answers true even when the name was never present.
bool WmMetadataEditor::RemoveAttribute(std::string_view name) {
  if (!state_->file || name == "Bitrate" || name == "Duration") return false;
  TagLib::ASF::Tag* tag = state_->file->tag();
  switch (ContentFieldOf(name)) {
    case ContentField::kTitle:
      tag->setTitle(TagLib::String());
      break;
    case ContentField::kAuthor:
      tag->setArtist(TagLib::String());
      break;
    case ContentField::kDescription:
      tag->setComment(TagLib::String());
      break;
    case ContentField::kCopyright:
      tag->setCopyright(TagLib::String());
      break;
    case ContentField::kRating:
      tag->setRating(TagLib::String());
      break;
    case ContentField::kNone:
      break;
  }
  tag->removeItem(Utf8(name));
  return true;
}

// Answers 0 when closed, when TagLib has no properties, or when it reports a non-positive rate.
int WmMetadataEditor::SampleRate() const {
  const TagLib::ASF::Properties* props = state_->file ? state_->file->audioProperties() : nullptr;
  return props && props->sampleRate() > 0 ? props->sampleRate() : 0;
}

// The header check comes before save, so nothing is saved after Open or OpenStream; save rewrites
// the ByteVectorStream, whose data then holds the whole new header.
bool WmMetadataEditor::RenderHeader(std::string& out) {
  if (!state_->file || !state_->header || !state_->file->save()) return false;
  const TagLib::ByteVector* bytes = state_->header->data();
  out.assign(bytes->data(), bytes->size());
  return true;
}

// A file TagLib opened read-only, such as one without write permission, is refused rather than
// saved.
bool WmMetadataEditor::Flush() {
  if (!state_->file || state_->file->readOnly()) return false;
  return state_->file->save();
}

void WmMetadataEditor::Close() {
  // The file goes first because it still points at the header stream.
  state_->file.reset();
  state_->header.reset();
}

}  // namespace platform
