// The lookup keeps its directories as its method data. For a subject's hash
// h it reads <dir>/<h>.0, <h>.1, ... up to the first name that does not
// exist, adds the certificates found to the store, and answers with the one
// of that subject, which the store then keeps for the next chain.
#include "http/hashed_lookup.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace http {
namespace {

using Directories = std::vector<std::string>;

Directories split(std::string_view list) {
  Directories directories;
  while (!list.empty()) {
    const size_t colon = std::min(list.find(':'), list.size());
    if (colon > 0) directories.emplace_back(list.substr(0, colon));
    list.remove_prefix(std::min(colon + 1, list.size()));
  }
  return directories;
}

enum class Entry { kRead, kPassedOver, kMissing };

// Non-blocking, so that opening a FIFO does not wait for a writer; what is
// not a regular file once open is not read at all.
Entry read_entry(X509_STORE* store, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // A socket cannot be opened at all.
  if (fd < 0) return errno == ENXIO ? Entry::kPassedOver : Entry::kMissing;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Entry::kPassedOver;
  }
  BIO* bio = BIO_new_fd(fd, BIO_CLOSE);
  if (!bio) {
    ::close(fd);
    return Entry::kPassedOver;
  }
  while (X509* certificate = PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
  BIO_free(bio);
  // The end of the file, or text that is no certificate, is no failure of
  // the lookup.
  ERR_clear_error();
  return Entry::kRead;
}

void read_hash(X509_STORE* store, const Directories& directories, unsigned long hash) {
  char name[32];
  for (const std::string& directory : directories) {
    for (unsigned number = 0;; ++number) {
      std::snprintf(name, sizeof name, "/%08lx.%u", hash, number);
      if (read_entry(store, directory + name) == Entry::kMissing) break;
    }
  }
}

// The found certificate is handed over without a reference of its own: the
// store holds one, and OpenSSL takes another for the caller.
bool answer_from_store(X509_STORE* store, const X509_NAME* name, X509_OBJECT* found) {
  X509_STORE_lock(store);
  const X509_OBJECT* held =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = held ? X509_OBJECT_get0_X509(held) : nullptr;
  const bool ok = certificate && X509_OBJECT_set1_X509(found, certificate) == 1;
  if (ok) X509_free(certificate);
  X509_STORE_unlock(store);
  return ok;
}

int by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
               X509_OBJECT* found) {
  if (type != X509_LU_X509) return 0;
  const auto* directories = static_cast<const Directories*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  if (!ok || !directories || !store) return 0;
  read_hash(store, *directories, hash);
  return answer_from_store(store, name, found) ? 1 : 0;
}

void free_directories(X509_LOOKUP* lookup) {
  delete static_cast<Directories*>(X509_LOOKUP_get_method_data(lookup));
}

// Made once and kept for the process: every store's lookup refers to it.
X509_LOOKUP_METHOD* method() {
  static X509_LOOKUP_METHOD* const made = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("hashed directories, opened without blocking");
    if (m && (X509_LOOKUP_meth_set_get_by_subject(m, by_subject) != 1 ||
              X509_LOOKUP_meth_set_free(m, free_directories) != 1)) {
      X509_LOOKUP_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return made;
}

}  // namespace

bool add_hashed_directories(X509_STORE* store, std::string_view directories) {
  X509_LOOKUP_METHOD* const m = method();
  X509_LOOKUP* lookup = m ? X509_STORE_add_lookup(store, m) : nullptr;
  if (!lookup) return false;
  auto owned = std::make_unique<Directories>(split(directories));
  if (X509_LOOKUP_set_method_data(lookup, owned.get()) != 1) return false;
  owned.release();
  return true;
}

}  // namespace http
