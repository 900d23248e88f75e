// The certificates a server's chain is verified against. They are parsed
// once per process into one OpenSSL store that every request's TLS context
// shares: SSL_CERT_FILE and SSL_CERT_DIR when set, otherwise the first
// system bundle found, otherwise the hashed directory /etc/ssl/certs.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>

namespace http {

// The shared store, built on first use; it lives until the process ends and
// callers must not free it. Returns nullptr with *cause set when a location
// that SSL_CERT_FILE or SSL_CERT_DIR names cannot be loaded, or when no
// store can be made; the next call then tries again.
X509_STORE* trusted_store(std::string* cause);

}  // namespace http
