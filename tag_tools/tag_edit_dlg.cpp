/*
 * Builds the three tag-editor layouts and runs an editor that moves track fields between a record
 * and the dialog, each field gated by an apply flag and its check box. The `apply` array, Values,
 * FieldsOf, kChecks and ApplyChecks' control table all follow the Field enum, so one index names a
 * field's flag, its value string, its box and its control. AgreementOf yields flags the
 * constructor can take as its starting flags. PresetFrom then copies the agreed fields of one
 * record and keeps a snapshot that ApplyTo compares against. Without PresetFrom that snapshot's
 * flags are all 0 and ApplyTo skips nothing.
 */
#include "tag_tools/tag_edit_dlg.h"

#include <cstdio>
#include <stdexcept>

#include "ui/data_exchange.h"
#include "ui/host.h"

using namespace device;

namespace tools {

using namespace platform::layout;

namespace {

// Used both as the typing limit of each text edit and in its exchange, so 300 typed characters
// come back as 255.
constexpr std::size_t kTextLimit = 255;

// A check box with the field it applies: one row of the form the host lines up.
platform::LayoutNode FieldRow(int check, const char* text, platform::LayoutNode field) {
  // The field takes the box's text as its label as well, so the host lines it up in the same row.
  return Row({Check(check, text), std::move(field.Label(text))});
}

platform::LayoutNode TextRow(int check, const char* text, int edit) {
  // Text fields stretch to fill the row.
  return FieldRow(check, text, Edit(edit).Width(40).Expand());
}

platform::LayoutNode NumberRow(int check, const char* text, int edit) {
  // Number fields are narrow, digits-only edits.
  return FieldRow(check, text, Edit(edit).Number().Width(6));
}

platform::DialogTemplate MakeLayout(int id) {
  using D = TagEditDlg;
  // Any id other than the basic one gets the extended rows, so 529 has them as well as 6003. Only
  // 529 gets the volume and play-count rows.
  const bool extended = id != D::kBasicTemplateId;
  const bool full = id == D::kFullTemplateId;
  std::vector<platform::LayoutNode> rows = {
      Text("Only checked fields will be updated in the selected tracks."),
      TextRow(D::kTitleCheck, "Title", D::kTitleId),
      TextRow(D::kArtistCheck, "Artist", D::kArtistId),
      TextRow(D::kAlbumCheck, "Album", D::kAlbumId),
      NumberRow(D::kTrackCheck, "Track #", D::kTrackId),
      NumberRow(D::kYearCheck, "Year", D::kYearId),
      TextRow(D::kGenreCheck, "Genre", D::kGenreId),
      TextRow(D::kCommentCheck, "Comment", D::kCommentId),
  };
  if (extended) {
    rows.push_back(TextRow(D::kComposerCheck, "Composer", D::kComposerId));
    rows.push_back(NumberRow(D::kBpmCheck, "BPM", D::kBpmId));
    rows.push_back(FieldRow(D::kRatingCheck, "Rating", Combo(D::kRatingId).DropDownList().Width(12)));
  }
  if (full) {
    rows.push_back(FieldRow(D::kVolumeCheck, "Volume Adj.", Slider(D::kVolumeId).Expand()));
    // The "0" here is replaced by ShowPlayCount once the window opens.
    rows.push_back(Row({Text("Play Count: 0  ", D::kPlayCountId).Width(20), Button(D::kResetCountId, "Reset Count")}));
  }
  rows.push_back(Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")}));
  return platform::MakeTemplate(id, "Edit Track Information", Column(std::move(rows)));
}

}  // namespace

const platform::DialogTemplate& TagEditTemplate(int templateId) {
  // All three layouts are built on the first call, whatever id it asks for, and kept from then on.
  static const platform::DialogTemplate basic = MakeLayout(TagEditDlg::kBasicTemplateId);
  static const platform::DialogTemplate full = MakeLayout(TagEditDlg::kFullTemplateId);
  static const platform::DialogTemplate extended = MakeLayout(TagEditDlg::kExtendedTemplateId);
  switch (templateId) {
    case TagEditDlg::kBasicTemplateId: return basic;
    case TagEditDlg::kFullTemplateId: return full;
    case TagEditDlg::kExtendedTemplateId: return extended;
    // An unknown id throws here, so a TagEditDlg cannot be built with it.
    default: throw std::invalid_argument("no tag editor layout " + std::to_string(templateId));
  }
}

int RatingIndex(int rating) {
  // The field is a byte: anything from 100 up is the top entry, never one past the list.
  if (rating >= 100) return 0;
  if (rating <= 0) return 5;
  // Each full 20 moves one entry up: 60 gives 5 - 3 = 2 ("3 stars"), 50 gives 5 - 2 = 3, and 19
  // gives 5 - 0 = 5.
  return 5 - rating / 20;
}

TagEditDlg::TagEditDlg(int templateId, const int applyFlags[kFieldCount], platform::HWND parent)
    : Dialog(TagEditTemplate(templateId), parent) {
  // Null flags start every box clear. Otherwise eleven values are read in Field order.
  for (int i = 0; i < kFieldCount; ++i) apply[static_cast<std::size_t>(i)] = applyFlags != nullptr ? applyFlags[i] : 0;
  for (std::size_t i = 0; i < kChecks.size(); ++i) {
    const int check = kChecks[i];
    // Box i belongs to field i because kChecks follows Field order. A click copies the box's state
    // into apply[i] and locks or frees the field at once, without waiting for OK.
    HandleCommand(check, [this, i, check] {
      apply[i] = Button(check).GetCheck();
      ApplyChecks();
    });
  }
  HandleCommand(kResetCountId, [this] {
    // The count is zeroed, and playCountReset records the press separately from the count itself.
    playCount = 0;
    playCountReset = true;
    ShowPlayCount();
  });
}

// Searches the template rather than the live window, so it gives its answer before the window
// exists too.
bool TagEditDlg::HasControl(int id) const { return GetTemplate().Find(id) != nullptr; }

namespace {

// Each field of a record in flag order, as the records are compared.
std::array<std::string, TagEditDlg::kFieldCount> FieldsOf(const TrackRecord& r) {
  // Numbers become decimal strings, so one string comparison serves texts and numbers alike.
  return {r.artist.Str(),          r.album.Str(),          std::to_string(r.trackNumber), r.title.Str(),
          std::to_string(r.year),  r.genre.Str(),          r.comment.Str(),               r.composer.Str(),
          std::to_string(r.tempo), std::to_string(r.extraNumber1), std::to_string(r.rating)};
}

}  // namespace

std::array<int, TagEditDlg::kFieldCount> TagEditDlg::AgreementOf(const std::vector<const TrackRecord*>& records) {
  std::array<int, kFieldCount> flags;
  // Every flag starts at 1, so an empty list leaves all of them set.
  flags.fill(1);
  if (records.empty()) return flags;
  const auto first = FieldsOf(*records.front());
  // Every record is compared with the first, itself included. Years of 2001 and 2003, for example,
  // clear flags[kYear], and a cleared flag is never set again.
  for (const TrackRecord* r : records) {
    const auto fields = FieldsOf(*r);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k] != first[k]) flags[k] = 0;
    }
  }
  return flags;
}

void TagEditDlg::PresetFrom(const TrackRecord& r) {
  // Reads `apply` as it stands, so the flags have to be in place, usually from the constructor,
  // before this runs.
  const auto agreed = [&](Field field) { return apply[static_cast<std::size_t>(field)] != 0; };
  if (agreed(kArtist)) artist = r.artist.Str();
  if (agreed(kAlbum)) album = r.album.Str();
  if (agreed(kTrackNumber)) trackNumber = r.trackNumber;
  if (agreed(kTitle)) title = r.title.Str();
  if (agreed(kYear)) year = r.year;
  if (agreed(kGenre)) genre = r.genre.Str();
  if (agreed(kComment)) comment = r.comment.Str();
  if (agreed(kComposer)) composer = r.composer.Str();
  if (agreed(kBpm)) bpm = r.tempo;
  if (agreed(kVolume)) volumeAdjustment = r.extraNumber1;
  if (agreed(kRating)) rating = r.rating;
  // The play count is copied whatever the flags say.
  playCount = r.playCount;
  presetApply_ = apply;
  // Fields that did not agree keep whatever the dialog already held, such as "" or "0", in the
  // snapshot.
  presetValues_ = Values();
}

std::array<std::string, TagEditDlg::kFieldCount> TagEditDlg::Values() const {
  return {artist,          album,  std::to_string(trackNumber), title,
          std::to_string(year), genre, comment, composer, std::to_string(bpm), std::to_string(volumeAdjustment),
          std::to_string(rating)};
}

void TagEditDlg::ApplyTo(TrackRecord& r, bool genreMayEmpty) const {
  const auto values = Values();
  // A field is written only if the comment is offered (for the comment), it was not agreed and
  // left unchanged, its box is checked, and the layout has that box. If every track had year 1999
  // and the year is still 1999, the year is skipped, and a track changed to 2000 in the meantime
  // keeps 2000.
  const auto on = [&](Field field) {
    const auto f = static_cast<std::size_t>(field);
    if (field == kComment && !offerComment) return false;
    if (presetApply_[f] != 0 && values[f] == presetValues_[f]) return false;  // agreed and untouched
    return apply[f] != 0 && HasControl(kChecks[f]);
  };
  // An empty artist, album or title is skipped even when its box is checked.
  if (on(kArtist) && !artist.empty()) r.artist.Set(artist);
  if (on(kAlbum) && !album.empty()) r.album.Set(album);
  if (on(kTitle) && !title.empty()) r.title.Set(title);
  if (on(kTrackNumber)) r.trackNumber = trackNumber;
  if (on(kYear)) r.year = year;
  if (on(kGenre) && (genreMayEmpty || !genre.empty())) r.genre.Set(genre);
  if (on(kComment)) r.comment.Set(comment);
  if (on(kComposer)) r.composer.Set(composer);
  if (on(kBpm)) r.tempo = static_cast<std::int16_t>(bpm);
  if (on(kVolume)) r.extraNumber1 = volumeAdjustment;
  if (on(kRating)) r.rating = static_cast<std::uint8_t>(rating);
}

bool TagEditDlg::OnInitDialog() {
  if (HasControl(kRatingId)) {
    platform::ListControl& combo = List(kRatingId);
    // The six entries go in kRatingTexts order, so a list index equals what RatingIndex returns.
    for (const char* text : kRatingTexts) combo.AddString(text);
  }
  if (HasControl(kVolumeId)) {
    platform::SliderControl& slider = Slider(kVolumeId);
    // A range of -255..255 with a tick every 255 puts ticks at -255, 0 and 255.
    slider.SetRange(-255, 255);
    slider.SetTicFreq(255);
  }
  for (int id : {kAlbumId, kArtistId, kCommentId, kGenreId, kTitleId, kComposerId}) {
    if (HasControl(id)) Edit(id).SetLimitText(kTextLimit);
  }
  if (!offerComment) apply[kComment] = 0;
  Dialog::OnInitDialog();
  // The comment controls are only hidden, not removed, so HasControl still finds them in the
  // template.
  if (!offerComment) {
    ShowDlgItem(kCommentCheck, false);
    ShowDlgItem(kCommentId, false);
  }
  ShowPlayCount();
  // The play-count text and the read-only states are set now that the window is up.
  ApplyChecks();
  return true;
}

void TagEditDlg::DoDataExchange(platform::DataExchange& dx) {
  for (std::size_t i = 0; i < kChecks.size(); ++i) {
    // Only layouts that have the box exchange it, and for the others `apply` keeps its value.
    if (HasControl(kChecks[i])) dx.Check(kChecks[i], apply[i]);
  }
  dx.Text(kAlbumId, album, kTextLimit);
  dx.Text(kArtistId, artist, kTextLimit);
  dx.Text(kCommentId, comment, kTextLimit);
  dx.Text(kGenreId, genre, kTextLimit);
  dx.Text(kTitleId, title, kTextLimit);
  // A number whose box is clear is not applied, so a value the editor would refuse (a
  // year the player holds as -1) never blocks an edit of the other fields. One the
  // tracks do not share (its box clear when the dialog opens) shows as nothing, not as
  // a 0 no track holds.
  const auto number = [&](Field field, int id, int& value, int max) {
    const bool applied = apply[static_cast<std::size_t>(field)] != 0;
    if (dx.IsSaving() && !applied) return;
    if (!dx.IsSaving() && !applied) {
      std::string nothing;
      dx.Text(id, nothing);
      return;
    }
    // Only checked numbers get here. On saving, a value outside 0..max is refused with a message
    // and the dialog stays open.
    dx.Int(id, value, 0, max);
  };
  number(kYear, kYearId, year, 9999);
  number(kTrackNumber, kTrackId, trackNumber, kMaxTrackNumber);
  // The BPM field exists only in the extended layouts.
  if (HasControl(kBpmId)) number(kBpm, kBpmId, bpm, 9999);
  if (HasControl(kComposerId)) dx.Text(kComposerId, composer, kTextLimit);
  if (HasControl(kVolumeId)) dx.SliderPos(kVolumeId, volumeAdjustment);
  if (HasControl(kRatingId)) {
    // The rating is shown by entry: 80 selects entry 1, and entry 2 saves back as 100 - 40 = 60.
    int index = RatingIndex(rating);
    dx.ListIndex(kRatingId, index);
    // Nothing chosen keeps the rating the dialog was given.
    if (dx.IsSaving() && index >= 0) rating = 100 - 20 * index;
  }
  // The boxes were just read, so the read-only and enabled states are brought into line with them.
  if (dx.IsSaving()) ApplyChecks();
}

void TagEditDlg::ApplyChecks() {
  // In Field order, so kValues[i] is the control that apply[i] governs.
  static constexpr std::array<int, kFieldCount> kValues = {kArtistId, kAlbumId,    kTrackId, kTitleId,  kYearId,  kGenreId,
                                                           kCommentId, kComposerId, kBpmId,   kVolumeId, kRatingId};
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    const int id = kValues[i];
    if (!HasControl(id)) continue;
    const bool on = apply[i] != 0;
    // A slider and a drop-down list have no read-only state, so they are disabled instead.
    if (id == kVolumeId || id == kRatingId) {
      EnableDlgItem(id, on);
    } else {
      Edit(id).SetReadOnly(!on);
    }
  }
}

void TagEditDlg::ShowPlayCount() {
  // Does nothing in layouts without the label, or while no window is open.
  if (!HasControl(kPlayCountId) || !IsOpen()) return;
  char text[48];
  // 48 bytes hold the fixed text with any int.
  std::snprintf(text, sizeof text, "Play Count: %d  ", playCount);
  SetDlgItemText(kPlayCountId, text);
}

}  // namespace tools
