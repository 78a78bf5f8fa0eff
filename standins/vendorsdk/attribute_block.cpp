/*
 * Reads and writes attribute blocks: a 16-bit entry count, then per entry a type, a name length
 * and a value length (2, 2 and 4 bytes, little-endian), then the name and value bytes.
 * AttributeBlockReader walks the entries without copying them, so each AttributeEntry views the
 * caller's buffer and lasts only as long as that buffer does. ReadAttributeValue decodes a single
 * entry, and ParseAttributeBlock combines the two under the strict rules. AttributeBlockWriter
 * appends the entries to one byte vector and puts the count in front only in Finish.
 */
#include "standins/vendorsdk/attribute_block.h"

#include "platform/text/little_endian.h"
#include "standins/vendorsdk/vendorsdk.h"

namespace platform {

AttributeBlockReader::AttributeBlockReader(const void* data, std::size_t length)
    : data_(static_cast<const std::uint8_t*>(data)), length_(length) {
  // With no buffer, or one too short for the count, left_ stays 0, so Next stops at once and Whole
  // reports false.
  if (data_ == nullptr || length_ < 2) {
    whole_ = false;
    return;
  }
  // The count is read as signed, so 0x8000 through 0xFFFF count as negative, and Next treats such
  // a block as empty.
  left_ = static_cast<std::int16_t>(ReadLe16(data_));
}

bool AttributeBlockReader::Next(AttributeEntry* entry) {
  if (left_ <= 0) return false;
  // The count is ended and whole_ cleared before any check, so every early return below leaves the
  // walk finished and not whole. Only a complete entry restores them.
  const int left = left_;
  // An entry that would run past the end ends the walk.
  left_ = 0;
  whole_ = false;
  // Each bound is written as remaining length against the size, never as pos + size against
  // length, so nothing can wrap. pos_ never passes length_, so the subtraction cannot underflow.
  if (length_ - pos_ < 8) return false;
  const std::uint16_t type = ReadLe16(data_ + pos_);
  const std::size_t n = ReadLe16(data_ + pos_ + 2);
  const std::size_t v = ReadLe32(data_ + pos_ + 4);
  std::size_t at = pos_ + 8;
  // For example, a value length of 0xFFFFFFFF with 1 byte left fails here, where at + v could wrap
  // past the end on a 32-bit size_t.
  if (length_ - at < n) return false;
  const char* name = reinterpret_cast<const char*>(data_ + at);
  at += n;
  if (length_ - at < v) return false;
  entry->type = type;
  entry->name = std::string_view(name, n);
  entry->value = std::string_view(reinterpret_cast<const char*>(data_ + at), v);
  pos_ = at + v;
  // Once the count reaches 0, the next call returns at the first check and whole_ keeps the true
  // set here. Bytes after the last counted entry are never looked at.
  left_ = left - 1;
  whole_ = true;
  return true;
}

AttributeValue ReadAttributeValue(const AttributeEntry& e) {
  AttributeValue out;
  const std::size_t v = e.value.size();
  if (e.type == kSdkAttrNumber) {
    out.isNumber = true;
    // A longer number still yields its first 4 bytes but is not well-formed. A shorter one yields
    // none and keeps number at 0.
    out.hasNumber = v >= 4;
    if (out.hasNumber) out.number = ReadLe32(e.value.data());
    out.wellFormed = v == 4;
  } else if (e.type == kSdkAttrText) {
    out.text.assign(e.value);
    out.wellFormed = true;
  } else {
    // An odd trailing byte is dropped from the text; the length check below still marks such an
    // entry as not well-formed.
    const std::size_t units = v / 2;
    bool ascii = true;
    // The scan stops at the first unit of 0x80 or above. If every unit is ASCII, the low bytes are
    // copied directly and the conversion is skipped.
    for (std::size_t k = 0; ascii && k < units; ++k) ascii = ReadLe16(e.value.data() + 2 * k) < 0x80;
    if (ascii) {
      // Most texts are ASCII: each unit is its own byte.
      out.text.resize(units);
      for (std::size_t k = 0; k < units; ++k) out.text[k] = static_cast<char>(e.value[2 * k]);
    } else {
      std::u16string wide(units, u'\0');
      for (std::size_t k = 0; k < units; ++k) wide[k] = char16_t(ReadLe16(e.value.data() + 2 * k));
      out.text = SdkStringToUtf8(wide);
    }
    // Values of any unknown type are still decoded as UTF-16, but they never count as well-formed.
    out.wellFormed = e.type == kSdkAttrUtf16 && v % 2 == 0;
  }
  return out;
}

bool ParseAttributeBlock(const void* data, std::size_t length, std::vector<SdkAttribute>* out) {
  // out is cleared even on failure; after a false return it holds the entries read before the bad
  // one.
  out->clear();
  AttributeBlockReader reader(data, length);
  AttributeEntry e;
  while (reader.Next(&e)) {
    AttributeValue value = ReadAttributeValue(e);
    // The first entry that is not well-formed rejects the whole block.
    if (!value.wellFormed) return false;
    SdkAttribute a;
    a.type = e.type;
    a.name.assign(e.name);
    a.number = value.number;
    a.text = std::move(value.text);
    out->push_back(std::move(a));
  }
  // Whole is true only when all the counted entries were read.
  return reader.Whole();
}

void AttributeBlockWriter::AddText(std::string_view name, std::string_view utf8) {
  unsigned char any = 0;
  // OR-ing every byte gives a result below 0x80 only when all bytes are ASCII; an empty text takes
  // this path and gets a zero-length value.
  for (const char c : utf8) any |= static_cast<unsigned char>(c);
  if (any < 0x80) {
    // ASCII: each byte is a unit, its high byte 0.
    AddHead(kSdkAttrUtf16, name, 2 * utf8.size());
    const std::size_t at = entries_.size();
    // resize fills with zeros, which supplies each unit's high byte; the loop then sets only the
    // low bytes.
    entries_.resize(at + 2 * utf8.size(), 0);
    for (std::size_t i = 0; i < utf8.size(); ++i) entries_[at + 2 * i] = static_cast<std::uint8_t>(utf8[i]);
    return;
  }
  const SdkString wide = Utf8ToSdkString(utf8);
  AddHead(kSdkAttrUtf16, name, 2 * wide.size());
  for (char16_t c : wide) AppendLe16(entries_, c);
}

void AttributeBlockWriter::AddNumber(std::string_view name, std::uint32_t value) {
  AddHead(kSdkAttrNumber, name, 4);
  AppendLe32(entries_, value);
}

void AttributeBlockWriter::AddRaw(std::uint16_t type, std::string_view name,
                                  std::string_view valueBytes) {
  AddHead(type, name, valueBytes.size());
  entries_.insert(entries_.end(), valueBytes.begin(), valueBytes.end());
}

void AttributeBlockWriter::AddHead(std::uint16_t type, std::string_view name, std::size_t valueBytes) {
  if (entries_.empty()) entries_.reserve(512);  // a track's block, mostly
  AppendLe16(entries_, type);
  // The name length is stored in 16 bits and the value length in 32 bits, matching what Next reads
  // back.
  AppendLe16(entries_, std::uint16_t(name.size()));
  AppendLe32(entries_, std::uint32_t(valueBytes));
  entries_.insert(entries_.end(), name.begin(), name.end());
  ++count_;
}

std::vector<std::uint8_t> AttributeBlockWriter::Finish() const {
  std::vector<std::uint8_t> out;
  out.reserve(2 + entries_.size());
  // count_ goes in front of the entries, and Finish leaves the writer untouched, so it can be
  // called again after more entries are added.
  AppendLe16(out, count_);
  out.insert(out.end(), entries_.begin(), entries_.end());
  return out;
}

}  // namespace platform
