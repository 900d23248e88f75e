#include "journal.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

namespace {

// Reads the decimal number that begins `text` into *number and drops it from
// `text`; false when `text` begins with no digit (a sign or a blank included)
// or the number is too large.
bool take_number(std::string_view& text, uint64_t* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

}  // namespace

bool names_stream(std::string_view journal_stream, uint64_t device, uint64_t inode) {
  uint64_t named_device = 0;
  uint64_t named_inode = 0;
  if (!take_number(journal_stream, &named_device)) return false;
  if (journal_stream.empty() || journal_stream.front() != ':') return false;
  journal_stream.remove_prefix(1);
  if (!take_number(journal_stream, &named_inode) || !journal_stream.empty()) return false;
  return named_device == device && named_inode == inode;
}

bool is_journal_stream(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  struct stat status;
  if (named == nullptr || ::fstat(fd, &status) != 0) return false;
  return names_stream(named, static_cast<uint64_t>(status.st_dev),
                      static_cast<uint64_t>(status.st_ino));
}
