#include "formats/audio_record.h"

#include "platform/text/text.h"

namespace formats {

void TagText::Set(std::string_view s) {
  s = s.substr(0, platform::Utf8PrefixLength(s, kTagTextBytes));
  // A new string first: `s` may be this very text.
  text_ = std::string(s.substr(0, s.find('\0')));
}

}  // namespace formats
