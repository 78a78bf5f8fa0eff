#include "device/track_names.h"

#include <cstdio>
#include <algorithm>
#include <exception>

#include "common/folders.h"
#include "common/settings.h"
#include "device/codec.h"
#include "device/kernel_device.h"
#include "platform/text/text.h"

namespace device {

namespace {

// Slashes out (for file and stream names), white space trimmed, "Unknown" for nothing,
// slashes out again.
std::string FieldText(std::string_view raw, TrackFieldMode mode) {
  if (mode == TrackFieldMode::kDisplay) {
    std::string text = platform::Trim(raw);
    return text.empty() ? "Unknown" : text;
  }
  std::string text;
  StripSlashes(text, platform::BlankControls(raw));  // blanks first, so trailing ones trim away
  text = platform::Trim(text);
  if (text.empty()) text = "Unknown";
  std::string out;
  return StripSlashes(out, text);
}

std::string Number(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Bytes a URL path carries as they are; everything else is escaped. "%" is escaped too,
// so the server's decoding gives the name back exactly, and "?" so a title holding one
// does not start the query.
bool UrlSafe(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"': case '#': case '%': case '<': case '>': case '?': case '[': case '\\': case ']':
    case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

std::string EscapeUrl(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (UrlSafe(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string FormatTrackPattern(std::string_view pattern, const TrackRecord& record, TrackFieldMode mode) {
  auto field = [mode](const FixedString256& tag) {
    return mode == TrackFieldMode::kRaw ? tag.Str() : FieldText(tag.GetText(), mode);
  };
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      std::string value;
      bool token = true;
      switch (pattern[i + 1]) {
        case 'A': value = field(record.artist); break;
        case 'L': value = field(record.album); break;
        case 'T': value = field(record.title); break;
        case 'G': value = field(record.genre); break;
        case 'N': value = Number("%02d", record.trackNumber); break;
        case 'C': value = GetCodecExtension(record.codec); break;
        case 'Y': value = Number("%04d", record.year); break;
        default: token = false; break;
      }
      if (token) {
        out += value;
        ++i;
        continue;
      }
    }
    out.push_back(pattern[i]);
  }
  return out;
}

namespace {

// The track's record; false when it cannot be read.
bool ReadRecord(KernelDevice& device, const KernelId& track, TrackRecord& record) {
  try {
    device.GetTrackInfo(track, record);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// FormatTrackText by a pattern, from the record read already (null: its read failed).
std::string& FormatFrom(KernelDevice& device, std::string& out, const KernelId& track, std::string_view pattern,
                        TrackFieldMode mode, const TrackRecord* record) {
  out.clear();
  try {
    if (record != nullptr && device.SupportsTagIndex() != 0) {
      out = FormatTrackPattern(pattern, *record, mode);
    } else if (record != nullptr) {
      out = device.GetTrackFileName(track);
    }
  } catch (const std::exception&) {
    out.clear();
  }
  // A file or stream name, and a playlist's line made of it, is one line with no controls.
  if (mode == TrackFieldMode::kCleaned) out = platform::BlankControls(out);
  return out;
}

// The stream name of a cleaned default file name.
std::string StreamNameOf(std::string_view text) {
  std::string bare;
  for (char c : text) {
    if (c != '#' && c != '\\' && c != '/') bare.push_back(c);
  }
  std::string clean;
  NormalisePath(clean, bare);
  return CanonicalizeUrlName(clean);
}

}  // namespace

std::string& FormatTrackText(KernelDevice& device, std::string& out, const KernelId& track,
                             const setting::String& format, TrackFieldMode mode) {
  TrackRecord record;
  const bool read = ReadRecord(device, track, record);
  return FormatFrom(device, out, track, read ? ReadSetting(format, EmptyText::kPreset) : std::string(), mode,
                    read ? &record : nullptr);
}

std::string& GetTrackDisplayName(std::string& out, KernelDevice& device, const KernelId& track) {
  return FormatTrackText(device, out, track, setting::JB_TrackDisplayFormat, TrackFieldMode::kDisplay);
}

std::string& GetTrackFileName(std::string& out, KernelDevice& device, const KernelId& track) {
  return FormatTrackText(device, out, track, setting::JB_Tx2PC_FilenameFormat);
}

std::string& GetTrackStreamName(std::string& out, KernelDevice& device, const KernelId& track) {
  std::string text;
  FormatTrackText(device, text, track, setting::ForceUseDefaultFormatWithNoSlashes);
  out = StreamNameOf(text);
  return out;
}

TrackNamePatterns TrackNamePatterns::Read() {
  return {ReadSetting(setting::JB_TrackDisplayFormat, EmptyText::kPreset),
          ReadSetting(setting::ForceUseDefaultFormatWithNoSlashes, EmptyText::kPreset)};
}

bool GetTrackDisplayAndStreamNames(KernelDevice& device, const KernelId& track, const TrackNamePatterns& patterns,
                                   std::string& display, std::string& stream) {
  TrackRecord record;
  const TrackRecord* read = ReadRecord(device, track, record) ? &record : nullptr;
  FormatFrom(device, display, track, patterns.display, TrackFieldMode::kDisplay, read);
  std::string text;
  FormatFrom(device, text, track, patterns.stream, TrackFieldMode::kCleaned, read);
  stream = StreamNameOf(text);
  return read != nullptr;
}

std::string CanonicalizeUrlName(std::string_view rawName, std::size_t maxBytes) {
  // No address path may hold a control character, escaped or not (the server refuses
  // them): a line break or tab of a name becomes a blank. The name of a stream or data
  // address only carries the extension and the download's name; the id finds the item.
  const std::string blanked = platform::BlankControls(rawName);
  const std::string_view name = blanked;
  std::string whole = EscapeUrl(name);
  if (whole.size() <= maxBytes) return whole;
  // Too long: keep the extension (it selects the stream's type) and as much of the stem
  // as fits, cut on a character boundary.
  const std::size_t dot = name.rfind('.');
  std::string_view stem = name;
  std::string ext;
  if (dot != std::string_view::npos && name.size() - dot <= 16) {
    stem = name.substr(0, dot);
    ext = EscapeUrl(name.substr(dot));
  }
  if (ext.size() > maxBytes) ext.clear();
  std::string out;
  std::size_t i = 0;
  while (i < stem.size()) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(stem[i]);
    if (lead >= 0xC0) len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    len = std::min(len, stem.size() - i);
    const std::string piece = EscapeUrl(stem.substr(i, len));
    if (out.size() + piece.size() + ext.size() > maxBytes) break;
    out += piece;
    i += len;
  }
  return out + ext;
}

int GetStreamPort() {
  const setting::BuiltDword row = setting::HttpPortSetting("D");
  std::uint32_t port = ReadSetting(row);
  if (port < 1 || port > 9999) port = row.preset;
  return static_cast<int>(port);
}

std::string FormatStreamPath(std::uint64_t itemId, std::string_view streamName) {
  return "/stream/" + std::to_string(itemId) + "/" + std::string(streamName);
}

std::string FormatStreamAddress(KernelDevice& device, const KernelId& track) {
  std::string name;
  GetTrackStreamName(name, device, track);
  return "http://127.0.0.1:" + std::to_string(GetStreamPort()) + FormatStreamPath(track.GetItemId(), name);
}

}  // namespace device
