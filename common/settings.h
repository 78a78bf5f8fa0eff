// The settings family: values under HKEY_CURRENT_USER\<ProductIdentity::settingsKey>
// (or the shared key). Every routine opens the key for one call and never creates it;
// readers leave the caller's preset default in place when the key or the value is
// missing or has another type. Nothing here throws.
//
// Every value is a row of the table in common/setting_table.h, which holds its name and
// default: a site reads and writes it through ReadSetting / WriteSetting of its row, or
// passes the row's name to the routines below where it must tell a key that cannot be
// opened from a missing value, or reads a binary value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/setting_table.h"

// Bits of the installed-options mask Kor_InstallResult, which the installer writes and
// the manager reads.
constexpr std::uint32_t kInstallJukeboxDriver = 0x01000000;  // driver, own client, HTTP server
constexpr std::uint32_t kInstallJukeboxTray = 0x00000800;    // the tray icon
constexpr std::uint32_t kInstallJukeboxModels = 0x00000078;  // the four jukebox models (media-library copies)

// 0 when the key cannot be opened (out unchanged); else 1, and out is replaced only by a
// DWORD value of 4 bytes.
int ReadSettingDword(std::string_view name, std::uint32_t& out);

// 0 on success; non-zero when the key cannot be opened or written.
int WriteSettingDword(std::string_view name, std::uint32_t value);

// 0 when the key cannot be opened (out unchanged); else 1, and out is replaced only by a
// string value (plain or expandable) that fits 1024 bytes with its terminating NUL. The
// empty name reads the key's default value (the installation folder).
int ReadSettingString(std::string_view name, std::string& out, bool shared = false);

// A string value of the text's length + 1 bytes; silent when the key cannot be opened.
void WriteSettingString(std::string_view name, std::string_view text);

// A row of the table (common/setting_table.h): the stored value, or the row's preset
// when the key or the value is missing or has another type; with EmptyText::kPreset a
// stored empty text reads as the preset too. A shared row reads the shared key.
enum class EmptyText { kKept, kPreset };
std::uint32_t ReadSetting(const setting::Dword& row);
std::string ReadSetting(const setting::String& row, EmptyText empty = EmptyText::kKept);
std::string ReadSetting(const setting::SharedString& row);
// WriteSettingDword / WriteSettingString of the row's value.
int WriteSetting(const setting::Dword& row, std::uint32_t value);
void WriteSetting(const setting::String& row, std::string_view text);

// What an option page read from the store when it was made. Its OnOK writes a value only
// when the page holds another one than the store held, so that a value another process
// (or another sheet) changed while the page was open stays as that one left it; a value
// the store did not hold is written (its default, unless the person changed it). Values
// that make one choice together (a group of radio buttons) are written together: ask
// Differs of each and write them all.
class StoredSettings {
 public:
  std::uint32_t Read(const setting::Dword& row);
  std::string Read(const setting::String& row, EmptyText empty = EmptyText::kKept);
  // True when the value is not the one read, or the store held none when it was read.
  bool Differs(const setting::Dword& row, std::uint32_t value) const;
  bool Differs(const setting::String& row, std::string_view text) const;
  // WriteSetting when Differs.
  void Write(const setting::Dword& row, std::uint32_t value);
  void Write(const setting::String& row, std::string_view text);

 private:
  std::map<std::string, std::uint32_t, std::less<>> dwords_;
  std::map<std::string, std::string, std::less<>> strings_;
};

// size holds the buffer's capacity on entry. 0 when the key cannot be opened (size
// unchanged); else 1, and size becomes the value's length, or 0 when the value is
// missing, is not binary or does not fit.
int ReadSettingBinary(std::string_view name, void* buffer, std::uint32_t& size);

// A binary value; silent when the key cannot be opened.
void WriteSettingBinary(std::string_view name, const void* data, std::uint32_t size);

// Deletes the value; silent when the key cannot be opened.
void DeleteSetting(std::string_view name);
