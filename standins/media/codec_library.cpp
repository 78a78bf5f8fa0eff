/*
 * Maps each media library to its default library name and routes lookups and test overrides
 * through SharedLibrary's redirection of that name.
 */
#include "standins/media/codec_library.h"

#include <utility>

namespace platform {

namespace {

const char* DefaultName(MediaLibrary library) {
  switch (library) {
    case MediaLibrary::kMp3Lame: return "libmp3lame.so.0";
    case MediaLibrary::kAvUtil: return "libavutil.so.57";
    case MediaLibrary::kSwResample: return "libswresample.so.4";
    case MediaLibrary::kAvCodec: return "libavcodec.so.59";
    case MediaLibrary::kAvFormat: return "libavformat.so.59";
  }
  // Reached only for a value outside the enum's listed members.
  return "";
}

}  // namespace

// Without a redirect this answers the default name itself.
std::string MediaLibraryPath(MediaLibrary library) { return SharedLibrary::Redirected(DefaultName(library)); }

void SetMediaLibraryPath(MediaLibrary library, std::string path) {
  SharedLibrary::Redirect(DefaultName(library), std::move(path));
}

}  // namespace platform
