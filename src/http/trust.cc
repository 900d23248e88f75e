// Loading the trusted certificates. The environment is read when the store
// is built, as OpenSSL itself would read it; libcurl never sees these paths,
// so it loads no certificates of its own next to ours. Hashed directories
// are searched by a lookup of our own, which cannot block on what it opens.
#include "http/trust.h"

#include <dirent.h>
#include <openssl/err.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "http/hashed_lookup.h"

namespace http {
namespace {

// Where the system keeps its bundle: Debian and Ubuntu, Fedora and RHEL,
// openSUSE, Alpine.
constexpr const char* kBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
constexpr const char* kHashedDirectory = "/etc/ssl/certs";

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool is_file(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The first error OpenSSL queued; a failing system call reports errno.
std::string openssl_reason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (ERR_GET_LIB(code) == ERR_LIB_SYS) return std::strerror(ERR_GET_REASON(code));
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? reason : "unknown error";
}

bool cannot_use(std::string_view path, const char* why, std::string* cause) {
  *cause = "cannot load trusted certificates from " + std::string(path) + ": " + why;
  return false;
}

bool load_file(X509_STORE* store, const char* file, std::string* cause) {
  if (X509_STORE_load_file(store, file) == 1) return true;
  return cannot_use(file, openssl_reason().c_str(), cause);
}

bool load_directories(X509_STORE* store, const char* directories, std::string* cause) {
  if (add_hashed_directories(store, directories)) return true;
  return cannot_use(directories, openssl_reason().c_str(), cause);
}

// Checked before OpenSSL opens it: opening a FIFO would wait for a writer
// for ever, and a device or a socket holds no certificates.
bool check_type(std::string_view path, mode_t type, std::string* cause) {
  struct stat info;
  if (::stat(std::string(path).c_str(), &info) != 0) {
    return cannot_use(path, std::strerror(errno), cause);
  }
  if ((info.st_mode & S_IFMT) == type) return true;
  return cannot_use(path, type == S_IFREG ? "not a regular file" : "not a directory", cause);
}

// SSL_CERT_DIR may list several directories, separated by colons as OpenSSL
// reads them; it skips empty names.
bool check_directories(std::string_view list, std::string* cause) {
  while (!list.empty()) {
    const size_t colon = std::min(list.find(':'), list.size());
    const std::string_view path = list.substr(0, colon);
    if (!path.empty() && !check_type(path, S_IFDIR, cause)) return false;
    list.remove_prefix(std::min(colon + 1, list.size()));
  }
  return true;
}

bool load_from_environment(X509_STORE* store, const char* file, const char* directory,
                           std::string* cause) {
  return (!file || (check_type(file, S_IFREG, cause) && load_file(store, file, cause))) &&
         (!directory ||
          (check_directories(directory, cause) && load_directories(store, directory, cause)));
}

// A name such as "3513523f.0": the subject hash OpenSSL looks a certificate
// up by, and a sequence number.
bool is_hash_name(const char* name) {
  size_t i = 0;
  for (; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  if (name[i++] != '.' || !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  while (std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
  return name[i] == '\0';
}

bool is_hashed_directory(const char* path) {
  DIR* directory = ::opendir(path);
  if (!directory) return false;
  bool hashed = false;
  while (const dirent* entry = ::readdir(directory)) {
    if (is_hash_name(entry->d_name)) {
      hashed = true;
      break;
    }
  }
  ::closedir(directory);
  return hashed;
}

// A hashed directory is looked up by subject as chains need it, so only the
// certificates of a chain are parsed; a bundle is parsed whole.
bool load_from_system(X509_STORE* store, std::string* cause) {
  if (is_hashed_directory(kHashedDirectory))
    return load_directories(store, kHashedDirectory, cause);
  for (const char* bundle : kBundles) {
    if (is_file(bundle)) return load_file(store, bundle, cause);
  }
  return load_directories(store, kHashedDirectory, cause);
}

X509_STORE* build_store(std::string* cause) {
  X509_STORE* store = X509_STORE_new();
  if (!store) {
    *cause = "cannot make a certificate store: " + openssl_reason();
    return nullptr;
  }
  const char* file = variable("SSL_CERT_FILE");
  const char* directory = variable("SSL_CERT_DIR");
  const bool loaded = file || directory ? load_from_environment(store, file, directory, cause)
                                        : load_from_system(store, cause);
  if (loaded) return store;
  X509_STORE_free(store);
  return nullptr;
}

}  // namespace

bool usable_openssl_config(std::string* cause) {
  const char* path = variable("OPENSSL_CONF");
  if (!path) return true;
  struct stat info;
  const char* why = ::stat(path, &info) != 0 ? std::strerror(errno)
                    : !S_ISREG(info.st_mode) ? "not a regular file"
                                             : nullptr;
  if (!why) return true;
  *cause = "cannot read the OpenSSL configuration from " + std::string(path) + ": " + why;
  return false;
}

X509_STORE* trusted_store(std::string* cause) {
  // Kept for the whole process so the certificates are parsed only once.
  static X509_STORE* store = nullptr;
#ifdef ZK_BENCH_UNSHARED_TRUST
  // Benchmark builds only: parse them afresh for every request, to measure
  // what sharing saves. The previous request's context has let go of its
  // reference by now.
  X509_STORE_free(store);
  store = nullptr;
#endif
  if (!store) store = build_store(cause);
  return store;
}

}  // namespace http
