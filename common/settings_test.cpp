/*
 * Exercises the settings routines against a temporary home, where the product key exists only once
 * a test creates it through ProductKey. Each test stores values of chosen types directly with
 * SettingsKey. It then checks that the routines take only values of the right type and size and
 * otherwise leave the caller's preset. The tests also check that names match regardless of case
 * and that the shared key is kept apart from the product key.
 */
#include "common/settings.h"

#include <functional>
#include <string>

#include "testing/temp_home.h"
#include "platform/settings/settings.h"

namespace {

using platform::Hive;
using platform::SettingsKey;
using platform::ValueType;

class SettingsFamily : public TempHome {
 protected:
  // Creates the key, which the routines under test never do, so tests that need a present key call
  // this first.
  SettingsKey ProductKey() { return SettingsKey::Create(Hive::CurrentUser, g_ProductIdentity.settingsKey); }
};

TEST_F(SettingsFamily, MissingKeyIsNotOpenedAndNeverCreated) {
  std::uint32_t d = 42;
  EXPECT_EQ(ReadSettingDword("X", d), 0);
  EXPECT_EQ(d, 42u);
  std::string s = "keep";
  EXPECT_EQ(ReadSettingString("X", s), 0);
  EXPECT_EQ(s, "keep");
  std::uint32_t size = 8;
  char buf[8];
  EXPECT_EQ(ReadSettingBinary("X", buf, size), 0);
  EXPECT_EQ(size, 8u);
  // A write with no key fails with a non-zero code, and the string and binary writes that follow
  // are silent. None of them may create the key checked below.
  EXPECT_NE(WriteSettingDword("X", 1), 0);
  WriteSettingString("X", "v");
  WriteSettingBinary("X", "ab", 2);
  EXPECT_FALSE(SettingsKey::Open(Hive::CurrentUser, g_ProductIdentity.settingsKey).has_value());
}

TEST_F(SettingsFamily, DwordReadsOnlyDwordValues) {
  auto key = ProductKey();
  key.SetString("AsText", "5");
  // Four bytes that a DWORD read would give as 7, stored as binary, must not be taken.
  key.Set("AsBinary", ValueType::Binary, std::string("\x07\0\0\0", 4));
  key.SetDword("AsDword", 7);
  struct Case { const char* name; std::uint32_t expect; };
  for (const Case& c : {Case{"AsText", 99}, Case{"AsBinary", 99}, Case{"AsDword", 7}, Case{"Absent", 99},
                        Case{"asdword", 7}}) {
    std::uint32_t v = 99;
    EXPECT_EQ(ReadSettingDword(c.name, v), 1) << c.name;
    EXPECT_EQ(v, c.expect) << c.name;
  }
  EXPECT_EQ(WriteSettingDword("Written", 0xDEADBEEF), 0);
  std::uint32_t v = 0;
  ReadSettingDword("WRITTEN", v);
  EXPECT_EQ(v, 0xDEADBEEFu);
}

TEST_F(SettingsFamily, StringReadsTerminatedStringsThatFit) {
  auto key = ProductKey();
  const std::string fits(1023, 'a');   // 1024 bytes with its NUL
  // 1024 characters need 1025 bytes with the NUL, one past the limit.
  const std::string tooLong(1024, 'b');
  key.SetString("Fits", fits);
  key.SetString("TooLong", tooLong);
  key.Set("Expand", ValueType::ExpandString, std::string("x\0", 2));
  // Three bytes with no NUL are rejected even though they are short.
  key.Set("Unterminated", ValueType::String, "abc");
  key.SetDword("Number", 3);
  key.SetString("", "C:\\Program Files\\Ombrix");
  struct Case { const char* name; std::string expect; };
  const Case cases[] = {{"Fits", fits},          {"TooLong", "default"}, {"Expand", "x"},
                        {"Unterminated", "default"}, {"Number", "default"}, {"Absent", "default"},
                        {"", "C:\\Program Files\\Ombrix"}};
  for (const auto& c : cases) {
    std::string s = "default";
    EXPECT_EQ(ReadSettingString(c.name, s), 1) << c.name;
    EXPECT_EQ(s, c.expect) << c.name;
  }
  WriteSettingString("Round", "caf\xC3\xA9");
  std::string s;
  ReadSettingString("round", s);
  EXPECT_EQ(s, "caf\xC3\xA9");
}

TEST_F(SettingsFamily, SharedKeyIsSeparate) {
  SettingsKey::Create(Hive::CurrentUser, g_ProductIdentity.sharedSettingsKey).SetString("ogg.dll", "/usr/lib/x");
  // Creates the product key too, so the own read answers 1 and keeps "none" because the value is
  // missing there, not because the key is.
  ProductKey();
  std::string own = "none", shared = "none";
  ReadSettingString("ogg.dll", own);
  ReadSettingString("ogg.dll", shared, true);
  EXPECT_EQ(own, "none");
  EXPECT_EQ(shared, "/usr/lib/x");
}

TEST_F(SettingsFamily, BinarySizesFollowTheValue) {
  auto key = ProductKey();
  WriteSettingBinary("Blob", "a\0b\0c", 5);
  key.SetString("Text", "abc");
  struct Case { const char* name; std::uint32_t capacity; std::uint32_t size; };
  // A capacity of 5 equals the value's length and fits. A capacity of 4 is one short and gives
  // size 0 with nothing copied.
  for (const Case& c : {Case{"Blob", 16, 5}, Case{"Blob", 5, 5}, Case{"Blob", 4, 0}, Case{"Text", 16, 0},
                        Case{"Absent", 16, 0}}) {
    char buf[16] = {};
    std::uint32_t size = c.capacity;
    EXPECT_EQ(ReadSettingBinary(c.name, buf, size), 1);
    EXPECT_EQ(size, c.size) << c.name << " capacity " << c.capacity;
    if (c.size == 5) {
      EXPECT_EQ(std::string(buf, 5), std::string("a\0b\0c", 5));
    }
  }
  DeleteSetting("Blob");
  std::uint32_t size = 16;
  char buf[16];
  ReadSettingBinary("Blob", buf, size);
  EXPECT_EQ(size, 0u);
}

TEST_F(SettingsFamily, RowsReadTheirPresetOverWhatIsNotAValue) {
  constexpr setting::Dword kFlag{"Flag", 7};
  constexpr setting::String kText{"Text", "preset"};
  // No key yet: the presets.
  EXPECT_EQ(ReadSetting(kFlag), 7u);
  EXPECT_EQ(ReadSetting(kText), "preset");
  auto key = ProductKey();
  struct Case {
    const char* what;
    std::function<void()> store;
    std::uint32_t flag;
    std::string kept, emptyIsPreset;
  };
  // The cases run in order on the same key, so each starts from what the one before stored:
  // "stored empty" still finds Flag at 0.
  const Case cases[] = {
      {"absent", [] {}, 7, "preset", "preset"},
      {"other types", [&] {
         key.SetString("Flag", "1");
         key.SetDword("Text", 1);
       }, 7, "preset", "preset"},
      {"stored", [&] {
         WriteSetting(kFlag, 0);
         WriteSetting(kText, "mine");
       }, 0, "mine", "mine"},
      {"stored empty", [&] { WriteSetting(kText, ""); }, 0, "", "preset"},
  };
  for (const Case& c : cases) {
    c.store();
    EXPECT_EQ(ReadSetting(kFlag), c.flag) << c.what;
    EXPECT_EQ(ReadSetting(kText), c.kept) << c.what;
    EXPECT_EQ(ReadSetting(kText, EmptyText::kPreset), c.emptyIsPreset) << c.what;
  }
  // A built name reads and writes as its stem + suffix, with the stem's default.
  constexpr setting::DwordStem kStem{"Skip", 3};
  EXPECT_EQ(ReadSetting(kStem.With("MP3")), 3u);
  // Writing the MP3 name stores SkipMP3 only; the WMA name still reads the stem's preset 3.
  WriteSetting(kStem.With("MP3"), 9);
  std::uint32_t stored = 0;
  ReadSettingDword("SkipMP3", stored);
  EXPECT_EQ(stored, 9u);
  EXPECT_EQ(ReadSetting(kStem.With("WMA")), 3u);
}

}  // namespace
