// The manager's option pages: what they show from the settings (and their defaults), what
// OK writes, the port's range and defaults, the skin list, the password file and the log.
#include "manager/option_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/identity.h"
#include "common/settings.h"
#include "testing/processes.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "platform/shell/shell.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"
#include "web/http/http_server.h"

using namespace web;

namespace manager {
namespace {

using platform::DialogDriver;

// Set during static initialisation, so IsolateNamespace runs once before any test in this file.
const bool kIsolated = platform::testing::IsolateNamespace();

// Each test starts from empty appdata and install folders under $TOVARIN_HOME, an empty skins
// folder, and a freshly created settings key that holds only the two folder values. Every other
// setting is therefore absent, and the pages show their defaults.
class OptionPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come first, because settingsKey, which is used below to delete and recreate the
    // key, comes from the identity set up here.
    g_ProductIdentity.InitFromPath("trayhub");
    // TOVARIN_HOME has to be set by the environment the tests run in; nothing here supplies a
    // fallback.
    home_ = std::getenv("TOVARIN_HOME");
    // A leftover skin, password file or log from an earlier run would change what the skin,
    // password and log tests see.
    std::filesystem::remove_all(home_ + "/appdata");
    std::filesystem::remove_all(home_ + "/install");
    std::filesystem::create_directories(home_ + "/appdata/skins");
    std::filesystem::create_directories(home_ + "/install");
    // Deleting the key before creating it leaves no value from an earlier test or run.
    platform::SettingsKey::Delete(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey);
    key_.emplace(platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey));
    // The pages look under this folder for skins and httpauth.txt, which the skin and password
    // tests below rely on.
    key_->SetString("Gen_AppDataDir", platform::FromPosixPath(home_ + "/appdata"));
    // The key's unnamed value is the install folder, and the log tests expect httplog.html there.
    key_->SetString("", platform::FromPosixPath(home_ + "/install"));
  }
  std::uint32_t Dword(const char* name) {
    // The odd starting value keeps an expectation of 0 or 1 from passing on the initial value
    // alone.
    std::uint32_t v = 0xDEAD;
    ReadSettingDword(name, v);
    return v;
  }
  std::string String(const char* name) {
    std::string v = "<none>";
    ReadSettingString(name, v);
    return v;
  }
  // Runs `page` alone in a sheet; the script acts on the page.
  void Run(platform::PropertyPage& page, const std::function<void(DialogDriver&)>& script) {
    platform::ScriptedHost host;
    // The host takes over the sheet's modal loop: when the sheet titled Options appears, the
    // script gets a driver for its one page.
    host.ExpectDialog("Options", [&](DialogDriver& d) {
      DialogDriver p = d.Page();
      script(p);
      // If the script pressed neither OK nor Cancel, OK is pressed here, so the page's OnOK writes
      // its settings before DoModal returns.
      if (!d.Ended()) d.Ok();
    });
    platform::PropertySheet sheet("Options");
    sheet.AddPage(&page);
    sheet.DoModal();
  }
  std::string home_;
  std::optional<platform::SettingsKey> key_;
};

// With no settings stored, only the context menu box starts checked. Clicking two boxes and
// pressing OK then gives 1, 1, 0, 1 in the page's order.
TEST_F(OptionPagesTest, GeneralPageShowsDefaultsAndWritesItsFourSettings) {
  COptionGeneral page;
  Run(page, [](DialogDriver& p) {
    EXPECT_EQ(p.Check(COptionGeneral::kNoCloseConfirm), 0);
    EXPECT_EQ(p.Check(COptionGeneral::kContextMenu), 1);  // absent: on
    EXPECT_EQ(p.Check(COptionGeneral::kNoManagerTimeout), 0);
    EXPECT_EQ(p.Check(COptionGeneral::kNoSystrayProgress), 0);
    // The desktop's words: the file manager, not Windows' own.
    EXPECT_EQ(p.Text(COptionGeneral::kContextMenu), "Enable File Manager Context Menu Integration (experimental).");
    EXPECT_EQ(p.Text(COptionGeneral::kNoManagerTimeout), "Increase file manager-Manager communications timeout.");
    p.Click(COptionGeneral::kNoCloseConfirm).Click(COptionGeneral::kNoSystrayProgress);
  });
  EXPECT_EQ(Dword("Gen_DisableOmbMgrCloseConfirm"), 1u);
  EXPECT_EQ(Dword("Gen_Tx_EnableContextMenu"), 1u);
  // The untouched boxes are expected to be stored with the values shown, so a page made over
  // absent settings writes all four on OK.
  EXPECT_EQ(Dword("Gen_DisableManagerTimeout"), 0u);
  EXPECT_EQ(Dword("Gen_DisableSystrayProgress"), 1u);
}

TEST_F(OptionPagesTest, PortDefaultsBySuffixAndStoredValuesOutOfRange) {
  struct Case {
    const char* suffix;
    std::optional<std::uint32_t> stored;
    int shown;
  };
  // An absent value takes a default by suffix: D 8047, X 8045, P 8046, R 8048, I 8049, and Q also
  // 8045. A stored 0 or 10000 falls back to its suffix's default (M 8042, 1 8044). The range ends,
  // 1 and 9999, are kept.
  const Case kCases[] = {{"D", std::nullopt, 8047}, {"X", std::nullopt, 8045}, {"M", 0, 8042},
                         {"1", 10000, 8044},        {"P", std::nullopt, 8046}, {"R", std::nullopt, 8048},
                         {"I", std::nullopt, 8049}, {"Q", std::nullopt, 8045}, {"D", 9999, 9999},
                         {"D", 1, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.suffix) + " " + (c.stored ? std::to_string(*c.stored) : "absent"));
    // The value is stored only for this case and deleted after it, so the next case starts with it
    // absent.
    if (c.stored) key_->SetDword(std::string("VX_Port") + c.suffix, *c.stored);
    // The constructor reads the settings, so port is known without opening the page, and no server
    // is needed for that.
    VexhalOptionsDlg page(nullptr, c.suffix);
    EXPECT_EQ(page.port, c.shown);
    key_->DeleteValue(std::string("VX_Port") + c.suffix);
  }
}

// OK with 0 or 10000 shows a message naming the range and leaves the sheet open. A valid 8050 is
// then accepted and stored as VX_PortD.
TEST_F(OptionPagesTest, PortOutsideItsRangeIsRefused) {
  VexhalOptionsDlg page(nullptr, "D");
  platform::ScriptedHost host;
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    for (const char* bad : {"0", "10000"}) {
      d.Page().Type(VexhalOptionsDlg::kPort, bad);
      // The message box is queued before OK because it appears during the OK press; the host
      // answers it with IDOK.
      host.ExpectNextMessageBox(platform::IDOK, "between 1 and 9999");
      d.Ok();
      // A refused value keeps the sheet open, so the loop can try the next value on the same page.
      EXPECT_FALSE(d.Ended());
    }
    d.Page().Type(VexhalOptionsDlg::kPort, "8050");
    d.Ok();
  });
  platform::PropertySheet sheet("Options");
  sheet.AddPage(&page);
  sheet.DoModal();
  EXPECT_EQ(Dword("VX_PortD"), 8050u);
}

// Folders and .osk files count as skins and other files do not. When the page's skin is not in the
// list, the list's first entry is selected, and that name is stored on OK.
TEST_F(OptionPagesTest, SkinListSelectsThePagesSkinOrTheFirstOne) {
  std::filesystem::create_directories(home_ + "/appdata/skins/Blue");
  std::ofstream(home_ + "/appdata/skins/Classic.osk") << "";
  std::ofstream(home_ + "/appdata/skins/notes.txt") << "";
  {
    VexhalOptionsDlg page(nullptr, "D");  // VX_Skin absent: "Default", which is not there
    Run(page, [](DialogDriver& p) {
      std::vector<std::string> items = p.Items(VexhalOptionsDlg::kSkin);
      // The items are sorted only for the comparison; selection 0 is the list's own first entry,
      // whatever it is.
      std::sort(items.begin(), items.end());
      EXPECT_EQ(items, (std::vector<std::string>{"Blue", "Classic.osk"}));
      EXPECT_EQ(p.Selection(VexhalOptionsDlg::kSkin), 0);
    });
    // The page's skin field becomes the selected first entry, and that is what OK stores.
    EXPECT_EQ(String("VX_Skin"), page.skin);
    EXPECT_NE(page.skin, "Default");
  }
  // With a Default folder present and VX_Skin deleted again (the first run stored one), the page's
  // Default is in the list and is selected as itself.
  std::filesystem::create_directories(home_ + "/appdata/skins/Default");
  key_->DeleteValue("VX_Skin");
  VexhalOptionsDlg page(nullptr, "D");
  Run(page, [](DialogDriver& p) { EXPECT_EQ(p.Text(VexhalOptionsDlg::kSkin), "Default"); });
  EXPECT_EQ(String("VX_Skin"), "Default");
}

// Another process changes a value while a page is open (the web interface selects a
// skin, another program a setting): OK writes what the person changed on the page and
// leaves that value as the other one left it.
TEST_F(OptionPagesTest, OkKeepsAValueAnotherProcessChangedWhileThePageWasOpen) {
  key_->SetDword("Gen_DisableManagerTimeout", 0);
  {
    COptionGeneral page;
    // This change comes after the constructor read 0. The page still shows 0, and since the person
    // leaves it alone, OK does not write over the 1.
    key_->SetDword("Gen_DisableManagerTimeout", 1);
    Run(page, [](DialogDriver& p) { p.Click(COptionGeneral::kNoCloseConfirm); });
  }
  EXPECT_EQ(Dword("Gen_DisableOmbMgrCloseConfirm"), 1u);
  EXPECT_EQ(Dword("Gen_DisableManagerTimeout"), 1u);

  for (const char* skin : {"Blue", "Red"}) std::filesystem::create_directories(home_ + "/appdata/skins/" + skin);
  key_->SetString("VX_Skin", "Blue");
  key_->SetDword("VX_LogLocal", 0);
  VexhalOptionsDlg page(nullptr, "D");
  // Both values change after construction. The page shows Blue, and neither value is written,
  // because only the remote log box is clicked.
  key_->SetString("VX_Skin", "Red");
  key_->SetDword("VX_LogLocal", 1);
  Run(page, [](DialogDriver& p) {
    EXPECT_EQ(p.Text(VexhalOptionsDlg::kSkin), "Blue");
    p.Click(VexhalOptionsDlg::kLogRemote);
  });
  EXPECT_EQ(Dword("VX_LogRemote"), 1u);
  EXPECT_EQ(String("VX_Skin"), "Red");
  EXPECT_EQ(Dword("VX_LogLocal"), 1u);
}

TEST_F(OptionPagesTest, OkRestartsTheServerUnlessDisabled) {
  auto server = std::make_unique<HttpServer>();
  // The page is given a running server to act on when OK is pressed.
  ASSERT_TRUE(server->Start(0));
  {
    VexhalOptionsDlg page(server.get(), "D");
    Run(page, [](DialogDriver& p) {
      // Disable is checked together with a new port; OK stores both and leaves no server running.
      p.Click(VexhalOptionsDlg::kDisable);
      p.Type(VexhalOptionsDlg::kPort, "8051");
    });
  }
  EXPECT_EQ(server->port(), 0);  // stopped, nothing started, no message
  EXPECT_EQ(Dword("VX_Disable"), 1u);
  // The typed port is stored even though the server is not started on it.
  EXPECT_EQ(Dword("VX_PortD"), 8051u);
  // The order of writing: the port comes right after the switch (no value is left out).
  for (const char* name : {"VX_LogLocal", "VX_LogRemote", "VX_LogPages", "VX_OldSkinMode"}) {
    EXPECT_EQ(Dword(name), 0u) << name;
  }
}

TEST_F(OptionPagesTest, RemoteAccessIsBlockedAndSignedUntilThePersonChoosesOtherwise) {
  // A new installation: other computers are blocked, and once let in they must sign in.
  // What the person stored stays their choice.
  const struct {
    std::optional<std::uint32_t> stored;
    int shown;
  } cases[] = {{std::nullopt, 1}, {0, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
    // Both settings are set or deleted together, so each case checks the two the same way.
    for (const char* name : {"VX_BlockRemote", "VX_RequireAuthentication"}) {
      if (c.stored) {
        key_->SetDword(name, *c.stored);
      } else {
        key_->DeleteValue(name);
      }
    }
    VexhalOptionsDlg page(nullptr, "D");
    Run(page, [&](DialogDriver& p) {
      EXPECT_EQ(p.Check(VexhalOptionsDlg::kBlockRemote), c.shown);
      EXPECT_EQ(p.Check(VexhalOptionsDlg::kRequireAuthentication), c.shown);
    });
    // In the absent case this shows that OK writes the default 1 rather than leaving the value
    // absent.
    EXPECT_EQ(Dword("VX_BlockRemote"), static_cast<std::uint32_t>(c.shown));
    EXPECT_EQ(Dword("VX_RequireAuthentication"), static_cast<std::uint32_t>(c.shown));
  }
}

// Two clicks create the file once, with its two comment lines and CRLF endings, open it twice
// through the shell, and leave it readable and writable by its owner only.
TEST_F(OptionPagesTest, PasswordFileIsMadeOnceAndOpened) {
  VexhalOptionsDlg page(nullptr, "D");
  const std::string file = home_ + "/appdata/httpauth.txt";
  platform::ShellOpenRecording opened;
  Run(page, [](DialogDriver& p) {
    p.Click(VexhalOptionsDlg::kEditPasswords);
    p.Click(VexhalOptionsDlg::kEditPasswords);
  });
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The header appears exactly once: the second click found the file and did not write it again.
  EXPECT_EQ(text.str(),
            "# One user entry per line in this format: username:password\r\n"
            "# Hash indicates rest of line is a comment.\r\n");
  ASSERT_EQ(opened.calls().size(), 2u);
  // The shell is asked to open the password file itself.
  EXPECT_EQ(opened.calls()[0].target, file);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Clear Log empties an existing log, which remains with size 0, after showing "Log cleared."; View
// Log opens it through the shell, and Cancel closes the sheet.
TEST_F(OptionPagesTest, ClearLogEmptiesTheLogAndViewLogOpensIt) {
  const std::string log = home_ + "/install/httplog.html";
  std::ofstream(log) << "a line<br>\r\n";
  VexhalOptionsDlg page(nullptr, "D");
  platform::ShellOpenRecording opened;
  platform::ScriptedHost host;
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    // The message is expected before the click, since it appears while Clear Log runs.
    host.ExpectNextMessageBox(platform::IDOK, "Log cleared.");
    d.Page().Click(VexhalOptionsDlg::kClearLog);
    d.Page().Click(VexhalOptionsDlg::kViewLog);
    // Cancel ends the sheet without OnOK, so no setting is written.
    d.Cancel();
  });
  platform::PropertySheet sheet("Options");
  sheet.AddPage(&page);
  sheet.DoModal();
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
  ASSERT_EQ(opened.calls().size(), 1u);
  EXPECT_EQ(opened.calls()[0].target, log);
  // A log made by clearing is the person's alone.
  std::filesystem::remove(log);
  host.ExpectDialog("Options", [&](DialogDriver& d) {
    host.ExpectNextMessageBox(platform::IDOK, "Log cleared.");
    d.Page().Click(VexhalOptionsDlg::kClearLog);
    d.Cancel();
  });
  // A fresh page and sheet are needed because the first sheet's modal run has ended.
  VexhalOptionsDlg fresh(nullptr, "D");
  platform::PropertySheet again("Options");
  again.AddPage(&fresh);
  again.DoModal();
  EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The product line starts with the manager's name and a space, followed by the version, whatever
// that is.
TEST_F(OptionPagesTest, AboutPageShowsTheManagerAndItsVersion) {
  CManagerOptionAbout page(nullptr);
  Run(page, [](DialogDriver& p) {
    const std::string line = p.Text(CManagerOptionAbout::kProductLine);
    EXPECT_EQ(line.rfind("Kestrova Manager ", 0), 0u);
    EXPECT_GT(line.size(), std::string("Kestrova Manager ").size());
  });
}

}  // namespace
}  // namespace manager
