/*
 * Runs the warning over a table of modes and compares its full text, or its absence, for each.
 */
#include "key_exposure.h"

#include <gtest/gtest.h>

namespace {

struct Mode {
  mode_t mode;
  const char* want;  // the whole warning; nullptr: none
};
// Only the last octal digit decides whether there is a warning, but the text shows the last four:
// 0100777 is printed as 0777, and 04604 keeps its leading 4.
constexpr Mode kModes[] = {
    {0644,
     "api-key.json can be read by every user of this machine (mode 0644): chmod o-rw api-key.json"},
    {0604,
     "api-key.json can be read by every user of this machine (mode 0604): chmod o-rw api-key.json"},
    {0602,
     "api-key.json can be written by every user of this machine (mode 0602): chmod o-rw "
     "api-key.json"},
    {0666,
     "api-key.json can be read and written by every user of this machine (mode 0666): chmod o-rw "
     "api-key.json"},
    {0100777,  // with the file type, as stat(2) gives it
     "api-key.json can be read and written by every user of this machine (mode 0777): chmod o-rw "
     "api-key.json"},
    {04604,
     "api-key.json can be read by every user of this machine (mode 4604): chmod o-rw api-key.json"},
    {0640, nullptr},
    {0600, nullptr},
    {0400, nullptr},
    {0661, nullptr},  // others may only execute it
    {0100660, nullptr},
};

TEST(KeyExposureWarning, WarnsWhenOthersMayReadOrWrite) {
  for (const Mode& c : kModes) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    const std::optional<std::string> warning = key_exposure_warning(c.mode);
    // The two cases are kept apart because comparing a string with a null pointer is undefined.
    if (c.want == nullptr) {
      EXPECT_EQ(warning, std::nullopt);
    } else {
      // An empty optional equals no text, so a missing warning fails here without being
      // dereferenced.
      EXPECT_EQ(warning, c.want);
    }
  }
}

}  // namespace
