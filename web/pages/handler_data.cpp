/*
 * Serves one data file of the connected device. The item id is the leading digits of the URL's
 * folder part, and the device supplies the file's size. A GET has the device copy the file into a
 * per-request work file, waits until that copy holds every byte, then sends it. HEAD answers with
 * headers only and TRACE echoes the request. An empty file is still copied once, so an item the
 * device cannot copy gives 404.
 */
#include "web/pages/handler_data.h"

#include <unistd.h>

#include "common/folders.h"
#include "device/kernel_device.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "web/http/http_exception.h"
#include "web/http/http_request.h"
#include "web/http/http_tables.h"
#include "web/http/response.h"

namespace web {

using namespace device;

HandlerData::HandlerData(HttpServer* server, KernelDevice* device) : Handler(server, "data"), device_(device) {}

void HandlerData::Handle(const HttpRequest& request, Connection& connection) {
  // For a rest of "12/Song.MP3?x", the folder is "12/", the name "Song" and the extension ".MP3";
  // the id is then built from 12.
  const ItemUrl url = SplitItemUrl(std::string_view(request.url()).substr(GetPrefix().size()));
  const KernelId id = KernelId::FromItemId(ParseLeadingDigits(url.folder));
  const std::string extension = platform::ToLowerAscii(url.extension);
  const int method = request.method();
  if (method != kHttpGet && method != kHttpHead && method != kHttpTrace) throw HttpException(500);
  RequireConnectedItem(device_);
  KernelDevice& device = *device_;

  // Looked up before the TRACE answer, so a missing item or a data folder is 404 for every allowed
  // method.
  const std::int64_t size = DataFileSizeOrNotFound(device, id);
  const int contentCode = ContentCodeForExtension(extension);
  const std::string attachment = url.name + url.extension;
  if (method == kHttpTrace) {
    WriteTraceEcho(request, connection);
    return;
  }
  if (size == 0) RequireEmptyDataFileCopies(device, id, extension, waits_);
  if (method == kHttpHead || size == 0) {
    WriteResponseHeaders(connection, 200, size, contentCode, attachment);
    return;
  }

  // The whole copy is made before the answer begins, so that a failed copy (a full disk
  // among the causes) is an error page, never a short file under 200.
  RequestTempFile file(id, extension);
  if (std::string why; !HasRoomForCopy(file.path(), size, &why)) throw HttpException(500, {}, why);
  const int status = RunDownload([&] { return device.DownloadDataFile(id, file.path()); }, waits_.retryMs);
  if (status != 0) throw FileException(FileException::Cause::Generic, "the device did not copy the file");
  file.fd = OpenWhenPresent(file.path(), waits_.openMs);
  if (file.fd < 0) throw FileException(FileException::Cause::Generic, "the device's copy did not appear");
  if (WaitForWholeCopy(file.fd, size, device, waits_) != CopyState::Complete) throw CopyStoppedShort();
  WriteResponseHeaders(connection, 200, size, contentCode, attachment);
  SendGrowingFile(file.fd, connection, 0, size, device, waits_);
}

}  // namespace web
