// The client of the provider's API (Cloudflare API v4) for one zone: lists the
// zone's records once, then changes the content of single records or creates
// them. Anything that keeps a request from being made or its answer from
// being read is a fatal stop; the provider's own verdict on a write is
// returned, and a refusal is told on standard error with the provider's
// reasons.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "cloudflare/records.h"
#include "http/request.h"

namespace cloudflare {

// Where one operation's fatal stops are reported, one place for each kind of
// stop, so that a diagnostic names both the operation and the step.
struct StopSites {
  std::source_location identifier;  // an identifier that cannot be a path segment
  std::source_location url;         // the URL does not parse
  std::source_location api_token;   // the token holds a byte a header may not
  std::source_location api_key;     // the key holds such a byte
  std::source_location email;       // the e-mail holds such a byte
  std::source_location client;      // the HTTP client cannot be set up
  std::source_location send;        // no answer
  std::source_location body;        // the answer's body cannot be read, is too
                                    // large, or does not decode
};

// One zone's client. Holds the account's API key (or a scoped API token,
// which then takes the place of key and e-mail), and after load_entries() the
// account e-mail, the zone's id and its listed records. Every write goes to
// the zone whose listing was read. The writes leave the client as it is: an
// updated record keeps its old content in entries(), a created one is not
// added. Not copyable; one thread only.
class Instance {
 public:
  explicit Instance(std::string api_key, std::optional<std::string> api_token = std::nullopt);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Takes the e-mail and the zone id, then lists the zone's records (every
  // page of the listing) and appends them to entries() in the provider's
  // order. Must be the first operation. Every failure is a fatal stop, a
  // listing whose "success" is false and one whose page count is unusable
  // included.
  void load_entries(const std::string& email, const std::string& zone_id);

  // Changes the content of `record` at the provider and nothing else of it:
  // its proxying, TTL, comment and tags stay. Returns the provider's
  // "success".
  bool update_entry(const CloudflareDnsEntry& record, const std::string& content);

  // Creates a record of `type` ("A" or "AAAA") with an automatic TTL. Returns
  // the provider's "success".
  bool create_entry(std::string_view type, const std::string& name, const std::string& content);

  // The authentication headers of a request: "Authorization: Bearer <token>"
  // with a token, else the key and the e-mail. Stops the run, at the sites of
  // `stops`, when the token, the key or (then) the e-mail holds a byte a
  // header value may not: a control byte other than tab, or 0x7F. None of
  // them is sent on by a redirect that leaves the API's origin.
  std::vector<http::Header> generate_headers(const StopSites& stops) const;

  const std::vector<CloudflareDnsEntry>& entries() const { return entries_; }

 private:
  // Sends one request and returns its answer. Returns false, with *error set,
  // only when the answer's body could not be read; every other failure (a
  // redirect off the API's origin and a body beyond 64 MiB among them) is a
  // fatal stop at its site in `stops`.
  bool send(const char* method, const std::string& path, const std::string* body,
            const StopSites& stops, http::Response* response, http::Error* error) const;

  // Sends a listing request and appends its records; returns the number of
  // pages the listing announces.
  uint64_t load_page(const std::string& path, const StopSites& stops);

  // Sends a write and returns its answer's "success"; a refusal is told on
  // standard error, naming `method`, `type` and `name`. An answer that cannot
  // be read or holds no boolean "success" is a refusal too.
  bool write(const char* method, const std::string& path, const std::string& body,
             std::string_view type, std::string_view name, const StopSites& stops) const;

  // `text` with each occurrence of the key and the token replaced by
  // "[redacted]": an answer may quote the credential back.
  std::string redact(std::string text) const;

  // The fatal stop at `site`, its message redacted.
  [[noreturn]] void stop(const std::string& message, const std::source_location& site) const;

  std::string api_key_;
  std::vector<CloudflareDnsEntry> entries_;
  std::string email_;
  std::string records_path_;  // "zones/<zone id>/dns_records"
  std::optional<std::string> api_token_;
};

}  // namespace cloudflare
