/*
 * Checks skin file lookup in a temporary home whose skins folder holds a Default folder skin; each
 * test changes VX_Skin, VX_TestSkinsDir or the archives there and checks what ResolveSkinFile,
 * SanitizeSkinPath, ListSkins and GetSelectedSkin answer. CacheOf reads the single version folder
 * under a zipped skin's cache to find where a member was unpacked.
 */
#include "web/pages/skin_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/temp_home.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "testing/skins.h"

namespace web {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& posixPath) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(posixPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SkinFiles : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Settings written through this key are what the lookups read, as the VX_Skin changes below
    // show.
    key_.emplace(platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey));
    key_->SetString("Gen_AppDataDir", platform::FromPosixPath(root_ + "/app"));
    skins_ = root_ + "/app/skins";
    fs::create_directories(skins_ + "/Default/img");
    // Only index.html is written; img/logo.png need not exist, since a folder skin's path is
    // answered without opening it.
    std::ofstream(skins_ + "/Default/index.html") << "home";
  }

  // The POSIX path of a successful lookup.
  std::string Resolve(std::string_view relative) {
    std::string out;
    EXPECT_TRUE(ResolveSkinFile(relative, out)) << relative << ": " << out;
    return platform::ToPosixPath(out);
  }
  std::string Refused(std::string_view relative) {
    std::string out;
    EXPECT_FALSE(ResolveSkinFile(relative, out)) << relative << ": " << out;
    return out;
  }
  // Where a member of the archive as it is now was unpacked (one folder per version).
  std::string CacheOf(const std::string& skin, const std::string& file) {
    std::string version;
    std::error_code ec;
    // One folder is expected, as a new version removes the others; when the cache is missing ec is
    // set, the loop ends at once and the path has an empty version.
    for (const auto& entry : fs::directory_iterator(SkinCache(skin), ec)) {
      EXPECT_TRUE(version.empty()) << "a version too many: " << entry.path();
      version = entry.path().filename().string();
    }
    return SkinCache(skin) + "/" + version + "/" + file;
  }
  std::string SkinCache(const std::string& skin) { return root_ + "/tmp/$Ombrix Jukebox$/skin/" + skin; }

  std::optional<platform::SettingsKey> key_;
  std::string skins_;
};

TEST(SanitizeSkinPath, Table) {
  // Segments that are exactly "." or ".." are dropped rather than applied, so "\..\..\etc\passwd"
  // climbs nowhere and gives "etc\passwd", while "a..b" and "..." stay.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/../b//c/", "a\\b\\c"}, {"\\..\\..\\etc\\passwd", "etc\\passwd"}, {"./x/.", "x"},
      {"a..b/...", "a..b\\..."},  {"/", ""},                              {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeSkinPath(in), out) << in;
}

TEST_F(SkinFiles, FolderSkins) {
  EXPECT_EQ(Resolve("index.html"), skins_ + "/Default/index.html");
  EXPECT_EQ(Resolve("img\\logo.png"), skins_ + "/Default/img/logo.png");
  EXPECT_EQ(Resolve("img/logo.png"), skins_ + "/Default/img/logo.png");

  // A skin that names nothing answers a path that the caller then fails to open.
  key_->SetString("VX_Skin", "Gone");
  // Gone is no entry of the skins folder, so QueryFile finds nothing and the folder path is
  // answered.
  EXPECT_EQ(Resolve("index.html"), skins_ + "/Gone/index.html");

  // The test skins folder replaces the installed one while it exists.
  fs::create_directories(root_ + "/test/Gone");
  key_->SetString("VX_TestSkinsDir", platform::FromPosixPath(root_ + "/test"));
  EXPECT_EQ(Resolve("a.css"), root_ + "/test/Gone/a.css");
  key_->SetString("VX_TestSkinsDir", platform::FromPosixPath(root_ + "/missing"));
  EXPECT_EQ(Resolve("a.css"), skins_ + "/Gone/a.css");

  key_->SetString("Gen_AppDataDir", platform::FromPosixPath(root_ + "/nowhere"));
  // With no skins folder GetSkinsFolder is false before the skin is looked at.
  EXPECT_EQ(Refused("index.html"), "Could not read installation directory from the registry.");
}

TEST_F(SkinFiles, PathsThatWouldLeaveTheSkinAreRefused) {
  for (const char* path : {"..\\secret", "img\\..\\..\\secret", "../secret", "\\etc\\passwd", "/etc/passwd",
                           "C:\\x", "a:b", "a\x01" "b", "img\\..\\..\\..\\..\\etc"}) {
    EXPECT_EQ(Refused(path), "The requested file lies outside the skin.") << path;
  }
  for (const char* skin : {"..", ".", "..\\..", "a\\b", "a/b", "C:x"}) {
    // Each name fails IsPlainName: a dot name, a separator or a colon.
    key_->SetString("VX_Skin", skin);
    EXPECT_EQ(Refused("index.html"), "The selected skin name is not valid.") << skin;
  }
}

TEST_F(SkinFiles, ZippedSkinsAreUnpackedOnce) {
  ASSERT_TRUE(WriteZip(skins_ + "/Zipped.osk", {{"Index.HTML", "zipped home"}, {"img/Logo.png", "PNG"}}));
  key_->SetString("VX_Skin", "Zipped.osk");

  // Members are matched case aside but cached under the requested spelling: "Index.HTML" is served
  // as index.html, and "img/Logo.png" asked for as "IMG\logo.PNG" lands at IMG/logo.PNG.
  const std::string home = Resolve("index.html");
  EXPECT_EQ(home, CacheOf("Zipped.osk", "index.html"));
  EXPECT_EQ(ReadFile(CacheOf("Zipped.osk", "index.html")), "zipped home");
  const std::string logo = Resolve("IMG\\logo.PNG");
  EXPECT_EQ(logo, CacheOf("Zipped.osk", "IMG/logo.PNG"));
  EXPECT_EQ(ReadFile(CacheOf("Zipped.osk", "IMG/logo.PNG")), "PNG");

  // The second lookup answers the cached file without opening the archive.
  std::ofstream(CacheOf("Zipped.osk", "index.html")) << "cached";
  EXPECT_EQ(ReadFile(Resolve("index.html")), "cached");
  for (const auto& entry : fs::recursive_directory_iterator(SkinCache("Zipped.osk"))) {
    // Nothing half-written left.
    EXPECT_FALSE(platform::IsReplacementTemporary(entry.path().filename().string())) << entry.path();
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos);
  }

  EXPECT_EQ(Refused("missing.html"), "Could not find file in zipped skin.");
  EXPECT_EQ(Refused("../index.html"), "The requested file lies outside the skin.");

  std::ofstream(skins_ + "/Broken.osk") << "not a zip";
  key_->SetString("VX_Skin", "Broken.osk");
  EXPECT_EQ(Refused("index.html"), "Could not open zipped skin.");
}

// A skin registered again while the manager runs ("trayhub -s" copies over the archive):
// its pages and the files they include come from the new archive, never a mixture.
TEST_F(SkinFiles, AZippedSkinReplacedWhileServedIsUnpackedAnew) {
  ASSERT_TRUE(WriteZip(skins_ + "/Zipped.osk", {{"index.html", "old home"}, {"inc/head.html", "old head"}}));
  key_->SetString("VX_Skin", "Zipped.osk");
  EXPECT_EQ(ReadFile(Resolve("index.html")), "old home");
  EXPECT_EQ(ReadFile(Resolve("inc/head.html")), "old head");

  // Written over in place, as a copy over the old file does.
  ASSERT_TRUE(WriteZip(skins_ + "/Zipped.osk", {{"index.html", "new home page"}, {"inc/head.html", "new head"}}));
  // The rewritten archive differs in size and times, so its stamp and version folder are new and
  // the old folder is removed on this first unpack.
  EXPECT_EQ(ReadFile(Resolve("inc/head.html")), "new head");
  EXPECT_EQ(ReadFile(Resolve("index.html")), "new home page");

  // Replaced by a new file renamed over it.
  ASSERT_TRUE(WriteZip(skins_ + "/next.osk", {{"index.html", "third home"}}));
  fs::rename(skins_ + "/next.osk", skins_ + "/Zipped.osk");
  EXPECT_EQ(ReadFile(Resolve("index.html")), "third home");
  // The third archive lacks inc/head.html; the copy cached from an earlier version is not served.
  EXPECT_EQ(Refused("inc/head.html"), "Could not find file in zipped skin.");
}

TEST_F(SkinFiles, DamagedMembersAreNeverCached) {
  const std::string content(4000, 'A');
  ASSERT_TRUE(WriteZip(skins_ + "/Damaged.osk", {{"page.html", content}}, /*stored=*/true));
  std::string bytes = ReadFile(skins_ + "/Damaged.osk");
  const std::size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // Stored, the content lies in the archive verbatim, so changing one byte of it keeps the
  // declared size but breaks the CRC, which unzCloseCurrentFile reports after the copy.
  bytes[at + 100] = 'B';
  std::ofstream(skins_ + "/Damaged.osk", std::ios::binary | std::ios::trunc) << bytes;
  key_->SetString("VX_Skin", "Damaged.osk");
  EXPECT_EQ(Refused("page.html"), "Could not cache file from zipped skin.");
  // CacheMember fails before Commit, so no file takes the member's name.
  EXPECT_FALSE(fs::exists(CacheOf("Damaged.osk", "page.html")));

  // A cache that cannot be written: a plain file stands where the members' folder goes.
  ASSERT_TRUE(WriteZip(skins_ + "/Blocked.osk", {{"img/a.png", "x"}}));
  key_->SetString("VX_Skin", "Blocked.osk");
  fs::create_directories(fs::path(SkinCache("Blocked.osk")).parent_path());
  // A plain file where the skin's cache folder belongs keeps the member's folder from being made,
  // so writing the member fails.
  std::ofstream(SkinCache("Blocked.osk")) << "in the way";
  EXPECT_EQ(Refused("img/a.png"), "Could not cache file from zipped skin.");
}

// A hostile skin's member that unpacks to gigabytes would fill the work folder's disk on
// every request for it.
TEST_F(SkinFiles, MembersTooLargeForASkinAreNotUnpacked) {
  // One byte over the limit, (64 << 20) + 1 = 67,108,865 bytes, refused by the size the archive
  // declares before anything is unpacked.
  const std::string huge(kMaxSkinMemberBytes + 1, '\0');
  ASSERT_TRUE(WriteZip(skins_ + "/Bomb.osk", {{"index.html", "home"}, {"style.css", huge}}));
  key_->SetString("VX_Skin", "Bomb.osk");
  EXPECT_EQ(Refused("style.css"), "File in zipped skin is too large to unpack.");
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(SkinCache("Bomb.osk"), ec)) {
    // Only folders may be there; ec covers a cache folder that was never made.
    EXPECT_FALSE(entry.is_regular_file()) << "written: " << entry.path();
  }
  // The refusal concerns one member: the small one in the same archive is still unpacked and
  // served.
  EXPECT_EQ(ReadFile(Resolve("index.html")), "home");
}

TEST_F(SkinFiles, InstalledSkins) {
  ASSERT_TRUE(WriteZip(skins_ + "/Zipped.osk", {{"index.html", "z"}}));
  ASSERT_TRUE(WriteZip(skins_ + "/Upper.OSK", {{"index.html", "z"}}));
  std::ofstream(skins_ + "/notes.txt") << "not a skin";
  fs::create_directories(skins_ + "/Other");
  fs::create_directories(skins_ + "/aqua");
  // By name, case aside, whatever order the folder keeps.
  EXPECT_EQ(ListSkins(), (std::vector<std::string>{"aqua", "Default", "Other", "Upper.OSK", "Zipped.osk"}));
  for (const char* name : {"Default", "Zipped.osk", "Other"}) EXPECT_TRUE(IsInstalledSkin(name)) << name;
  // "default" differs only in case and fails the exact comparison; the empty name, dots and paths
  // fail IsPlainName before the list is read.
  for (const char* name : {"default", "notes.txt", "..", ".", "", "Default/img", "..\\skins\\Default", "Missing"}) {
    EXPECT_FALSE(IsInstalledSkin(name)) << name;
  }
  EXPECT_EQ(GetSelectedSkin(), "Default");
  key_->SetString("VX_Skin", "");
  EXPECT_EQ(GetSelectedSkin(), "Default");
  key_->SetString("VX_Skin", "Other");
  EXPECT_EQ(GetSelectedSkin(), "Other");
}

}  // namespace

}  // namespace web
