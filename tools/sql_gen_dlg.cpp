/*
 * Runs the Content Reports page. The constructor loads the last query from settings and binds the
 * three buttons. OnGenerateReport reads the boxes into `query` and `format`, stores the query,
 * parses it and accepts only a SELECT; it then runs the query over the device's jukebox tables,
 * renders the rows in the chosen format, replaces the report file in the "reports" work folder and
 * opens it. OnMakeDefaultTracklist puts a canned query in the box, selects HTML and takes the same
 * path. OnMoreHelp opens an address from settings. Parse, engine and device errors are reported
 * and end the run before the report file is touched.
 */
#include "tools/sql_gen_dlg.h"

#include "common/folders.h"
#include "common/identity.h"
#include "common/settings.h"
#include "common/shell_utilities.h"
#include "device/kernel_device_client.h"
#include "platform/paths/paths.h"
#include "sql/jukebox_tables.h"
#include "sql/result.h"
#include "sql/select.h"
#include "sql/small_parser.h"
#include "sql/sql_exception.h"
#include "ui/data_exchange.h"
#include "ui/desktop.h"
#include "ui/host.h"

using namespace device;
using namespace sql;

namespace tools {

using namespace platform::layout;

namespace {

using P = CSQLGenDlg;

// Order matters: index kHtmlFormat (2) must be "HTML Table (html)", and ReportFileOf recognises
// each text by a word inside it.
const char* const kFormats[] = {"Comma-Separated (txt)", "Tab-Delimited (txt)", "HTML Table (html)",
                                "XML Document (xml)"};

}  // namespace

const platform::DialogTemplate& SqlGenTemplate() {
  // The help texts' lines are broken where they read best; the texts are the page's own.
  static const platform::DialogTemplate t = platform::MakeTemplate(
      P::kTemplateId, "Content Reports",
      Column({Text("Type an SQL Query here:"), Edit(P::kQueryId).Width(70).Label("SQL Query"),
              Row({Text("Report Output Format:"), Combo(P::kFormatId).DropDownList().Width(22),
                   Button(P::kGenerateId, "Generate Report"), Button(P::kDefaultTracklistId, "Make Default Tracklist")}),
              Row({Group("Tables", {Text("audio:\tAudio tracks on Jukebox.\ndata:\tData files on Jukebox.\n"
                                         "playlist:\tPlaylists on Jukebox.\nplitem:\tDistinct playlist items.")}),
                   Group("Fields", {Text("audio:\nid, artist, album, tracknum, title, genre,\nyear, comment, length, "
                                         "bitrate, size, codec, locked"),
                                    Text("data:\nid, name, size"), Text("playlist:\nid, name"),
                                    Text("plitem:\nid, plid, pos, aid")}),
                   Group("Operators", {Text("+, -, /, *, <>, =, !=,\n<, >, <=, >=, AND, OR,\nIS NULL, IS NOT NULL")})}),
              Text("String literals must be single-quoted.  String comparisons are case-insensitive."),
              Row({Button(P::kHelpId, "More SQL Help and Examples")})}),
      platform::kFrameChild);
  return t;
}

CSQLGenDlg::CSQLGenDlg(KernelDevice* device) : PropertyPage(SqlGenTemplate()), device_(device) {
  // Read here so the page opens showing the last query run, even one that failed.
  query = ReadSetting(setting::SQL_LastQuery);
  HandleCommand(kGenerateId, [this] { OnGenerateReport(); });
  HandleCommand(kDefaultTracklistId, [this] { OnMakeDefaultTracklist(); });
  HandleCommand(kHelpId, [this] { OnMoreHelp(); });
}

bool CSQLGenDlg::OnInitDialog() {
  // The items go in before the base initialisation, and the HTML entry is selected after it, so
  // the page starts on HTML.
  for (const char* f : kFormats) List(kFormatId).AddString(f);
  const bool focus = PropertyPage::OnInitDialog();
  List(kFormatId).SetCurSel(kHtmlFormat);
  return focus;
}

void CSQLGenDlg::DoDataExchange(platform::DataExchange& dx) {
  dx.ComboText(kFormatId, format);
  dx.Text(kQueryId, query);
}

std::string CSQLGenDlg::DefaultTracklistQuery(int variantCode) {
  if (variantCode == 4) {
    return "SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, composer, rating, "
           "playcount, comment, locked FROM audio ORDER BY artist, album, tracknum, title";
  }
  return "SELECT artist, album, tracknum, title, codec, length, size, bitrate, year, genre, comment, locked FROM "
         "audio ORDER BY artist, album, tracknum, title";
}

// The first row whose word appears anywhere in the text wins: "Tab-Delimited (txt)" holds "Delim"
// and gives ("sqlout.txt", 't'). Both text formats share sqlout.txt, so one overwrites the other.
std::pair<std::string, char> CSQLGenDlg::ReportFileOf(const std::string& formatText) {
  static const struct {
    const char* word;
    const char* file;
    char mode;
  } kTable[] = {{"Comma", "sqlout.txt", 'c'}, {"Delim", "sqlout.txt", 't'}, {"HTML", "sqlout.html", 'h'},
                {"XML", "sqlout.xml", 'x'}};
  for (const auto& row : kTable) {
    if (formatText.find(row.word) != std::string::npos) return {row.file, row.mode};
  }
  return {"sqlout.txt", 0};
}

void CSQLGenDlg::OnGenerateReport() {
  // When reading the boxes fails, nothing is stored or run.
  if (!UpdateData(true)) return;
  // The query is stored before the run, so a query that fails is still the one the page reopens
  // with.
  WriteSetting(setting::SQL_LastQuery, query);
  const auto [file, mode] = ReportFileOf(format);
  std::string path;
  GetWorkFolder(path, "reports");
  path += file;
  // The earlier report stays until a new one is whole: a failed query leaves it.
  try {
    CSmallParser parser;
    parser.Parse(query);
    // DELETE and other statements parse but stop here, with nothing run.
    if (parser.GetStatementType() != CSmallParser::kSelect) {
      ShowInformation("Only SELECT statements are supported in this version.");
      return;
    }
    CTableSourceJukebox tables(device_);
    CSelectStatement statement(query, parser.GetStatement(), &tables);
    CResultTable result;
    {
      // The wait cursor covers only building and executing, and is gone before any message is
      // shown.
      platform::WaitCursor wait;
      statement.Build();
      statement.Execute(result);
    }
    CStringReportSink report;
    result.Write(mode, report, statement.GetColumnNames(), query);
    // The whole report is already in memory here. If the file cannot be replaced, the person is
    // told and nothing is opened.
    if (!ReplaceFileBytes(path, report.Text())) {
      ShowInformation("Could not create the output file.");
      return;
    }
  } catch (const COmbrixSQLException& e) {
    ShowInformation("The SQL engine encountered a problem:\n\n" + e.GetDescription());
    return;
  } catch (const sql::parser::SyntaxError& e) {
    ShowInformation(std::string("Could not perform query.\n\n") + e.what());
    return;
  } catch (const std::exception& e) {
    KernelDeviceClient::ReportError("Could not perform query.", e);
    return;
  }
  // Reached only once the file has been written.
  ShellOpenFile(path);
}

void CSQLGenDlg::OnMakeDefaultTracklist() {
  query = DefaultTracklistQuery(g_ProductIdentity.variantCode);
  // The box is set as well, because OnGenerateReport's UpdateData reads the box back over `query`.
  SetDlgItemText(kQueryId, query);
  List(kFormatId).SetCurSel(kHtmlFormat);
  OnGenerateReport();
}

void CSQLGenDlg::OnMoreHelp() {
  // The report page's own address where there is one.
  std::string address = ReadSetting(setting::URL_Help);
  ReadSettingString(setting::URL_HelpSQL.name, address);
  if (!address.empty()) ShellOpenFile(address);
}

}  // namespace tools
