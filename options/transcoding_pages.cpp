/*
 * Builds the two Tonavel pages. OptTonavel lists the formats from kFirstFormat to kLastFormat that
 * have an installed decoder or encoder and shows one transfer rule per format. A right click on a
 * format opens a menu of its choices; picks and resets stay in chosenRules_ and rulesReset_ until
 * OnOK stores them, so Cancel discards them. OptTransfersTranscode binds the rate-mode radios and
 * the threshold to settings but maps its four sliders by hand: the constructor turns stored
 * bitrates and qualities into positions, DoDataExchange moves those positions to and from the
 * sliders, and OnOK turns them back through the same tables.
 */
#include "options/transcoding_pages.h"

#include <algorithm>
#include <cstdio>

#include "common/settings.h"
#include "device/codec.h"
#include "device/device_client_error.h"
#include "options/player_pages.h"
#include "platform/shell/desktop.h"
#include "platform/text/text.h"
#include "transfer/conversion_rules.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"
#include "ui/menu.h"

using namespace device;

namespace options {

using namespace platform::layout;
using platform::Shown;

namespace {

// Format numbers passed to the codec and rule functions; 0 is left out of the three lists but
// still gets an icon in OnInitDialog.
constexpr int kFirstFormat = 1;
constexpr int kLastFormat = 11;

// The upper-cased codec extension serves as the row text in all three lists.
std::string Extension(int format) { return platform::ToUpperAscii(GetCodecExtension(format)); }

// Clamps the position into the table first, so an out-of-range slider reads an end value: with the
// 14 MP3 bitrates, 20 gives entry 13 (320) and -1 gives entry 0 (32).
template <std::size_t N>
int TableAt(const std::array<int, N>& table, int position) {
  return table[static_cast<std::size_t>(std::clamp(position, 0, static_cast<int>(N) - 1))];
}

}  // namespace

std::string TonavelPluginsAddress() {
  // Empty when the help site is unset, so OpenHelpAddress reports it rather than opening a bare
  // page name.
  const std::string help = ReadSetting(setting::URL_Help);
  return help.empty() ? std::string() : help + "tonavel-plugins.html";
}

// ---- Tonavel ----

const platform::DialogTemplate& TonavelPageTemplate() {
  using P = OptTonavel;
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Tonavel",
      Column({Check(P::kEnable, "Enable Tonavel during Transfers"),
              Text("Tonavel detects the following installed plugins:"),
              Row({ListView(P::kDecoders)
                       .Label("Installed decoders")
                       .Lines(7)
                       .Width(30)
                       .Style(platform::kStyleNoSortHeader)
                       .Expand(),
                   ListView(P::kEncoders)
                       .Label("Installed encoders")
                       .Lines(7)
                       .Width(30)
                       .Style(platform::kStyleNoSortHeader)
                       .Expand()}),
              Text("Right-click on a file format to change its Tonavel transfer rule:"),
              ListView(P::kRules)
                  .Label("Tonavel transfer rules")
                  .Tooltip("The rules apply, and a right click changes one, while \"Enable Tonavel during "
                           "Transfers\" is ticked.")
                  .Lines(7)
                  .Style(platform::kStyleNoSortHeader | platform::kStyleShowSelAlways | platform::kStyleSingleSelection)
                  .Expand(),
              Text("File formats not listed above will be transferred as data files."),
              Row({Button(P::kMorePlugins, "Help and More Plugins..."),
                   Button(P::kResetRules, "Reset All Rules to Defaults")})}),
      platform::kFrameChild);
  return t;
}

// Only the enable box is bound; the rules are read and stored through the transfer rule functions.
OptTonavel::OptTonavel()
    : PropertyPage(TonavelPageTemplate()), bindings_({{kEnable, setting::Xc2_On, Shown::kCheck}}) {
  HandleCommand(kEnable, [this] { EnableRules(); });
  HandleCommand(kResetRules, [this] { OnResetRules(); });
  HandleCommand(kMorePlugins, [] { OpenHelpAddress(TonavelPluginsAddress()); });
  HandleNotify(kRules, platform::NotifyCode::RightClick, [this](platform::Notification& n) { OnRuleRightClick(n); });
}

void OptTonavel::DoDataExchange(platform::DataExchange& dx) { bindings_.Exchange(dx); }

bool OptTonavel::OnInitDialog() {
  // Image i is the desktop's icon of files of format i (0: a file without extension).
  formatIcons_.Remove(-1);
  for (int format = 0; format <= kLastFormat; ++format) {
    // The desktop picks the icon by extension, so any file name with that extension serves.
    const platform::FileTypeIcon icon = platform::FileTypeIconOf("fname." + GetCodecExtension(format));
    formatIcons_.Add(icon.name, icon.fallback);
  }
  // Both codec lists are built the same way; only the list id, the column title and the lookup
  // differ.
  struct Codecs {
    int id;
    const char* title;
    bool (*available)(int, std::string&);
  };
  for (const Codecs& c : {Codecs{kDecoders, "Installed Decoder", &transfer::IsDecoderAvailable},
                          Codecs{kEncoders, "Installed Encoder", &transfer::IsEncoderAvailable}}) {
    platform::ListViewControl& list = ListView(c.id);
    list.SetExtendedStyle(platform::LVS_EX_FULLROWSELECT, platform::LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, {.title = "Format", .width = platform::ScaleDesignWidth(50)});
    list.InsertColumn(1, {.title = c.title, .width = platform::ScaleDesignWidth(200)});
    // Column 1 is widened to fill the list once both columns exist.
    list.SetColumnWidth(1, platform::LVSCW_AUTOSIZE_USEHEADER);  // sized to fill
    for (int format = kFirstFormat; format <= kLastFormat; ++format) {
      std::string library;
      // A format with no installed codec gets no row; the lookup fills library with the name shown
      // in column 1.
      if (!c.available(format, library)) continue;
      const int row = list.InsertItem(list.GetItemCount(), Extension(format));
      list.SetItemText(row, 1, library);
    }
  }
  platform::ListViewControl& rules = ListView(kRules);
  rules.SetExtendedStyle(platform::LVS_EX_FULLROWSELECT, platform::LVS_EX_FULLROWSELECT);
  rules.SetImageList(&formatIcons_, true);
  rules.InsertColumn(0, {.title = "Format", .width = platform::ScaleDesignWidth(75)});
  rules.InsertColumn(1, {.title = "Tonavel Transfer Rule", .width = platform::ScaleDesignWidth(200)});
  rules.SetColumnWidth(1, platform::LVSCW_AUTOSIZE_USEHEADER);
  // Rules are filled before the base initialisation; EnableRules runs after it because it reads
  // the check box that the data exchange sets.
  FillRules();
  PropertyPage::OnInitDialog();
  EnableRules();
  return true;
}

void OptTonavel::ChoicesOf(int format, std::vector<std::uint32_t>& choices, int& selected) const {
  transfer::ListConversionChoices(format, choices, selected);
  if (rulesReset_) selected = 0;  // as with no rule stored
  const auto chosen = chosenRules_.find(format);
  if (chosen == chosenRules_.end()) return;
  // A chosen rule that is not among the choices leaves the index unchanged; otherwise its position
  // among the choices becomes the index.
  const auto it = std::find(choices.begin(), choices.end(), chosen->second);
  if (it != choices.end()) selected = static_cast<int>(it - choices.begin());
}

void OptTonavel::FillRules() {
  platform::ListViewControl& rules = ListView(kRules);
  // Rebuilt from scratch each time, so changing one rule redraws every row.
  rules.DeleteAllItems();
  for (int format = kFirstFormat; format <= kLastFormat; ++format) {
    std::vector<std::uint32_t> choices;
    int selected = 0;
    ChoicesOf(format, choices, selected);
    // A format with no choices gets no row, so row numbers are not format numbers.
    if (choices.empty()) continue;
    // The format serves both as the image index, matching the icon added for it in OnInitDialog,
    // and as the item data that RuleFormats and the menu read.
    const int row =
        rules.InsertItem(rules.GetItemCount(), Extension(format), format, static_cast<std::uint64_t>(format));
    std::string text;
    transfer::DescribeConversionRule(
        text, choices[static_cast<std::size_t>(std::clamp(selected, 0, static_cast<int>(choices.size()) - 1))]);
    rules.SetItemText(row, 1, text);
  }
}

std::vector<int> OptTonavel::RuleFormats() {
  std::vector<int> formats;
  // A page that is not open has no list to read, so it reports no formats.
  if (!IsOpen()) return formats;
  platform::ListViewControl& rules = ListView(kRules);
  for (int row = 0; row < rules.GetItemCount(); ++row) formats.push_back(static_cast<int>(rules.GetItemData(row)));
  return formats;
}

void OptTonavel::EnableRules() {
  const bool on = IsDlgButtonChecked(kEnable) != 0;
  EnableDlgItem(kRules, on);
  EnableDlgItem(kResetRules, on);
}

void OptTonavel::OnRuleRightClick(const platform::Notification&) {
  platform::ListViewControl& rules = ListView(kRules);
  // Zero selected rows, or more than one, get a message and no menu.
  if (rules.GetSelectedCount() != 1) {
    ShowMessageBox("Please select one rule to change.", platform::MB_ICONINFORMATION);
    return;
  }
  const int row = rules.GetNextItem(-1, platform::LVNI_SELECTED);
  // The format comes from the item data, not the row number, because formats without choices have
  // no row.
  menuFormat_ = static_cast<int>(rules.GetItemData(row));
  menuChoices_.clear();
  // This sets menuCurrent_ to the index the page shows, and that item gets the check mark.
  ChoicesOf(menuFormat_, menuChoices_, menuCurrent_);
  platform::Menu menu;
  for (std::size_t k = 0; k < menuChoices_.size(); ++k) {
    // Separators keep their index k, so command ids stay kFirstRuleCommand plus the index into
    // menuChoices_: with the choices [a, separator, b], the items are 6000 and 6002.
    if (menuChoices_[k] == transfer::kRuleSeparator) {
      menu.AppendSeparator();
      continue;
    }
    std::string text;
    transfer::DescribeConversionRule(text, menuChoices_[k]);
    const platform::UINT check = static_cast<int>(k) == menuCurrent_ ? platform::MF_CHECKED : 0;
    menu.Append(platform::MF_STRING | check, static_cast<platform::UINT>(kFirstRuleCommand + static_cast<int>(k)),
                text);
  }
  const platform::Point at = platform::GetCursorPos();
  // TPM_RETURNCMD makes the call return the picked id instead of sending a command; 0 means the
  // menu was dismissed.
  const platform::UINT chosen = platform::TrackPopupMenu(menu, platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON,
                                                         at.x, at.y, TopLevel().GetSafeHwnd());
  const int k = static_cast<int>(chosen) - kFirstRuleCommand;
  if (chosen == 0 || k < 0 || k >= static_cast<int>(menuChoices_.size())) return;
  // Only the page's map changes; the stored rule is written in OnOK.
  chosenRules_[menuFormat_] = menuChoices_[static_cast<std::size_t>(k)];
  FillRules();
}

void OptTonavel::OnResetRules() {
  chosenRules_.clear();
  // The stored rules stay until OK; meanwhile ChoicesOf shows the first choice for every format
  // not picked since the reset.
  rulesReset_ = true;
  FillRules();
}

void OptTonavel::OnOK() {
  bindings_.Write();
  // All stored rules are deleted before the picks are written, so picks made after a reset survive
  // it.
  if (rulesReset_) transfer::DeleteConversionRules();
  for (const auto& [format, rule] : chosenRules_) transfer::WriteConversionRule(format, rule);
  // Cleared so that a later OK neither repeats the deletion nor rewrites the same rules.
  rulesReset_ = false;
  chosenRules_.clear();
}

// ---- Encoding Options ----

const platform::DialogTemplate& TranscodePageTemplate() {
  using P = OptTransfersTranscode;
  // Each slider shares a row with a text control of id label, which UpdateLabels fills.
  auto slider = [](int id, int label, const char* name) {
    return Row({Slider(id).Label(name).Style(platform::kStyleAutoTicks).Width(26).Expand(), Text("", label).Width(9)});
  };
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Tonavel::Encoding Options",
      Column({Text("When converting from another format to MP3 or WMA, or reducing the bitrate of MP3 or WMA files, "
                   "Tonavel will encode using the following settings:")
                  .Width(72),
              Group("Converting to or Reducing MP3", {Row({Radio(P::kMp3Constant, "Constant Bitrate").GroupStart(),
                                                           Radio(P::kMp3Variable, "Variable Bitrate")}),
                                                      slider(P::kMp3Bitrate, P::kMp3BitrateLabel, "MP3 bitrate"),
                                                      slider(P::kMp3Quality, P::kMp3QualityLabel, "MP3 quality")}),
              Group("Converting to or Reducing WMA", {Row({Radio(P::kWmaConstant, "Constant Bitrate").GroupStart(),
                                                           Radio(P::kWmaVariable, "Variable Bitrate")}),
                                                      slider(P::kWmaBitrate, P::kWmaBitrateLabel, "WMA bitrate"),
                                                      slider(P::kWmaQuality, P::kWmaQualityLabel, "WMA quality")}),
              Row({Text("Only apply 'Reduce Bitrate' rule when original bitrate exceeds:"),
                   Edit(P::kThreshold).Label("Reduce Bitrate threshold").Number().Width(5), Text("kbps")})}),
      platform::kFrameChild);
  return t;
}

OptTransfersTranscode::OptTransfersTranscode()
    : PropertyPage(TranscodePageTemplate()),
      bindings_({{kMp3Constant, setting::Xc_MP3_RateMode_CBR, Shown::RadioOf(kMp3Constant)},
                 {kMp3Variable, setting::Xc_MP3_RateMode_VBR, Shown::RadioOf(kMp3Constant)},
                 {kWmaConstant, setting::Xc_WMA_RateMode_CBR, Shown::RadioOf(kWmaConstant)},
                 {kWmaVariable, setting::Xc_WMA_RateMode_VBR, Shown::RadioOf(kWmaConstant)},
                 {kThreshold, setting::Xc2_RThr,
                  Shown::NumberIn(transfer::kMinReduceThreshold, transfer::kMaxReduceThreshold)}}) {
  StoredSettings& stored = bindings_.Stored();
  // A stored bitrate that is not in the table keeps the position the member initialiser took from
  // the preset.
  mp3BitratePos = PositionOf(kMp3Bitrates, stored.Read(setting::Xc_MP3_CBRBitrate), mp3BitratePos);
  // Quality 0 is the best (the slider's right end); a stored value outside 0..9 is held
  // to the slider.
  mp3QualityPos = 9 - std::clamp(static_cast<int>(stored.Read(setting::Xc_MP3_VBRQuality)), 0, 9);
  wmaBitratePos = PositionOf(kWmaBitrates, stored.Read(setting::Xc_WMA_CBRBitrate), wmaBitratePos);
  wmaQualityPos = PositionOf(kWmaQualities, stored.Read(setting::Xc_WMA_VBRQuality), wmaQualityPos);
  // Each radio click copies all four states, so one handler serves both groups.
  for (int id : {kMp3Constant, kMp3Variable, kWmaConstant, kWmaVariable}) {
    HandleCommand(id, [this] { OnRateModeClicked(); });
  }
  // Labels follow the thumb while it is dragged (Scroll) and are updated once more on release.
  for (int id : {kMp3Bitrate, kMp3Quality, kWmaBitrate, kWmaQuality}) {
    HandleNotify(id, platform::NotifyCode::Scroll, [this](platform::Notification&) { UpdateLabels(); });
    HandleNotify(id, platform::NotifyCode::ReleasedCapture, [this](platform::Notification&) { UpdateLabels(); });
  }
}

void OptTransfersTranscode::DoDataExchange(platform::DataExchange& dx) {
  // The bound settings are exchanged first; the sliders use plain members because their positions
  // are not the stored values.
  bindings_.Exchange(dx);
  dx.SliderPos(kMp3Bitrate, mp3BitratePos);
  dx.SliderPos(kMp3Quality, mp3QualityPos);
  dx.SliderPos(kWmaBitrate, wmaBitratePos);
  dx.SliderPos(kWmaQuality, wmaQualityPos);
}

bool OptTransfersTranscode::OnInitDialog() {
  struct Range {
    int id;
    int max;
  };
  // Each max is the last index of its table: 14 MP3 bitrates give 13, 10 WMA bitrates give 9 and 6
  // WMA qualities give 5, while MP3 quality spans 0..9.
  for (const Range& r : {Range{kMp3Bitrate, 13}, Range{kMp3Quality, 9}, Range{kWmaBitrate, 9}, Range{kWmaQuality, 5}}) {
    platform::SliderControl& s = Slider(r.id);
    s.SetRange(0, r.max);
    s.SetTicFreq(1);
    s.SetPageSize(1);
  }
  // The base initialisation runs after the ranges are set, so the member positions land on the
  // right scale; the labels and visibility then read the placed sliders and the checked radios.
  PropertyPage::OnInitDialog();
  UpdateLabels();
  ShowSliders();
  return true;
}

void OptTransfersTranscode::UpdateLabels() {
  SetDlgItemText(kMp3BitrateLabel, platform::Printf("%d Kbps ", TableAt(kMp3Bitrates, Slider(kMp3Bitrate).GetPos())));
  SetDlgItemText(kWmaBitrateLabel, platform::Printf("%d Kbps ", TableAt(kWmaBitrates, Slider(kWmaBitrate).GetPos())));
  // MP3 quality has no table: position p reads as p*10+10 percent, so 0 gives 10 % and 9 gives 100
  // %.
  SetDlgItemText(kMp3QualityLabel, platform::Printf("%d %% ", Slider(kMp3Quality).GetPos() * 10 + 10));
  SetDlgItemText(kWmaQualityLabel, platform::Printf("%d %% ", TableAt(kWmaQualities, Slider(kWmaQuality).GetPos())));
}

void OptTransfersTranscode::ShowSliders() {
  // Each slider and its label show only while their radio is checked; when neither radio of a
  // group is checked, both of that group's sliders are hidden.
  const bool mp3Constant = IsDlgButtonChecked(kMp3Constant) != 0;
  const bool mp3Variable = IsDlgButtonChecked(kMp3Variable) != 0;
  const bool wmaConstant = IsDlgButtonChecked(kWmaConstant) != 0;
  const bool wmaVariable = IsDlgButtonChecked(kWmaVariable) != 0;
  for (int id : {kMp3Bitrate, kMp3BitrateLabel}) ShowDlgItem(id, mp3Constant);
  for (int id : {kMp3Quality, kMp3QualityLabel}) ShowDlgItem(id, mp3Variable);
  for (int id : {kWmaBitrate, kWmaBitrateLabel}) ShowDlgItem(id, wmaConstant);
  for (int id : {kWmaQuality, kWmaQualityLabel}) ShowDlgItem(id, wmaVariable);
}

void OptTransfersTranscode::OnRateModeClicked() {
  // The radios' states are read as they are; the threshold is checked on leaving.
  for (int id : {kMp3Constant, kMp3Variable, kWmaConstant, kWmaVariable}) bindings_.Number(id) = IsDlgButtonChecked(id);
  ShowSliders();
}

void OptTransfersTranscode::OnOK() {
  bindings_.Write();
  StoredSettings& stored = bindings_.Stored();
  // Positions go back through the tables: MP3 bitrate position 8 stores 128, and WMA quality
  // position 2 stores 50.
  stored.Write(setting::Xc_MP3_CBRBitrate, TableAt(kMp3Bitrates, mp3BitratePos));
  // Reverses the constructor's mapping: position 7 stores quality 2.
  stored.Write(setting::Xc_MP3_VBRQuality, 9 - std::clamp(mp3QualityPos, 0, 9));
  stored.Write(setting::Xc_WMA_CBRBitrate, TableAt(kWmaBitrates, wmaBitratePos));
  stored.Write(setting::Xc_WMA_VBRQuality, TableAt(kWmaQualities, wmaQualityPos));
}

}  // namespace options
