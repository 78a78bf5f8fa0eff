/*
 * Reads and writes named values under the product's settings key (or the shared key) in the
 * current user's hive, opening the key afresh for each call through OpenProductKey and never
 * creating it. The raw routines answer 0 or 1, so a caller can tell a key that cannot be opened
 * from a missing value. ReadSetting and WriteSetting wrap them for table rows and seed the output
 * with the row's preset, so a failed read leaves the preset. StoredSettings keeps what its Read
 * calls found, by name, and its Write calls check that record through Differs before writing.
 */
#include "common/settings.h"

#include <cstring>
#include <optional>

#include "common/identity.h"
#include "platform/settings/settings.h"
#include "platform/text/little_endian.h"

namespace {

// Largest accepted string value in bytes, its terminating NUL included: 1023 characters fit, 1024
// do not.
constexpr std::size_t kStringBuffer = 1024;

std::optional<platform::SettingsKey> OpenProductKey(bool shared = false) {
  const std::string& path = shared ? g_ProductIdentity.sharedSettingsKey : g_ProductIdentity.settingsKey;
  // An empty path in the identity yields no key, which every caller treats as a key that cannot be
  // opened.
  if (path.empty()) return std::nullopt;
  return platform::SettingsKey::Open(platform::Hive::CurrentUser, path);
}

}  // namespace

int ReadSettingDword(std::string_view name, std::uint32_t& out) {
  auto key = OpenProductKey();
  if (!key) return 0;
  auto value = key->Get(name);
  // Only a 4-byte DWORD replaces out. A string "5" or a 4-byte binary value leaves the caller's
  // value, yet the call still answers 1.
  if (value && value->type == platform::ValueType::Dword && value->data.size() == 4) {
    out = platform::ReadLe32(value->data.data());
  }
  return 1;
}

int WriteSettingDword(std::string_view name, std::uint32_t value) {
  auto key = OpenProductKey();
  if (!key) return 2;  // the desktop's "file not found"
  return key->SetDword(name, value) ? 0 : 5;
}

int ReadSettingString(std::string_view name, std::string& out, bool shared) {
  auto key = OpenProductKey(shared);
  if (!key) return 0;
  auto value = key->Get(name);
  // The value must end in NUL. c_str() then stops at its first NUL, so an expandable "x\0" of 2
  // bytes reads as "x".
  if (value && (value->type == platform::ValueType::String || value->type == platform::ValueType::ExpandString) &&
      !value->data.empty() && value->data.size() <= kStringBuffer && value->data.back() == '\0') {
    out.assign(value->data.c_str());
  }
  return 1;
}

void WriteSettingString(std::string_view name, std::string_view text) {
  if (auto key = OpenProductKey()) key->SetString(name, text);
}

int ReadSettingBinary(std::string_view name, void* buffer, std::uint32_t& size) {
  auto key = OpenProductKey();
  if (!key) return 0;
  auto value = key->Get(name);
  // A value larger than the capacity is not copied: a capacity of 4 against a 5-byte value gives
  // size 0.
  if (value && value->type == platform::ValueType::Binary && value->data.size() <= size) {
    if (!value->data.empty()) std::memcpy(buffer, value->data.data(), value->data.size());
    size = static_cast<std::uint32_t>(value->data.size());
  } else {
    size = 0;
  }
  return 1;
}

void WriteSettingBinary(std::string_view name, const void* data, std::uint32_t size) {
  if (auto key = OpenProductKey()) {
    key->Set(name, platform::ValueType::Binary, std::string_view(static_cast<const char*>(data), size));
  }
}

void DeleteSetting(std::string_view name) {
  if (auto key = OpenProductKey()) key->DeleteValue(name);
}

std::uint32_t ReadSetting(const setting::Dword& row) {
  std::uint32_t value = row.preset;
  ReadSettingDword(row.name, value);
  return value;
}

std::string ReadSetting(const setting::String& row, EmptyText empty) {
  std::string value(row.preset);
  ReadSettingString(row.name, value);
  // Only with kPreset does a stored empty text turn back into the preset; a missing value has
  // already left the preset in place.
  if (empty == EmptyText::kPreset && value.empty()) value = row.preset;
  return value;
}

std::string ReadSetting(const setting::SharedString& row) {
  std::string value(row.preset);
  ReadSettingString(row.name, value, true);
  return value;
}

int WriteSetting(const setting::Dword& row, std::uint32_t value) { return WriteSettingDword(row.name, value); }

void WriteSetting(const setting::String& row, std::string_view text) { WriteSettingString(row.name, text); }

std::uint32_t StoredSettings::Read(const setting::Dword& row) {
  // Read over two different presets: the same answer twice is a stored value.
  std::uint32_t value = 0, again = 1;
  ReadSettingDword(row.name, value);
  ReadSettingDword(row.name, again);
  // A missing or mistyped value leaves 0 and 1 apart, so the preset is answered and no entry is
  // kept. Differs then reports true, and Write stores the page's value.
  if (value != again) return row.preset;
  dwords_[std::string(row.name)] = value;
  return value;
}

std::string StoredSettings::Read(const setting::String& row, EmptyText empty) {
  std::string value, again = "-";
  ReadSettingString(row.name, value);
  ReadSettingString(row.name, again);
  if (value != again) return std::string(row.preset);
  if (empty == EmptyText::kPreset && value.empty()) value = row.preset;
  strings_[std::string(row.name)] = value;
  return value;
}

bool StoredSettings::Differs(const setting::Dword& row, std::uint32_t value) const {
  // find looks up the row's name through the map's transparent std::less<> comparator.
  const auto read = dwords_.find(row.name);
  return read == dwords_.end() || read->second != value;
}

bool StoredSettings::Differs(const setting::String& row, std::string_view text) const {
  const auto read = strings_.find(row.name);
  return read == strings_.end() || read->second != text;
}

void StoredSettings::Write(const setting::Dword& row, std::uint32_t value) {
  if (Differs(row, value)) WriteSetting(row, value);
}

void StoredSettings::Write(const setting::String& row, std::string_view text) {
  if (Differs(row, text)) WriteSetting(row, text);
}
