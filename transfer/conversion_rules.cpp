/*
 * Decides, per source format, which conversions are offered and which one applies during a
 * transfer. The inputs are the product variant's playable formats, the decoders and encoders that
 * FindAudioFormat finds, and one stored setting per format. Each availability query first calls
 * RegisterAcmCodecs, so the ACM's codecs are present before any check. ListConversionChoices
 * builds the ordered list, and GetConversionRule takes the entry at the selected index.
 * IsTransferableFormat and WhyAudioGoesAsData combine that rule with playability and the Xc2_On
 * switch.
 */
#include "transfer/conversion_rules.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "common/identity.h"
#include "common/settings.h"
#include "device/codec.h"
#include "formats/audio_format.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/text/text.h"
#include "standins/media/acm.h"
#include "transfer/audio_file_tags.h"

using namespace device;
using namespace formats;

namespace transfer {

namespace {

// Source formats 1 to 11 are the only ones whose rules are stored, written, listed as targets or
// deleted.
constexpr int kFirstFormat = 1;
constexpr int kLastFormat = 11;

// Format 3 gives the digits "03" and so the setting "Xc2_S03"; the two-digit padding keeps names
// from "Xc2_S01" to "Xc2_S11".
setting::BuiltDword RuleSetting(int format) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", format);
  return setting::Xc2_S.With(digits);
}

}  // namespace

bool IsFormatPlayable(int format) {
  switch (g_ProductIdentity.variantCode) {
    case 2: return format == kCodecWav || format == kCodecMp3 || format == kCodecWma || format == kCodecOgg ||
                   format == kCodecFlac;
    case 4: return format == kCodecWav || format == kCodecMp3 || (format >= kCodecM4a && format <= kCodecMp4);
    case 7: return format == kCodecWav || format == kCodecMp3 || format == kCodecWma || format == kCodecOgg;
    case 8: return format == kCodecMp3 || format == kCodecWma;
    default: return format == kCodecWav || format == kCodecMp3 || format == kCodecWma;
  }
}

// The name goes through a local, so on failure the caller's string keeps whatever it held before.
bool IsDecoderAvailable(int format, std::string& libraryName) {
  RegisterAcmCodecs();
  const AudioFormat* f = FindAudioFormat(FormatsCodec(format));
  std::string name;
  if (!f || !f->decoder || !f->decoder->Available(name)) return false;
  libraryName = name;
  return true;
}

bool IsEncoderAvailable(int format, std::string& libraryName) {
  RegisterAcmCodecs();
  const AudioFormat* f = FindAudioFormat(FormatsCodec(format));
  std::string name;
  if (!f || !f->encoder || !f->encoder->Available(name)) return false;
  libraryName = name;
  return true;
}

// std::call_once makes concurrent callers wait for the first run. A missing driver key means
// nothing is registered, and the attempt is not repeated.
void RegisterAcmCodecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto key = platform::SettingsKey::Open(platform::Hive::LocalMachine,
                                                 "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32");
    if (!key) return;
    for (const std::string& name : key->ValueNames()) {
      const std::string lower = platform::ToLowerAscii(name);
      // The filter is case-insensitive through the lowered copy: names over 260 characters, names
      // without "msacm." and names containing "lame" are skipped.
      if (name.size() > 260 || lower.find("msacm.") == std::string::npos || lower.find("lame") != std::string::npos)
        continue;
      const auto value = key->Get(name);
      if (!value || (value->type != platform::ValueType::String && value->type != platform::ValueType::ExpandString))
        continue;
      // The data is capped at 1024 bytes and then cut at its first NUL, so a stored terminator or
      // trailing bytes never reach the loader.
      std::string data = value->data.substr(0, std::min<std::size_t>(value->data.size(), 1024));
      data = data.substr(0, data.find('\0'));
      if (data.empty()) continue;
      // A path is mapped like any other; a bare library name is searched by the loader.
      void* library = ::dlopen(platform::ToPosixPath(data).c_str(), RTLD_NOW | RTLD_LOCAL);
      // A library that fails to load is skipped without a report, leaving the rest of the list to
      // register.
      if (!library) continue;
      // An added driver lives in its library, which therefore stays loaded.
      if (platform::acmDriverAdd(library, name, 0, platform::ACM_DRIVERADDF_NAME) != platform::MMSYSERR_NOERROR)
        ::dlclose(library);
    }
  });
}

// With variant 0 and all codecs, format 2 gives {2, sep, Reduce(2), sep, Convert(1), Convert(3)}.
// Each separator is added only when a group follows it.
void ListConversionChoices(int format, std::vector<std::uint32_t>& choices, int& selected) {
  choices.clear();
  selected = 0;
  std::string name;
  const bool decoder = IsDecoderAvailable(format, name);
  if (IsFormatPlayable(format)) {
    choices.push_back(static_cast<std::uint32_t>(format));
    // Reducing needs both a decoder and an encoder of the source format itself, and WAV is never
    // offered it.
    if (decoder && format != kCodecWav && IsEncoderAvailable(format, name)) {
      choices.push_back(kRuleSeparator);
      choices.push_back(kRuleReduceBitrate + static_cast<std::uint32_t>(format));
    }
    if (decoder) {
      std::vector<std::uint32_t> targets;
      for (int target = kFirstFormat; target <= kLastFormat; ++target)
        if (IsFormatPlayable(target) && target != format && IsEncoderAvailable(target, name))
          targets.push_back(kRuleConvert + static_cast<std::uint32_t>(target));
      if (!targets.empty()) {
        choices.push_back(kRuleSeparator);
        choices.insert(choices.end(), targets.begin(), targets.end());
      }
    }
  } else if (decoder) {
    for (int target = kFirstFormat; target <= kLastFormat; ++target)
      if (IsFormatPlayable(target) && IsEncoderAvailable(target, name))
        choices.push_back(kRuleConvert + static_cast<std::uint32_t>(target));
  }
  // A stored 0 leaves the index at 0. A stored rule absent from the list also leaves it at 0, so a
  // rule that lost its codec falls back to the first choice.
  const std::uint32_t stored = ReadSetting(RuleSetting(format));
  // A stored separator is no choice: it would become the rule in force.
  if (stored != 0 && stored != kRuleSeparator) {
    const auto it = std::find(choices.begin(), choices.end(), stored);
    if (it != choices.end()) selected = static_cast<int>(it - choices.begin());
  }
}

std::uint32_t GetConversionRule(int format) {
  std::vector<std::uint32_t> choices;
  int selected = 0;
  ListConversionChoices(format, choices, selected);
  // An empty list yields 0, which as a rule means send unchanged.
  return selected >= 0 && static_cast<std::size_t>(selected) < choices.size() ? choices[selected] : 0;
}

// Only the high word picks the text, and the low word is read only for conversions: 0x10002 gives
// "Convert to MP3, then Transfer".
void DescribeConversionRule(std::string& text, std::uint32_t rule) {
  switch (rule >> 16) {
    case 0: text = "Transfer without Tonaveling"; break;
    case 1: text = "Convert to " + platform::ToUpperAscii(GetCodecExtension(static_cast<int>(rule & 0xFFFF))) +
                   ", then Transfer";
      break;
    case 2: text = "Reduce Bitrate, then Transfer"; break;
    default: text = "Invalid Rule"; break;
  }
}

// Formats outside 1 to 11 are ignored, so no setting such as "Xc2_S12" is ever written.
void WriteConversionRule(int format, std::uint32_t rule) {
  if (format < kFirstFormat || format > kLastFormat) return;
  WriteSetting(RuleSetting(format), rule);
}

void DeleteConversionRules() {
  for (int format = kFirstFormat; format <= kLastFormat; ++format) DeleteSetting(RuleSetting(format).name);
}

EncoderSettings ReadEncoderSettings(int targetCodec) {
  const setting::EncoderRows rows = setting::EncoderSettingRows(platform::ToUpperAscii(GetCodecExtension(targetCodec)));
  EncoderSettings s;
  s.vbr = ReadSetting(rows.vbr) != 0;
  s.quality = static_cast<int>(ReadSetting(rows.quality));
  s.bitrate = static_cast<int>(ReadSetting(rows.bitrate));
  return s;
}

// A stored 64 reads as 64, while 0 or 400 read as the preset.
int ReadReduceThreshold(std::uint32_t stored) {
  return stored >= kMinReduceThreshold && stored <= kMaxReduceThreshold ? static_cast<int>(stored)
                                                                          : static_cast<int>(setting::Xc2_RThr.preset);
}

// Playable formats pass whatever Xc2_On says. Otherwise the rule must have a non-zero high word,
// that is convert or reduce, since a bare codec code means send unchanged.
bool IsTransferableFormat(std::string_view path) {
  const int format = GetCodecFromPath(path);
  if (IsFormatPlayable(format)) return true;
  const std::uint32_t on = ReadSetting(setting::Xc2_On);
  return on != 0 && GetConversionRule(format) > 0xFFFF;
}

AudioAsData WhyAudioGoesAsData(std::string_view path) {
  const int format = GetCodecFromPath(path);
  // Format 0 is a name of no audio kind, so it is never reported as audio sent as data.
  if (format == 0 || IsFormatPlayable(format)) return AudioAsData::kNone;
  if (ReadSetting(setting::Xc2_On) == 0) return AudioAsData::kConversionOff;
  return GetConversionRule(format) > 0xFFFF ? AudioAsData::kNone : AudioAsData::kNoConversion;
}

}  // namespace transfer
