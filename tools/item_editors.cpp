/*
 * Builds the two editors for the player's personal items and their layouts. EditContactDialog maps
 * 22 edit boxes onto contact fields through kBoxes. Its constructor copies the field texts into
 * `texts`, and DoDataExchange moves them to and from the boxes, writing each one back into the
 * record on save. NotKept then compares the texts with a record read back from the player.
 * EditNoteDialog exchanges one multi-line text and, on OK, checks it against maxBytes and asks
 * before cutting. Each template is built once as a function-local static.
 */
#include "tools/item_editors.h"

#include "device/device_client_error.h"
#include "platform/text/text.h"
#include "ui/data_exchange.h"
#include "ui/host.h"

using namespace device;

namespace tools {

using namespace platform::layout;

// The ids must match those placed in EditContactTemplate, and the order sets each entry's index in
// `texts`.
const EditContactDialog::Box EditContactDialog::kBoxes[22] = {
    {1217, kContactFirstName, "First Name"},
    {1218, kContactLastName, "Last Name"},
    {1198, kContactJobTitle, "Title"},
    {1197, kContactOrganization, "Organization"},
    {1199, kContactHomeStreet, "Home street"},
    {1200, kContactHomeCity, "Home city"},
    {1201, kContactHomeState, "Home state"},
    {1202, kContactHomePostalCode, "Home postal code"},
    {1207, kContactHomeCountry, "Home country"},
    {1215, kContactHomePhone, "Home telephone"},
    {1210, kContactHomeFax, "Home fax"},
    {1203, kContactWorkStreet, "Work street"},
    {1204, kContactWorkCity, "Work city"},
    {1205, kContactWorkState, "Work state"},
    {1206, kContactWorkPostalCode, "Work postal code"},
    {1208, kContactWorkCountry, "Work country"},
    {1211, kContactWorkPhone, "Work telephone"},
    {1212, kContactWorkFax, "Work fax"},
    {1219, kContactMobilePhone, "Mobile"},
    {1214, kContactEmail, "E-mail"},
    {1213, kContactWebAddress, "URL"},
    {1216, kContactNote, "Note"},
};

namespace {

// A labelled line of one box.
platform::LayoutNode Line(const char* label, int id, int width = 24) {
  return Row({Text(label), Edit(id).Width(width)});
}

// One address column: street, city and state, postal code and country, telephone, fax.
platform::LayoutNode Address(const char* title, const char* side, int street, int city, int state, int postal,
                             int country, int phone, int fax) {
  // `side` prefixes the accessible labels, so "Home" gives "Home street", "Home city" and so on.
  const std::string s = side;
  return Column({Text(title),
                 Edit(street).Width(30).Label(s + " street"),
                 Row({Edit(city).Width(20).Label(s + " city"), Edit(state).Width(6).Label(s + " state")}),
                 Row({Edit(postal).Width(8).Label(s + " postal code"), Edit(country).Width(18).Label(s + " country")}),
                 Row({Text("Telephone:"), Edit(phone).Width(22).Label(s + " telephone")}),
                 Row({Text("Fax:"), Edit(fax).Width(22).Label(s + " fax")})});
}

}  // namespace

const platform::DialogTemplate& EditContactTemplate() {
  // The template is built on the first call and shared by every dialog created afterwards.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      EditContactDialog::kTemplateId, "Edit Contact",
      Column({Group("Name && Organization", {Row({Column({Line("First Name:", 1217), Line("Last Name:", 1218)}),
                                                  Column({Line("Title:", 1198), Line("Organization:", 1197)})})}),
              Group("Home && Work", {Row({Address("Home Address:", "Home", 1199, 1200, 1201, 1202, 1207, 1215, 1210),
                                          Address("Work Address:", "Work", 1203, 1204, 1205, 1206, 1208, 1211, 1212)})}),
              Group("Other", {Row({Column({Line("Mobile:", 1219), Line("E-mail:", 1214)}),
                                   Column({Line("URL:", 1213), Line("Note:", 1216)})})}),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")})}));
  return t;
}

const platform::DialogTemplate& EditNoteTemplate() {
  static const platform::DialogTemplate t = platform::MakeTemplate(
      EditNoteDialog::kTemplateId, "Edit Note",
      Column({Edit(EditNoteDialog::kTextId).MultiLine().Style(platform::kStyleWantReturn).Width(60).Lines(16)
                  .Expand().Label("Note"),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")})}),
      platform::kFrameDialog | platform::kFrameThick);
  return t;
}

EditContactDialog::EditContactDialog(ContactRecord* record, platform::HWND parent)
    : Dialog(EditContactTemplate(), parent), record_(record) {
  // The record is read right away and written through later, so it must be non-null and outlive
  // the dialog.
  for (std::size_t i = 0; i < std::size(kBoxes); ++i) texts[i] = record_->field[kBoxes[i].field].Str();
}

void EditContactDialog::DoDataExchange(platform::DataExchange& dx) {
  for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
    dx.Text(kBoxes[i].id, texts[i]);
    // Each field is written back as its box is saved, in kBoxes order.
    if (dx.IsSaving()) record_->field[kBoxes[i].field].Set(texts[i]);
  }
}

std::string EditContactDialog::NotKept(const ContactRecord& stored) const {
  std::string lines;
  for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
    // Both sides are trimmed, so typing " Ann " against a stored "Ann" counts as kept. A typed
    // text that trims to nothing is listed as "(empty)".
    const std::string typed = platform::Trim(texts[i]);
    if (typed == platform::Trim(stored.field[kBoxes[i].field].GetText())) continue;
    lines += std::string(kBoxes[i].name) + ": " + (typed.empty() ? "(empty)" : typed) + "\n";
  }
  return lines;
}

EditNoteDialog::EditNoteDialog(platform::HWND parent) : Dialog(EditNoteTemplate(), parent) {}

void EditNoteDialog::DoDataExchange(platform::DataExchange& dx) { dx.Text(kTextId, text); }

namespace {

std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, "é" is the
    // bytes C3 A9 and counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

void EditNoteDialog::OnOK() {
  // A failed exchange leaves the dialog open.
  if (!UpdateData(true)) return;
  if (maxBytes != 0 && text.size() > maxBytes) {
    // Never cut without a word: the person sees how much fits and chooses.
    const std::size_t fit = platform::Utf8PrefixLength(text, maxBytes);
    // The message's "holds" count and the cut below both use the same prefix length, `fit`, so
    // what is stored matches what was promised.
    const std::string kept = std::to_string(Characters(std::string_view(text).substr(0, fit)));
    const int answer = ShowMessageBox("This note has " + std::to_string(Characters(text)) +
                                          " characters; the player holds " + kept + " of them.\n\nStore only the first " +
                                          kept + " characters?",
                                      platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
    if (answer != platform::IDYES) return;  // the whole text stays in the editor
    text.resize(fit);
  }
  EndDialog(platform::IDOK);
}

}  // namespace tools
