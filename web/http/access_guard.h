// What the server's access decision keeps apart from the requests: the password file's
// entries, read strictly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// The password file ("httpauth.txt"): a line per user, "name:password". What follows a
// "#" is a comment (the option page writes comment lines); white space around an entry is
// dropped; a line without ":" is no entry.
struct PasswordFile {
  std::vector<std::string> entries;     // "name:password", in the file's order
  std::vector<std::string> complaints;  // a sentence per line that is not used as written
};
// The entries of the file's text. An entry with an empty name or an empty password is not
// used; an entry that a "#" cut short is used as cut, and said so (naming its user).
PasswordFile ParsePasswordFile(std::string_view text);

}  // namespace web
