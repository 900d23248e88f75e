// The certificates a server's chain is verified against, in one OpenSSL
// store that every request's TLS context shares: SSL_CERT_FILE and
// SSL_CERT_DIR when set, otherwise the hashed directory /etc/ssl/certs when it
// holds hashed names, otherwise the first system bundle found. A file is
// parsed once per process; a directory is looked up by subject hash, and
// each certificate found is parsed once, when a chain first needs it.
#pragma once

#include <openssl/x509_vfy.h>

#include <string>

namespace http {

// The shared store, built on first use; it lives until the process ends and
// callers must not free it. Returns nullptr with *cause set when a location
// that SSL_CERT_FILE or SSL_CERT_DIR names cannot be loaded (SSL_CERT_FILE
// must name a regular file, each of SSL_CERT_DIR's colon-separated names a
// directory, checked before OpenSSL opens them), or when no store can be
// made; the next call then tries again.
X509_STORE* trusted_store(std::string* cause);

// Whether OpenSSL may read its configuration: OPENSSL_CONF, when set, must
// name a regular file, checked before OpenSSL is first started, since it
// reads that file then and a FIFO would keep it waiting for a writer.
// Returns false with *cause set when it names anything else.
bool usable_openssl_config(std::string* cause);

}  // namespace http
