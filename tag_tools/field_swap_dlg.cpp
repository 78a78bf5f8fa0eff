/*
 * Builds the dialog that picks two tag fields: one shared template with two labels and two
 * drop-down lists, which are filled at init with the field names in code order. The caller's
 * caption and labels replace the template's texts.
 */
#include "tag_tools/field_swap_dlg.h"

#include "tag_tools/tag_fields.h"
#include "ui/data_exchange.h"
#include "ui/host.h"

namespace tools {

using namespace platform::layout;

const platform::DialogTemplate& FieldSwapTemplate() {
  using D = CFieldSwapDlg;
  // Built on the first call and shared by every dialog made afterwards.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      D::kTemplateId, "Swap Tag Fields",
      Column({Text("Swap this field...", D::kFirstLabelId).Width(30), Combo(D::kFirstFieldId).DropDownList().Width(20),
              Text("with this field:", D::kSecondLabelId).Width(30), Combo(D::kSecondFieldId).DropDownList().Width(20),
              Buttons({DefaultButton(platform::IDOK, "OK"), Button(platform::IDCANCEL, "Cancel")})}));
  return t;
}

CFieldSwapDlg::CFieldSwapDlg(std::string caption, std::string firstLabel, std::string secondLabel,
                             platform::HWND parent)
    : Dialog(FieldSwapTemplate(), parent),
      caption_(std::move(caption)),
      firstLabel_(std::move(firstLabel)),
      secondLabel_(std::move(secondLabel)) {}

bool CFieldSwapDlg::OnInitDialog() {
  for (int id : {kFirstFieldId, kSecondFieldId}) {
    platform::ListControl& combo = List(id);
    for (int code = 0; code < kTagFieldCount; ++code) combo.AddString(TagFieldName(code));
  }
  SetWindowText(caption_);
  SetDlgItemText(kFirstLabelId, firstLabel_);
  SetDlgItemText(kSecondLabelId, secondLabel_);
  return Dialog::OnInitDialog();
}

// The stored indexes are field codes only because OnInitDialog adds the names in code order;
// reordering that loop changes what the caller gets.
void CFieldSwapDlg::DoDataExchange(platform::DataExchange& dx) {
  dx.ListIndex(kFirstFieldId, firstField);
  dx.ListIndex(kSecondFieldId, secondField);
}

}  // namespace tools
