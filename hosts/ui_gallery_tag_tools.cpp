/*
 * Builds the gallery's tag-tool samples, each a name, a page title and a run function that takes
 * the host and a shown callback. Modal wraps a dialog factory into such a function. The three
 * tag-editor samples differ only in their template id. The album-lookup sample writes the lookup
 * URL setting and passes SampleReply, which builds a fixed reply page, to the dialog. The four
 * preparation samples each write seven files under TOVARIN_HOME/prepare and group four of them
 * before opening the transfer manager sheet.
 */
#include "hosts/ui_gallery_tag_tools.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/settings.h"
#include "device/memory_device.h"
#include "platform/paths/paths.h"
#include "tag_tools/artist_info_dlg.h"
#include "tag_tools/field_swap_dlg.h"
#include "tag_tools/tag_edit_dlg.h"
#include "transfer/transfer_manager_sheet.h"

using namespace device;

namespace gallery {
namespace {

using tools::TagEditDlg;

// A modal sample: the window is looked at once on screen, then cancelled.
template <class Make>
TagToolSample Modal(std::string name, std::string page, Make make) {
  // The run function ignores the host and the shown callback. Because `make` is copied into the
  // lambda, each run builds a fresh window.
  return {std::move(name), std::move(page), [make](platform::WxHost&, const std::function<void(platform::UiWindow&)>&) {
            // The window is owned by a unique_ptr, so it is destroyed when the run function
            // returns.
            auto window = make();
            window->DoModal();
          }};
}

std::unique_ptr<TagEditDlg> TagEditor(int layout) {
  // These are eleven per-field flags. If kFieldCount is smaller, this fails to compile; if it is
  // larger, the remaining entries are 0.
  static const int kFlags[TagEditDlg::kFieldCount] = {1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1};
  auto d = std::make_unique<TagEditDlg>(layout, kFlags);
  d->artist = "Ada Lind";
  d->album = "North Light";
  d->year = 2004;
  d->genre = "Folk";
  d->comment = "Recorded live";
  d->composer = "A. Lind";
  d->rating = 80;
  d->volumeAdjustment = 40;
  d->playCount = 12;
  return d;
}

// Files for the preparation sheet, named so that their tags come from their names.
std::vector<std::string> PreparationFiles() {
  // The files are rewritten on each run, each holding 2000 'x' bytes, so they have a size but no
  // audio.
  const std::string folder = std::string(std::getenv("TOVARIN_HOME")) + "/prepare";
  std::filesystem::create_directories(folder);
  std::vector<std::string> files;
  for (const char* name : {"Ada Lind - North Light - Harbour Lights.mp3", "Ada Lind - North Light - Long Road.mp3",
                           "Brass Fold - Metal Hours - Opening.mp3", "Cyra - Glass Rooms - Mirror.mp3", "untitled.mp3",
                           "liner notes.txt", "cover.jpg"}) {
    std::ofstream(folder + "/" + name) << std::string(2000, 'x');
    // The paths come back in platform form, in list order. Index 0 and 1 are the Ada Lind files, 2
    // is Brass Fold and 3 is Cyra, and the grouping below relies on this order.
    files.push_back(platform::FromPosixPath(folder + "/" + name));
  }
  return files;
}

// An album service's reply page for the lookup's picture.
tools::AlbumFetch SampleReply(const std::string&, const tools::AlbumFetchCancelled&) {
  tools::AlbumFetch reply;
  reply.reached = true;
  // The body opens with a page count of 3, followed by one Details block per album below.
  reply.body = "<TotalPages>3</TotalPages>\n";
  const char* albums[][3] = {{"North Light", "12 May, 2004", "Harbour Records"},
                             {"Long Road Home", "3 March, 2001", "Harbour Records"},
                             {"Live at the Mill", "1999", "Millstone"},
                             {"First Songs", "1997", "Millstone"}};
  for (const auto& a : albums) {
    reply.body += std::string("<Details url=\"http://albums.example/") + a[0] + "\">\n<ProductName>" + a[0] +
                  "</ProductName>\n<ReleaseDate>" + a[1] + "</ReleaseDate>\n<Manufacturer>" + a[2] +
                  "</Manufacturer>\n</Details>\n";
  }
  return reply;
}

}  // namespace

std::vector<TagToolSample> TagToolSamples() {
  std::vector<TagToolSample> samples;
  samples.push_back(Modal("tag_edit_basic", "", [] { return TagEditor(TagEditDlg::kBasicTemplateId); }));
  samples.push_back(Modal("tag_edit_extended", "", [] { return TagEditor(TagEditDlg::kExtendedTemplateId); }));
  samples.push_back(Modal("tag_edit_full", "", [] { return TagEditor(TagEditDlg::kFullTemplateId); }));
  samples.push_back(Modal("field_swap", "", [] {
    auto d = std::make_unique<tools::CFieldSwapDlg>("Swap Tag Fields", "Swap this field...", "with this field:");
    d->firstField = 0;
    d->secondField = 3;
    return d;
  }));
  samples.push_back({"album_lookup", "", [](platform::WxHost&, const std::function<void(platform::UiWindow&)>&) {
                       // The URL setting is written before the dialog is built.
                       WriteSetting(setting::URL_AlbumLookup, "http://albums.example");
                       MemoryDevice player;
                       // The player holds a single track, matching the artist given to the dialog.
                       player.AddTrack({.artist = "Ada Lind", .album = "North Light", .title = "Harbour Lights"});
                       tools::CArtistInfoDlg dlg("Ada Lind", player, nullptr, &SampleReply);
                       dlg.DoModal();
                     }});
  for (const char* page : {"Audio Tracks", "Data Files", "Playlists", "Options"}) {
    // The name is chosen by the page's first letter, so "Data Files" gives "prepare_data" and
    // "Options" gives "prepare_options".
    std::string name = std::string("prepare_") + (page[0] == 'A' ? "audio" : page[0] == 'D' ? "data" : page[0] == 'P' ? "playlists" : "options");
    // The lambda does not capture `page`, so all four runs are the same; only the sample's page
    // field tells them apart.
    samples.push_back({name, page, [](platform::WxHost&, const std::function<void(platform::UiWindow&)>&) {
                         const std::vector<std::string> files = PreparationFiles();
                         transfer::SourceGroups groups;
                         // The first two files share one group key. The remaining three files,
                         // untitled.mp3, the text file and the picture, stay ungrouped but are
                         // still in `files`.
                         groups.Add("Ada Lind\\North Light\\", files[0]);
                         groups.Add("Ada Lind\\North Light\\", files[1]);
                         groups.Add("Brass Fold\\", files[2]);
                         groups.Add("road trip", files[3]);
                         // The sheet gets pointers to `files` and `groups`, locals that outlive
                         // DoModal.
                         transfer::CTransferManagerSheet sheet(&files, &groups);
                         sheet.DoModal();
                       }});
  }
  return samples;
}

}  // namespace gallery
