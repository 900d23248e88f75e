/*
 * Checks the two halves of the key file warning apart. The wording is tested on plain strings and
 * modes, with no file involved, since key_exposure_warning() works from its arguments alone. The
 * walk through the parent directories is tested on a real tree that the fixture builds under the
 * temporary directory, with exact permission bits, and removes afterwards.
 */
#include "key_exposure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "test_helpers.h"

namespace {

constexpr const char* kKey = "/etc/zonekeeper/api-key.json";

struct Mode {
  mode_t mode;
  const char* want;  // the whole warning; nullptr: none
};
// Only the read and write bits for others, 0006, decide: 0661 leaves 1 & 6 = 0 and draws nothing.
// The mode shown is cut to 07777, so 0100777 is printed as 0777 while the set-user-ID bit of 04604
// stays.
constexpr Mode kModes[] = {
    {0644,
     "/etc/zonekeeper/api-key.json can be read by every user of this machine (mode 0644): chmod "
     "o-rw /etc/zonekeeper/api-key.json"},
    {0604,
     "/etc/zonekeeper/api-key.json can be read by every user of this machine (mode 0604): chmod "
     "o-rw /etc/zonekeeper/api-key.json"},
    {0602,
     "/etc/zonekeeper/api-key.json can be written by every user of this machine (mode 0602): "
     "chmod o-rw /etc/zonekeeper/api-key.json"},
    {0666,
     "/etc/zonekeeper/api-key.json can be read and written by every user of this machine (mode "
     "0666): chmod o-rw /etc/zonekeeper/api-key.json"},
    {0100777,  // with the file type, as stat(2) gives it
     "/etc/zonekeeper/api-key.json can be read and written by every user of this machine (mode "
     "0777): chmod o-rw /etc/zonekeeper/api-key.json"},
    {04604,
     "/etc/zonekeeper/api-key.json can be read by every user of this machine (mode 4604): chmod "
     "o-rw /etc/zonekeeper/api-key.json"},
    {0640, nullptr},
    {0600, nullptr},
    {0400, nullptr},
    {0661, nullptr},  // others may only execute it
    {0100660, nullptr},
};

TEST(KeyExposureWarning, WarnsWhenOthersMayReadOrWriteAFileTheyReach) {
  for (const Mode& c : kModes) {
    SCOPED_TRACE(testing_helpers::octal(c.mode));
    const std::optional<std::string> warning = key_exposure_warning(kKey, c.mode, true);
    // A null want has to be kept from the comparison below, which would read it as a string.
    if (c.want == nullptr) {
      EXPECT_EQ(warning, std::nullopt);
    } else {
      EXPECT_EQ(warning, c.want);
    }
    EXPECT_EQ(key_exposure_warning(kKey, c.mode, false), std::nullopt);
  }
}

// The chmod is a command to paste: a path with other bytes is quoted for
// the shell, and one that would break the line is shown as JSON.
TEST(KeyExposureWarning, GivesTheChmodAsAShellCommand) {
  // A single quote cannot stand inside single quotes, so the one in it's closes them, adds \' and
  // opens them again. The line feed makes both places where the path is shown use the JSON form.
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/a b/api-key.json",
       "/srv/a b/api-key.json can be read by every user of this machine (mode 0644): chmod o-rw "
       "'/srv/a b/api-key.json'"},
      {"/srv/it's/api-key.json",
       "/srv/it's/api-key.json can be read by every user of this machine (mode 0644): chmod o-rw "
       "'/srv/it'\\''s/api-key.json'"},
      {"/srv/$HOME/api-key.json",
       "/srv/$HOME/api-key.json can be read by every user of this machine (mode 0644): chmod o-rw "
       "'/srv/$HOME/api-key.json'"},
      {"/srv/a\nb/api-key.json",
       R"("/srv/a\nb/api-key.json" can be read by every user of this machine (mode 0644): chmod )"
       R"(o-rw "/srv/a\nb/api-key.json")"},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(key_exposure_warning(path, 0644, true), want);
  }
}

// A tree under the test's temporary directory, removed with it.
class Tree : public testing::Test {
 protected:
  void SetUp() override {
    char* real = ::realpath(testing::TempDir().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    base_ = std::string(real) + "/key_exposure_test";
    std::free(real);
    // What an interrupted run left behind would make the mkdir() below fail.
    std::filesystem::remove_all(base_);
    ASSERT_EQ(::mkdir(base_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);  // whatever the umask
    if (!others_may_reach((base_ + "/x").c_str())) {
      GTEST_SKIP() << "a directory above " << base_ << " keeps others out";
    }
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Makes the directory `name` of the tree with `mode`; returns its path.
  std::string directory(const std::string& name, mode_t mode) {
    const std::string path = base_ + "/" + name;
    // mkdir() takes the umask's bits away: under 077, 0755 would become 0700 and change the
    // result, hence the chmod(). EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  std::string base_;
};

TEST_F(Tree, OthersReachAFileOnlyThroughDirectoriesTheyMaySearch) {
  const std::string open = directory("open", 0755);
  const std::string closed = directory("closed", 0750);
  // Made after closed, as mkdir() does not make parents.
  const std::string searchable = directory("closed/searchable", 0755);
  const std::string search_only = directory("search-only", 0711);
  for (const std::string& folder : {open, closed, searchable, search_only}) {
    // Only the directories' bits matter here; the files exist so that realpath() finds them.
    std::ofstream(folder + "/api-key.json") << "{}";
  }
  ASSERT_EQ(::symlink((closed + "/api-key.json").c_str(), (open + "/into-closed").c_str()), 0);
  ASSERT_EQ(::symlink((open + "/api-key.json").c_str(), (closed + "/into-open").c_str()), 0);
  // The walk starts at the directory of the real path: into-closed starts in closed (0750, no o+x)
  // and fails, into-open starts in open. For searchable, 0755 passes and its parent closed then
  // stops the walk.
  const std::pair<std::string, bool> cases[] = {
      {open + "/api-key.json", true},
      {search_only + "/api-key.json", true},
      {closed + "/api-key.json", false},
      {searchable + "/api-key.json", false},  // 0755 itself, but below 0750
      {open + "/into-closed", false},         // the real path counts
      {closed + "/into-open", true},
      {open + "/missing.json", true},  // no real path: the warning is not held back
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(others_may_reach(path.c_str()), want);
  }
}

}  // namespace
