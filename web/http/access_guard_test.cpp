// The password file's reading.
#include "web/http/access_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web {

namespace {

TEST(PasswordFile, EntriesAndWhatIsWrongWithThem) {
  const struct {
    std::string text;
    std::vector<std::string> entries;
    std::vector<std::string> complaints;
  } cases[] = {
      // What the option page writes: comment lines only.
      {"# One user entry per line in this format: username:password\r\n"
       "# Hash indicates rest of line is a comment.\r\n",
       {},
       {}},
      {"  alice:secret  \r\nbob:pa:ss\ncarol\n\n", {"alice:secret", "bob:pa:ss"}, {}},
      {"alice:pa#ss\n", {"alice:pa"}, {"line 1: the entry of user \"alice\" ends at its \"#\" (what follows is a comment)"}},
      {"x\nalice:secret # the first user\n", {"alice:secret"},
       {"line 2: the entry of user \"alice\" ends at its \"#\" (what follows is a comment)"}},
      {"alice:\n:secret\n  : \nbob:#x\n", {},
       {"line 1: user \"alice\" has no password and is not used", "line 2: an entry without a user name is not used",
        "line 3: an entry without a user name is not used",
        "line 4: the entry of user \"bob\" ends at its \"#\" (what follows is a comment)",
        "line 4: user \"bob\" has no password and is not used"}},
      // A name in the log is one line, and a short one.
      {"a\x1b[2Jb:\n", {}, {"line 1: user \"a[2Jb\" has no password and is not used"}},
      {std::string(100, 'n') + ":\n", {},
       {"line 1: user \"" + std::string(64, 'n') + "...\" has no password and is not used"}},
  };
  for (const auto& c : cases) {
    const PasswordFile file = ParsePasswordFile(c.text);
    EXPECT_EQ(file.entries, c.entries) << c.text;
    EXPECT_EQ(file.complaints, c.complaints) << c.text;
  }
}

}  // namespace

}  // namespace web
