// Finding a trusted certificate by its subject's hash in hashed directories
// (SSL_CERT_DIR, /etc/ssl/certs), as OpenSSL's own directory lookup does,
// but opening each <hash>.<n> entry so that it cannot block: a FIFO, a
// socket or a device, or a link to one, is passed over unread. Only PEM
// certificates are read; a certificate is parsed when a chain first needs it.
#pragma once

#include <openssl/x509_vfy.h>

#include <string_view>

namespace http {

// Adds to `store` a lookup in the colon-separated `directories` (empty names
// are skipped, as OpenSSL skips them), searched in that order. The store
// owns the lookup. Returns false when OpenSSL cannot make it.
bool add_hashed_directories(X509_STORE* store, std::string_view directories);

}  // namespace http
