/*
 * Fills the function tables declared in ogg_library.h from loaded libraries, one X-macro expansion
 * per listed name.
 */
#include "formats/ogg/ogg_library.h"

namespace formats {

bool ResolveOggFunctions(const platform::SharedLibrary& library, OggFunctions& api) {
  // Expanded for every name, the macro works through `ok`, which is then returned.
  bool ok = true;
  TOVARIN_OGG_FUNCTIONS(TOVARIN_LIBRARY_RESOLVE)
  return ok;
}

bool ResolveVorbisFunctions(const platform::SharedLibrary& library, VorbisFunctions& api) {
  bool ok = true;
  TOVARIN_VORBIS_FUNCTIONS(TOVARIN_LIBRARY_RESOLVE)
  return ok;
}

}  // namespace formats
