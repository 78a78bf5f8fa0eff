// The binding table on a page of its own with a control of every kind: what each shows
// of its setting, what OK writes, what it leaves as another process left it, and two
// choices side by side, each written whole.
#include "ui/bindings/setting_bindings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/settings.h"
#include "platform/paths/paths.h"
#include "platform/settings/settings.h"
#include "testing/processes.h"
#include "testing/temp_home.h"
#include "ui/dialog_driver.h"
#include "ui/property_sheet.h"
#include "ui/scripted_host.h"

namespace platform {
namespace {

// Drives BoundPage, a property page whose binding table covers a control of every shown kind,
// through a scripted property sheet, then reads the settings key back. Each case recreates the key
// empty, stores its `before` values, makes the page so the table reads them, stores its
// `elsewhere` values as another process would, lets the scripted person act and press OK, and
// compares each setting named in `after`. A second test reaches row values by control id and
// checks the out_of_range errors. Values are written and compared as strings, a DWORD as "#" and
// its number.
const bool kIsolated = testing::IsolateNamespace();

constexpr int kBox = 101;
constexpr int kFirstA = 102;  // choice A: three radios
constexpr int kSecondA = 103;
constexpr int kThirdA = 104;
constexpr int kFirstB = 105;  // choice B: two radios
constexpr int kSecondB = 106;
constexpr int kList = 107;
constexpr int kEdit = 108;
constexpr int kFolder = 109;
constexpr int kCombo = 110;
constexpr int kNumber = 111;

// The second field of each row is its default, which the first case expects shown and stored when
// nothing is stored: the first radio of each choice set, list index 1, number 5.
constexpr setting::Dword kBoxRow{"T_Box", 1};
constexpr setting::Dword kFirstARow{"T_FirstA", 1};
constexpr setting::Dword kSecondARow{"T_SecondA", 0};
constexpr setting::Dword kThirdARow{"T_ThirdA", 0};
constexpr setting::Dword kFirstBRow{"T_FirstB", 1};
constexpr setting::Dword kSecondBRow{"T_SecondB", 0};
constexpr setting::Dword kListRow{"T_List", 1};
constexpr setting::String kEditRow{"T_Edit", "preset"};
constexpr setting::String kFolderRow{"T_Folder", ""};
constexpr setting::String kComboRow{"T_Combo", ""};
constexpr setting::Dword kNumberRow{"T_Number", 5};  // 1..9

const DialogTemplate& BoundTemplate() {
  using namespace layout;
  // Built once and shared by every page made in the tests; GroupStart on kFirstA and kFirstB
  // splits the five radios into the two choices, matching the first ids given to RadioOf in the
  // table.
  static const DialogTemplate t = MakeTemplate(
      700, "Bound",
      Column({Check(kBox, "Box"), Radio(kFirstA, "First A").GroupStart(), Radio(kSecondA, "Second A"),
              Radio(kThirdA, "Third A"), Radio(kFirstB, "First B").GroupStart(), Radio(kSecondB, "Second B"),
              Combo(kList).DropDownList(), Edit(kEdit).Label("Edit"), Edit(kFolder).Label("Folder"),
              Combo(kCombo).Label("Combo"), Edit(kNumber).Label("Number").Number()}),
      kFrameChild);
  return t;
}

class BoundPage : public PropertyPage {
 public:
  // The table is made with the page, so it reads the settings at this moment; a value stored after
  // this, as in a case's `elsewhere`, differs from what the table read.
  BoundPage()
      : PropertyPage(BoundTemplate()),
        bindings({{kBox, kBoxRow, Shown::kCheck},
                  {kFirstA, kFirstARow, Shown::RadioOf(kFirstA)},
                  {kSecondA, kSecondARow, Shown::RadioOf(kFirstA)},
                  {kThirdA, kThirdARow, Shown::RadioOf(kFirstA)},
                  {kFirstB, kFirstBRow, Shown::RadioOf(kFirstB)},
                  {kSecondB, kSecondBRow, Shown::RadioOf(kFirstB)},
                  {kList, kListRow, Shown::kListIndex},
                  {kEdit, kEditRow, Shown::kTextOrPreset},
                  {kFolder, kFolderRow, Shown::kPath},
                  {kCombo, kComboRow, Shown::kComboText},
                  {kNumber, kNumberRow, Shown::NumberIn(1, 9)}}) {}
  // The entries are added before the base OnInitDialog runs; kList's indexes 0..2 name its three
  // entries, and kCombo's stored "green" is the second of its two.
  bool OnInitDialog() override {
    for (const char* item : {"zero", "one", "two"}) List(kList).AddString(item);
    for (const char* item : {"red", "green"}) List(kCombo).AddString(item);
    return PropertyPage::OnInitDialog();
  }
  void DoDataExchange(DataExchange& dx) override { bindings.Exchange(dx); }
  void OnOK() override { bindings.Write(); }

  // Public so the second test can reach Number, Text and Write directly.
  SettingBindings bindings;
};

// Settings by name: a DWORD as "#" and its number, a text as it is.
using Values = std::map<std::string, std::string>;

class SettingBindingsTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Kept in an optional because the loop in the first test deletes and re-creates the key for
    // each case.
    key_.emplace(SettingsKey::Create(Hive::CurrentUser, g_ProductIdentity.settingsKey));
  }
  // A value starting with '#' is parsed as unsigned decimal and stored as a DWORD ("#9" stores 9);
  // anything else, the empty string included, is stored as text.
  void Put(const Values& values) {
    for (const auto& [name, value] : values) {
      if (value.rfind('#', 0) == 0) {
        key_->SetDword(name, static_cast<std::uint32_t>(std::stoul(value.substr(1))));
      } else {
        key_->SetString(name, value);
      }
    }
  }
  // Gives "absent" when the key holds no such value, otherwise reads it by its stored type and
  // formats it as Put takes it, so a case's `after` compares directly.
  std::string Got(const std::string& name) {
    const std::optional<SettingValue> v = key_->Get(name);
    if (!v) return "absent";
    if (v->type == ValueType::Dword) {
      std::uint32_t n = 0;
      ReadSettingDword(name, n);
      return "#" + std::to_string(n);
    }
    std::string text;
    ReadSettingString(name, text);
    return text;
  }
  std::optional<SettingsKey> key_;
};

TEST_F(SettingBindingsTest, EachKindShowsItsSettingAndOkWritesWhatDiffers) {
  // All but T_ThirdA differ from their defaults, so a default shown in their place could not pass
  // for the stored value.
  const Values stored = {{"T_Box", "#0"},    {"T_FirstA", "#0"},   {"T_SecondA", "#1"}, {"T_ThirdA", "#0"},
                         {"T_FirstB", "#0"}, {"T_SecondB", "#1"}, {"T_List", "#2"},    {"T_Edit", "typed"},
                         {"T_Folder", "C:\\music"},                {"T_Combo", "green"}, {"T_Number", "#9"}};
  struct Case {
    const char* what;
    Values before;     // stored when the page is made
    Values elsewhere;  // stored by another process while the page is open
    // The scripted person: checks what the page shows and may change controls before OK is
    // pressed.
    std::function<void(DialogDriver&)> person;
    Values after;
  };
  const Case cases[] = {
      {"absent settings show their defaults, which OK stores",
       {},
       {},
       [](DialogDriver& p) {
         EXPECT_EQ(p.Check(kBox), 1);
         // Weights 1, 2 and 4 make the sum name the radios set: 1 means the first alone, while two
         // set would give 3, 5 or 6.
         EXPECT_EQ(p.Check(kFirstA) + p.Check(kSecondA) * 2 + p.Check(kThirdA) * 4, 1);
         EXPECT_EQ(p.Check(kFirstB) + p.Check(kSecondB) * 2, 1);
         EXPECT_EQ(p.Selection(kList), 1);
         EXPECT_EQ(p.Text(kEdit), "preset");
         EXPECT_EQ(p.Text(kFolder), "");
         EXPECT_EQ(p.Text(kCombo), "");
         EXPECT_EQ(p.Text(kNumber), "5");
       },
       {{"T_Box", "#1"},    {"T_FirstA", "#1"}, {"T_SecondA", "#0"},  {"T_ThirdA", "#0"}, {"T_FirstB", "#1"},
        {"T_SecondB", "#0"}, {"T_List", "#1"},  {"T_Edit", "preset"}, {"T_Folder", ""},   {"T_Combo", ""},
        {"T_Number", "#5"}}},
      {"stored settings are shown and kept",
       stored,
       {},
       [](DialogDriver& p) {
         EXPECT_EQ(p.Check(kBox), 0);
         EXPECT_EQ(p.Check(kSecondA), 1);
         EXPECT_EQ(p.Check(kSecondB), 1);
         EXPECT_EQ(p.Selection(kList), 2);
         EXPECT_EQ(p.Text(kEdit), "typed");
         // The folder is stored in Windows form and shown converted with ToPosixPath.
         EXPECT_EQ(p.Text(kFolder), ToPosixPath("C:\\music"));
         EXPECT_EQ(p.Text(kCombo), "green");
         EXPECT_EQ(p.Text(kNumber), "9");
       },
       stored},
      {"a stored number outside its range shows the default, which OK stores",
       {{"T_Number", "#10"}},
       {},
       [](DialogDriver& p) { EXPECT_EQ(p.Text(kNumber), "5"); },
       {{"T_Number", "#5"}}},
      {"a stored empty text shows the default and stays empty when untouched",
       {{"T_Edit", ""}},
       {},
       [](DialogDriver& p) { EXPECT_EQ(p.Text(kEdit), "preset"); },
       {{"T_Edit", ""}}},
      {"every kind's change is written",
       stored,
       {},
       [](DialogDriver& p) {
         // Clicking kBox turns 0 into 1; kThirdA and kFirstB move each choice off its stored
         // radio, so both choices differ and are written whole.
         p.Click(kBox).Click(kThirdA).Click(kFirstB).Select(kList, 0);
         // "1" is the range's min; the folder typed in desktop form is expected stored through
         // FromPosixPath.
         p.Type(kEdit, "changed").Type(kFolder, "/home/u/songs").Type(kCombo, "blue").Type(kNumber, "1");
       },
       {{"T_Box", "#1"},    {"T_FirstA", "#0"},   {"T_SecondA", "#0"}, {"T_ThirdA", "#1"},
        {"T_FirstB", "#1"}, {"T_SecondB", "#0"}, {"T_List", "#0"},    {"T_Edit", "changed"},
        {"T_Folder", FromPosixPath("/home/u/songs")},                {"T_Combo", "blue"}, {"T_Number", "#1"}}},
      {"values another process changed while the page was open stay as it left them",
       stored,
       {{"T_Box", "#1"}, {"T_Edit", "theirs"}, {"T_FirstB", "#1"}, {"T_SecondB", "#0"}},
       [](DialogDriver& p) { p.Select(kList, 1); },
       {{"T_Box", "#1"}, {"T_Edit", "theirs"}, {"T_FirstB", "#1"}, {"T_SecondB", "#0"}, {"T_List", "#1"}}},
      // The person changes choice A from the second radio to the first while another
      // process moved it to the third: the first alone written would leave two set.
      {"a choice changed is written whole; the choice beside it is not",
       stored,
       {{"T_SecondA", "#0"}, {"T_ThirdA", "#1"}, {"T_FirstB", "#1"}, {"T_SecondB", "#0"}},
       [](DialogDriver& p) { p.Click(kFirstA); },
       {{"T_FirstA", "#1"}, {"T_SecondA", "#0"}, {"T_ThirdA", "#0"}, {"T_FirstB", "#1"}, {"T_SecondB", "#0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty key per case: a setting its `before` leaves out is absent when the page reads.
    SettingsKey::Delete(Hive::CurrentUser, g_ProductIdentity.settingsKey);
    key_.emplace(SettingsKey::Create(Hive::CurrentUser, g_ProductIdentity.settingsKey));
    // Stored before the page is made so the table reads these values.
    Put(c.before);
    BoundPage page;
    // Stored after the table has read, so its read values stay those of `before`.
    Put(c.elsewhere);
    ScriptedHost host;
    // Registered before the sheet is shown; d.Ok() presses OK, which reaches OnOK and so the
    // table's Write.
    host.ExpectDialog("Options", [&](DialogDriver& d) {
      DialogDriver p = d.Page();
      c.person(p);
      d.Ok();
    });
    PropertySheet sheet("Options");
    sheet.AddPage(&page);
    sheet.DoModal();
    // Only the settings named in `after` are checked; the streamed name tells which one failed.
    for (const auto& [name, value] : c.after) EXPECT_EQ(Got(name), value) << name;
  }
}

TEST_F(SettingBindingsTest, ThePagesCodeReachesARowsValueByItsControl) {
  // Stored before the page is made, so the table reads it.
  key_->SetString("T_Edit", "stored");
  BoundPage page;
  EXPECT_EQ(page.bindings.Text(kEdit), "stored");
  // T_List is absent, so the row holds its default 1.
  EXPECT_EQ(page.bindings.Number(kList), 1);
  // Number returns a reference into the row, so the assignment changes what Write compares: 0
  // differs from the default 1 read, so #0 is stored.
  page.bindings.Number(kBox) = 0;
  page.bindings.Write();
  EXPECT_EQ(Got("T_Box"), "#0");
  // A control the table does not bind, or binds to a setting of the other type.
  EXPECT_THROW(page.bindings.Number(999), std::out_of_range);
  // kEdit binds a string row, so Number refuses it; Text likewise refuses kBox's DWORD row.
  EXPECT_THROW(page.bindings.Number(kEdit), std::out_of_range);
  EXPECT_THROW(page.bindings.Text(kBox), std::out_of_range);
}

}  // namespace
}  // namespace platform
