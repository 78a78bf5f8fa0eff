/*
 * Builds the gallery's samples of the library options sheets, each with a name, the title of the
 * page to show, a function that opens the sheet modally and, for some, a check on the shown
 * window. The nine jukebox samples all open the same nine-page tree sheet and differ only in the
 * page title they name. The family samples open a three-page sheet with the family's own page
 * between General and About. LibraryOptionsSamples first writes settings and desktop files under
 * TOVARIN_HOME, so that the playback page has programs to list.
 */
#include "hosts/ui_gallery_options.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/identity.h"
#include "common/setting_table.h"
#include "options/family_pages.h"
#include "options/general_pages.h"
#include "options/log_page.h"
#include "options/playback_page.h"
#include "options/player_pages.h"
#include "options/transcoding_pages.h"
#include "options/tree_prop_sheet.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "tools/sql_gen_dlg.h"
#include "transfer/opt_transfers.h"

using namespace device;

namespace {

using PageList = std::vector<std::unique_ptr<platform::PropertyPage>>;

// The options sheet as the view composes it, with the pages given.
void ShowTreeSheet(PageList pages) {
  // The sheet's title is the product name followed by " Options", the same title the playback
  // sample uses.
  options::TreePropSheet::CTreePropSheet sheet(g_ProductIdentity.productName + " Options");
  sheet.SetTreeViewMode(true, true, false);
  // PSH_NOAPPLYNOW is ORed into the flags the sheet already has, so flags set before this line
  // stay.
  sheet.SetFlags(sheet.GetFlags() | platform::PSH_NOAPPLYNOW);
  // The sheet gets raw pointers only; the pages stay owned by `pages`, a parameter that lives
  // until DoModal has returned.
  for (auto& page : pages) sheet.AddPage(page.get());
  sheet.DoModal();
}

void ShowJukeboxSheet(KernelDevice* device) {
  PageList pages;
  // The tag-handling and Brevlink page titles are built from deviceWord plus "::", which nests
  // them under the jukebox page's title.
  const std::string& word = g_ProductIdentity.deviceWord;
  pages.push_back(std::make_unique<options::OptGeneral>(device, "Test Player"));
  pages.push_back(std::make_unique<options::OptJukebox>(word));
  pages.push_back(std::make_unique<options::OptJukeboxTagHandling>(word + "::Tag Handling"));
  pages.push_back(std::make_unique<options::OptJukeboxSynchro>(word + "::Brevlink"));
  pages.push_back(std::make_unique<transfer::OptTransfers>());
  pages.push_back(std::make_unique<options::OptTonavel>());
  pages.push_back(std::make_unique<options::OptTransfersTranscode>());
  pages.push_back(std::make_unique<options::OptLumarest>());
  pages.push_back(std::make_unique<options::OptAbout>(device));
  ShowTreeSheet(std::move(pages));
}

// FamilyPage must be a page type that can be built with no arguments.
template <class FamilyPage>
void ShowFamilySheet(KernelDevice* device) {
  PageList pages;
  pages.push_back(std::make_unique<options::OptGeneral>(device, "Test Player"));
  pages.push_back(std::make_unique<FamilyPage>());
  pages.push_back(std::make_unique<options::OptAbout>(device));
  ShowTreeSheet(std::move(pages));
}

// The playback page's sample: every jukebox model installed with the media player's
// plug-in folder, and two registered players of which the person chose one.
void PrepareSampleSettings() {
  const char* home = std::getenv("TOVARIN_HOME");
  // Without TOVARIN_HOME nothing is written, and the samples show whatever settings already exist.
  if (home == nullptr) return;
  const std::string root = home;
  platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey)
      .SetDword(setting::Kor_InstallResult.name, options::OptLumarest::kMediaLibraryBit | 0x78);
  std::filesystem::create_directories(root + "/player/Plugins");
  // The media player's uninstall value points at root/player/mlhost; the plug-in copy written
  // below goes into the Plugins folder beside it.
  platform::SettingsKey::Create(platform::Hive::LocalMachine, options::kMediaPlayerUninstallKey)
      .SetString(options::kMediaPlayerUninstallValue, platform::FromPosixPath(root + "/player/mlhost"));
  std::ofstream(root + "/player/Plugins/" + options::PluginCopyName("j1")) << "";
  std::filesystem::create_directories(root + "/data/applications");
  std::filesystem::create_directories(root + "/config");
  for (const char* name : {"Harbour Player", "Lighthouse Radio"}) {
    std::string id = name;
    // The id is the first word of the name: "Harbour Player" gives "Harbour.desktop" and
    // "Lighthouse Radio" gives "Lighthouse.desktop".
    id = id.substr(0, id.find(' ')) + ".desktop";
    std::ofstream(root + "/data/applications/" + id) << "[Desktop Entry]\nType=Application\nName=" << name
                                                     << "\nExec=true %U\nIcon=multimedia-player\n"
                                                        "MimeType=audio/x-mpegurl;\n";
  }
  // The default handler for audio/x-mpegurl is Harbour.desktop, the id built above, so the sample
  // has one of its two players chosen.
  std::ofstream(root + "/config/mimeapps.list") << "[Default Applications]\naudio/x-mpegurl=Harbour.desktop\n";
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
}

// The playback page has its program list once the desktop has answered.
bool ProgramsListed(platform::UiWindow& window) {
  // The check is true when the window is not a sheet, has no active page, or has no program list.
  // It waits only while the list exists and is still disabled.
  auto* sheet = dynamic_cast<platform::PropertySheet*>(&window);
  platform::PropertyPage* page = sheet != nullptr ? sheet->GetActivePage() : nullptr;
  platform::Control* list = page != nullptr ? page->GetDlgItem(options::OptLumarest::kPrograms) : nullptr;
  return list == nullptr || list->IsEnabled();
}

}  // namespace

std::vector<OptionsGallerySample> LibraryOptionsSamples(KernelDevice* device) {
  // The settings are written before any sample runs, so each sheet finds them when it opens.
  PrepareSampleSettings();
  std::vector<OptionsGallerySample> samples;
  const struct {
    const char* name;
    const char* page;
  } jukebox[] = {{"general", "General"},   {"jukebox", "Jukebox"}, {"tag_handling", "Tag Handling"},
                 {"brevlink", "Brevlink"}, {"transfers", "Transfers"}, {"tonavel", "Tonavel"}, {"encoding", "Encoding Options"},
                 {"lumarest", "Lumarest"}, {"about", "About"}};
  // This loop gives names such as "library_options_general", each of which opens the same sheet.
  for (const auto& p : jukebox) {
    samples.push_back(
        {std::string("library_options_") + p.name, p.page, [device] { ShowJukeboxSheet(device); }, ProgramsListed});
  }
  // The family samples pass only three fields, so they have no window check.
  samples.push_back({"library_options_zaro", "VANTRO ZaRo", [device] { ShowFamilySheet<options::OptZaro>(device); }});
  samples.push_back(
      {"library_options_zaro_fx", "VANTRO ZaRo FX", [device] { ShowFamilySheet<options::OptZaroNX>(device); }});
  samples.push_back(
      {"library_options_vantro_ii", "VANTRO II", [device] { ShowFamilySheet<options::OptVantroII>(device); }});
  // The jukebox's sheet: the report page first; the picture shows the log page.
  samples.push_back({"logs_and_reports", "Transfer Logs", [device] {
                       platform::PropertySheet sheet("Logs and Reports");
                       sheet.SetFlags(platform::PSH_NOAPPLYNOW);
                       // Both pages are locals, and they outlive DoModal.
                       tools::CSQLGenDlg reports(device);
                       options::CLogDlg logs;
                       sheet.AddPage(&reports);
                       sheet.AddPage(&logs);
                       sheet.DoModal();
                     }});
  samples.push_back({"playback_options", "", [] {
                       platform::PropertySheet sheet(g_ProductIdentity.productName + " Options");
                       sheet.SetFlags(platform::PSH_NOAPPLYNOW);
                       options::OptLumarest page;
                       sheet.AddPage(&page);
                       sheet.DoModal();
                     },
                     ProgramsListed});
  return samples;
}
