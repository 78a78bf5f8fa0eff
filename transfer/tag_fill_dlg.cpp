/*
 * Builds the Edit Tag dialog from a layout template and copies the record's fields into its
 * members on construction. It exchanges those members with the controls and writes them back
 * through ApplyToTrack. ApplyToTrack flags which of artist, album and genre it filled with the
 * fill text, so that RemovePlaceholders can later empty exactly those.
 */
#include "transfer/tag_fill_dlg.h"

#include "common/settings.h"
#include "platform/text/text.h"
#include "ui/data_exchange.h"
#include "ui/host.h"

using namespace device;

namespace transfer {

using namespace platform::layout;

const platform::DialogTemplate& TagFillDlgTemplate() {
  using D = CTagFillDlg;
  // Built once, on the first call, and shared by every dialog instance.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      D::kTemplateId, "Edit Tag",
      Column({Text("This file is missing tag fields.  Fill all fields or skip the file.").Width(52),
              Text("", D::kFileNameId).Style(platform::kStyleTitle).Width(52),
              Row({Text("Artist:"), Edit(D::kArtistId).Width(40).Expand()}),
              Row({Text("Album:"), Edit(D::kAlbumId).Width(40).Expand()}),
              Row({Text("Title:"), Edit(D::kTitleId).Width(40).Expand()}),
              Row({Text("Track #:"), Edit(D::kTrackNumberId).Number().Width(6)}),
              Row({Text("Year:"), Edit(D::kYearId).Number().Width(6)}),
              Row({Text("Genre:"), Edit(D::kGenreId).Width(40).Expand()}),
              Row({Text("Comment:"), Edit(D::kCommentId).Width(40).Expand()}),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Skip")})}));
  return t;
}

CTagFillDlg::CTagFillDlg(const std::string& name, TrackRecord* record, platform::HWND parent)
    : Dialog(TagFillDlgTemplate(), parent), fileName(name), record_(record) {
  // With no record, the fields keep their defaults: empty texts and zeros.
  if (record_ == nullptr) return;
  trackNumber = record_->trackNumber;
  year = record_->year;
  artist = record_->artist.Str();
  album = record_->album.Str();
  title = record_->title.Str();
  genre = record_->genre.Str();
  comment = record_->comment.Str();
}

void CTagFillDlg::DoDataExchange(platform::DataExchange& dx) {
  dx.Text(kFileNameId, fileName);
  dx.Text(kAlbumId, album);
  dx.Text(kArtistId, artist);
  dx.Text(kCommentId, comment);
  dx.Text(kGenreId, genre);
  dx.Text(kTitleId, title);
  // The exchange checks the track number against 0..999 and the year against 0..9999.
  dx.Int(kTrackNumberId, trackNumber, 0, 999);
  dx.Int(kYearId, year, 0, 9999);
}

void CTagFillDlg::ApplyToTrack() {
  std::string fill;
  // No fill text at all when the key cannot be opened.
  if (ReadSettingString(setting::JB_Tx_ITagFillWith.name, fill) != 0 && fill.empty()) {
    fill = setting::JB_Tx_ITagFillWith.preset;
  }
  const auto complete = [&](std::string& field, bool& filled) {
    field = platform::Trim(field);
    // A field counts as filled only when fill text existed; a field left empty with empty fill
    // text is not flagged.
    filled = field.empty() && !fill.empty();
    if (field.empty()) field = fill;
  };
  complete(artist, filledArtist_);
  complete(album, filledAlbum_);
  complete(genre, filledGenre_);
  // Trimming and filling still happen without a record, so the members and flags remain usable.
  if (record_ == nullptr) return;
  record_->trackNumber = trackNumber;
  record_->year = year;
  record_->artist.Set(artist);
  record_->album.Set(album);
  record_->title.Set(title);
  record_->genre.Set(genre);
  record_->comment.Set(comment);
}

// Only flagged fields are cleared; before ApplyToTrack all flags are false and nothing changes.
void CTagFillDlg::RemovePlaceholders(TrackRecord& record) const {
  if (filledArtist_) record.artist.Set("");
  if (filledAlbum_) record.album.Set("");
  if (filledGenre_) record.genre.Set("");
}

}  // namespace transfer
