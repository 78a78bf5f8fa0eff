// Every option page on a (virtual) display, shown as a person reaches it (the sheet opens
// on its first page, then the page is chosen in the tree): its first look is what its
// settings hold (the same page run by the scripted host says what that is), its lists
// show their rows and columns without scroll bars they do not need, and its groups are
// framed. Runs under tests/gui/headless; skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/identity.h"
#include "common/setting_table.h"
#include "common/settings.h"
#include "device/memory_device.h"
#include "manager/option_pages.h"
#include "options/family_pages.h"
#include "options/general_pages.h"
#include "options/playback_page.h"
#include "options/player_pages.h"
#include "options/transcoding_pages.h"
#include "options/tree_prop_sheet.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "testing/processes.h"
#include "testing/temp_home.h"
#include "transfer/opt_transfers.h"
#include "ui/dialog_driver.h"
#include "ui/scripted_host.h"
#include "ui/wx/wx_host.h"

namespace options {
namespace {

using platform::PropertyPage;
using platform::RenderedControl;

const bool kIsolated = platform::testing::IsolateNamespace();

// What a person reads of a control: its check, its text, whether it takes input and
// whether it is there at all.
struct Look {
  platform::ControlKind kind = platform::ControlKind::Label;
  int check = 0;
  std::string text;
  bool enabled = true;
  bool shown = true;
};

std::string Describe(int id, const Look& l) {
  return "control " + std::to_string(id) + " (" + platform::ControlKindName(l.kind) + "): check " +
         std::to_string(l.check) + ", text \"" + l.text + "\", " + (l.enabled ? "enabled" : "greyed") + ", " +
         (l.shown ? "shown" : "hidden");
}

bool Compared(platform::ControlKind k) {
  using K = platform::ControlKind;
  return k == K::CheckBox || k == K::RadioButton || k == K::Edit || k == K::ComboBox || k == K::Label ||
         k == K::PushButton || k == K::Slider;
}

using PageMaker = std::function<std::unique_ptr<PropertyPage>(device::KernelDevice*)>;

struct PageCase {
  const char* title;  // its tree item
  PageMaker make;
  std::function<void(platform::SettingsKey&)> settings = nullptr;  // before the page is made
  PageMaker first = nullptr;  // the sheet's first page; none: the library's General page
  const char* treePath = nullptr;  // its item's path in the tree, when not its title alone
};

// What a setting reads as when it is not stored: its row's preset, as stored bytes
// ("4:" and the DWORD, "1:" and the text with its NUL); rows built from a stem by
// their stem.
struct Presets {
  std::map<std::string, std::string> byName;
  std::vector<std::pair<std::string, std::string>> byStem;

  static std::string Bytes(std::uint32_t v) {
    std::string b = "4:";
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  }
  void Add(setting::Dword r) { byName[std::string(r.name)] = Bytes(r.preset); }
  void Add(setting::String r) { byName[std::string(r.name)] = "1:" + std::string(r.preset) + std::string(1, '\0'); }
  void Add(setting::DwordStem r) { byStem.emplace_back(std::string(r.stem), Bytes(r.preset)); }
  template <class Row>
  void Add(Row) {}  // shared strings and binary values: the pages write none

  Presets() {
#define ADD_PRESET(Id, name, Type, preset) Add(setting::Id);
    SETTINGS(ADD_PRESET)
#undef ADD_PRESET
  }
  std::optional<std::string> Of(const std::string& name) const {
    if (const auto it = byName.find(name); it != byName.end()) return it->second;
    const std::string_view port = setting::VX_Port.stem;
    if (name.rfind(port, 0) == 0) return Bytes(setting::HttpPortSetting(name.substr(port.size())).preset);
    for (const auto& [stem, bytes] : byStem) {
      if (name.rfind(stem, 0) == 0) return bytes;
    }
    return std::nullopt;
  }
};

template <class Page, class... Args>
std::function<std::unique_ptr<PropertyPage>(device::KernelDevice*)> Make(Args... args) {
  return [=](device::KernelDevice*) { return std::make_unique<Page>(args...); };
}

class OptionPagesDisplayTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (!platform::HasDisplay()) GTEST_SKIP() << "no display (run under tests/gui/headless)";
    host_ = platform::WxHost::Open("option_pages_display_test");
    ASSERT_NE(host_, nullptr);
    g_ProductIdentity.InitFromPath("/opt/tovarin/ombrixj1.so");
    key_.emplace(platform::SettingsKey::Create(platform::Hive::CurrentUser, g_ProductIdentity.settingsKey));
    key_->SetString("", platform::FromPosixPath(root_ + "/install"));
    key_->SetString("Gen_AppDataDir", platform::FromPosixPath(root_ + "/appdata"));
    std::filesystem::create_directories(root_ + "/appdata/skins/Default");
  }
  void TearDown() override {
    if (host_) host_->SetPromptObserver({});
    host_.reset();
    TempHome::TearDown();
  }

  // The sheet as the view composes it: the General page first, the page in question
  // second.
  void RunSheet(const PageCase& c, const std::function<void(platform::PropertySheet&)>& run) {
    std::unique_ptr<PropertyPage> general =
        c.first ? c.first(&device_) : std::make_unique<OptGeneral>(&device_, "Test Player");
    std::unique_ptr<PropertyPage> page = c.make(&device_);
    TreePropSheet::CTreePropSheet sheet("Ombrix Jukebox Options");
    sheet.SetTreeViewMode(true, true, false);
    sheet.SetFlags(sheet.GetFlags() | platform::PSH_NOAPPLYNOW);
    sheet.AddPage(general.get());
    sheet.AddPage(page.get());
    run(sheet);
  }

  // The page's controls as the core holds them when the scripted host shows it.
  std::map<int, Look> Scripted(const PageCase& c) {
    std::map<int, Look> looks;
    platform::ScriptedHost scripted;
    scripted.ExpectDialog("Ombrix Jukebox Options", [&](platform::DialogDriver& d) {
      d.SelectTreeItem(TreePropSheet::CTreePropSheet::kTreeId, c.treePath != nullptr ? c.treePath : c.title);
      platform::UiWindow& page = d.Page().window();
      for (const auto& owned : page.Controls()) {
        const platform::Control& control = *owned;
        if (control.id() == platform::IDC_STATIC || !Compared(control.kind())) continue;
        Look l;
        l.kind = control.kind();
        if (auto* b = dynamic_cast<const platform::ButtonControl*>(&control)) l.check = b->GetCheck();
        l.text = control.GetText();
        if (auto* s = dynamic_cast<const platform::RangeControl*>(&control)) l.text = std::to_string(s->GetPos());
        l.enabled = control.IsEnabled();
        l.shown = control.IsVisible();
        looks[control.id()] = l;
      }
      d.Cancel();
    });
    RunSheet(c, [](platform::PropertySheet& sheet) { sheet.DoModal(); });
    return looks;
  }

  // Every value of the product's key: its type and bytes by name.
  std::map<std::string, std::string> Stored() const {
    std::map<std::string, std::string> values;
    for (const std::string& name : key_->ValueNames()) {
      if (const std::optional<platform::SettingValue> v = key_->Get(name)) {
        values[name] = std::to_string(static_cast<int>(v->type)) + ":" + v->data;
      }
    }
    return values;
  }

  // The page as the display shows it, chosen in the tree as a person chooses it; then
  // OK, or Cancel.
  std::vector<RenderedControl> Shown(const PageCase& c, const std::string& picture, bool ok = false) {
    std::vector<RenderedControl> shown;
    host_->SetPromptObserver([&](platform::WxPrompt& p) {
      if (p.kind() != platform::WxPrompt::Kind::Dialog) {
        p.Cancel();
        return;
      }
      EXPECT_TRUE(p.SelectPage(c.title)) << c.title;
      // The page is laid out, and its lists' columns follow their size, once the display
      // has told the toolkit the sizes: a scroll bar seen before then is not the page's.
      host_->Settle(3000);
      host_->PumpUntil([&] {
        for (const RenderedControl& r : p.Controls()) {
          if (r.kind == platform::ControlKind::ListView && (r.horizontalBar || r.verticalBar)) return false;
        }
        return true;
      }, 3000);
      shown = p.Controls();
      const char* out = std::getenv("TOVARIN_GUI_OUT");
      if (out != nullptr && *out != '\0') {
        std::filesystem::create_directories(std::string(out) + "/gui");
        p.SaveImage(std::string(out) + "/gui/" + picture + ".png");
      }
      if (!ok || !p.Click(platform::IDOK)) p.Cancel();
    });
    RunSheet(c, [](platform::PropertySheet& sheet) { sheet.DoModal(); });
    host_->SetPromptObserver({});
    return shown;
  }

  std::unique_ptr<platform::WxHost> host_;
  std::optional<platform::SettingsKey> key_;
  device::MemoryDevice device_;
};

// The library's pages, the other families' and the manager's: each page's first look on
// the display is the one its settings give, and its lists need no scroll bar.
TEST_F(OptionPagesDisplayTest, EveryPagesFirstLookIsWhatItsSettingsHold) {
  const Presets presets;
  const std::vector<PageCase> cases = {
      {"Jukebox", Make<OptJukebox>(std::string("Jukebox"))},
      {"Tag Handling", Make<OptJukeboxTagHandling>(std::string("Tag Handling"))},
      {"Brevlink", Make<OptJukeboxSynchro>(std::string("Brevlink"))},
      // Tonavel on: the converted formats are sent too, six rows in all.
      {"Transfers", Make<transfer::OptTransfers>(), [](platform::SettingsKey& k) { k.SetDword("Xc2_On", 1); }},
      {"Tonavel", Make<OptTonavel>()},
      {"Encoding Options", Make<OptTransfersTranscode>(), nullptr, nullptr, "Tonavel/Encoding Options"},
      {"VANTRO ZaRo", Make<OptZaro>()},
      {"VANTRO ZaRo FX", Make<OptZaroNX>()},
      {"VANTRO II", Make<OptVantroII>()},
      {"About", [](device::KernelDevice* d) { return std::make_unique<OptAbout>(d); }},
      {"Pallidor HTTP Options", [](device::KernelDevice*) { return std::make_unique<manager::VexhalOptionsDlg>(nullptr, "D"); }},
      {"General", Make<manager::COptionGeneral>(), nullptr,  // the manager's, after its About page
       [](device::KernelDevice* d) { return std::make_unique<manager::CManagerOptionAbout>(d); }},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.title);
    key_->DeleteValue("Xc2_On");
    if (c.settings) c.settings(*key_);
    const std::map<int, Look> held = Scripted(c);
    ASSERT_FALSE(held.empty());
    std::string picture = std::string("option_page_") + c.title;
    for (char& ch : picture) ch = ch == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::map<std::string, std::string> before = Stored();
    const std::vector<RenderedControl> shown = Shown(c, picture, true);
    ASSERT_FALSE(shown.empty());
    // OK on the untouched page stores what the settings held (an absent value as its
    // preset): a box shown otherwise than its setting would store the other value. The
    // pages' own first values are the exceptions: the work folder made the default, the
    // web server's first skin.
    for (const auto& [name, bytes] : Stored()) {
      if (name == "Gen_TempPath" || name == "VX_Skin") continue;
      const auto was = before.find(name);
      const std::optional<std::string> read = was != before.end() ? std::optional<std::string>(was->second) : presets.Of(name);
      EXPECT_TRUE(read.has_value() && *read == bytes) << "OK on the untouched page changed " << name;
    }
    for (const auto& [id, want] : held) {
      const RenderedControl* r = nullptr;
      for (const RenderedControl& s : shown) {
        if (s.id == id && s.kind == want.kind) r = &s;
      }
      if (r == nullptr) {
        ADD_FAILURE() << Describe(id, want) << " is not shown";
        continue;
      }
      Look got{r->kind, r->check, r->text, r->enabled, r->shown};
      if (r->kind == platform::ControlKind::Slider) got.text = std::to_string(r->position);
      const bool same = got.check == want.check && got.enabled == want.enabled && got.shown == want.shown &&
                        (r->kind == platform::ControlKind::Label || r->kind == platform::ControlKind::PushButton ||
                         got.text == want.text);
      EXPECT_TRUE(same) << "on the display " << Describe(id, got) << "; its settings give " << Describe(id, want);
    }
    // Lists show their rows and columns without scroll bars they do not need.
    for (const RenderedControl& r : shown) {
      if (r.kind != platform::ControlKind::ListView || !r.shown) continue;
      EXPECT_FALSE(r.horizontalBar) << "list " << r.id << " shows a horizontal scroll bar";
      EXPECT_FALSE(r.verticalBar) << "list " << r.id << " (" << r.items.size() << " rows) shows a vertical scroll bar";
    }
  }
}

// The playback page's media-library boxes stand in a framed group like the rest of the
// page, which goes with them when the media player's support is not installed.
TEST_F(OptionPagesDisplayTest, TheMediaLibraryBoxesAreAFramedGroup) {
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "not installed");
    key_->SetDword("Kor_InstallResult", installed ? (OptLumarest::kMediaLibraryBit | 0x78) : 0x78);
    const PageCase c{"Lumarest", Make<OptLumarest>()};
    const std::vector<RenderedControl> shown = Shown(c, installed ? "option_page_lumarest" : "option_page_lumarest_plain");
    const RenderedControl* frame = nullptr;
    for (const RenderedControl& r : shown) {
      if (r.id == OptLumarest::kMediaLibraryTitle) frame = &r;
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->container) << "a heading, not a frame";
    EXPECT_EQ(frame->text, "Media Library Integration");
    EXPECT_EQ(frame->shown, installed);
    for (const RenderedControl& r : shown) {
      if (r.id == OptLumarest::kModelIds[0]) {
        EXPECT_EQ(r.shown, installed);
        if (installed) {
          EXPECT_GT(r.left, frame->left);
          EXPECT_LT(r.left + r.width, frame->left + frame->width);
          EXPECT_GT(r.top, frame->top);
        }
      }
    }
  }
}

}  // namespace
}  // namespace options
