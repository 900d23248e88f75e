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

// The records each listing request asks for: enough that nearly every zone is
// one page. The provider may serve fewer, and then says so.
inline constexpr uint64_t kPerPage = 5000;

// What the provider made of a write.
enum class WriteVerdict {
  kMade,     // "success" true
  kRefused,  // "success" false, or an answer that gives no verdict
  // Answered 500 to 599, whatever the body says: the provider failed, and the
  // run ends as a temporary failure.
  kFailed,
  // Answered 429: the provider limits the rate of requests, and answers every
  // one for minutes alike, so the run sends nothing more.
  kRateLimited,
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
  // page of the listing, each asked for kPerPage records) and keeps in
  // entries(), in the provider's order, those that `keep` keeps (all when it
  // is empty). Must be the first operation. Every failure is a fatal stop, a
  // kept record with an empty id and a page count that is unusable included.
  // A page that the provider refuses ("success" false, or answered 400 to 499
  // with its reasons) stops the run with its reasons first, then what to
  // check for them, then the decoder's complaint where it tells more. A
  // listing that does not add up (its counts disagree, a page falls short or
  // repeats, a kept record is listed twice) was most likely changed while it
  // was read, and a page answered 429 or 500 to 599 is the provider's own
  // "later": each is a temporary stop, before any write.
  void load_entries(const std::string& email, const std::string& zone_id,
                    const KeepRecord& keep = nullptr);

  // Asks the provider afresh for the zone's records of `type` and `name`
  // (the name as the provider lists it) and returns those that `keep` keeps,
  // in its order. A listing read before may have missed a record that moved
  // across a page's edge; this look-up, made just before a creation, finds
  // it. Its pages are walked to the first short one, since the totals of a
  // filtered listing count the whole zone. It fails as a page of the listing
  // does.
  std::vector<CloudflareDnsEntry> look_up(std::string_view type, const std::string& name,
                                          const KeepRecord& keep);

  // Changes the content of `record` at the provider and nothing else of it:
  // its proxying, TTL, comment and tags stay. The body names the record's
  // listed type, name and TTL beside the content.
  WriteVerdict update_entry(const CloudflareDnsEntry& record, const std::string& content);

  // Creates a record of `type` ("A" or "AAAA") with `settings`: the body
  // carries the TTL (1 when none is set), then proxied and comment where they
  // are set.
  WriteVerdict create_entry(std::string_view type, const std::string& name,
                            const std::string& content, const RecordSettings& settings = {});

  const std::vector<CloudflareDnsEntry>& entries() const { return entries_; }

 private:
  // Sends one request to `url`; a request with a body is a write. The
  // authentication headers are made at the first request, which is the
  // listing's: the credentials do not change, so they are checked once, and a
  // byte a header value may not hold (a control byte other than tab, or 0x7F)
  // in the token, the key or (then) the e-mail is a fatal stop. None of them
  // is sent on by a redirect that leaves the API's origin. Every other failure
  // is returned for the operation to judge.
  std::optional<http::Error> send(const char* method, const std::string& url,
                                  const std::string* body, http::Response* response);

  // The authentication headers: "Authorization: Bearer <token>" with a token,
  // else the key and the e-mail.
  std::vector<http::Header> authentication() const;

  // One reading of a listing: `query` asks for the records (and their page
  // size); `subject` names the listing in diagnostics ("listing of the zone
  // ..."). A filtered listing's totals are not its own, and are passed over.
  struct Listing {
    std::string query;
    std::string subject;
    bool filtered = false;
  };
  std::vector<CloudflareDnsEntry> read_listing(const Listing& listing, const KeepRecord& keep);

  // Sends the request for page `number` of `listing` and decodes its answer,
  // keeping what `keep` keeps; stops the run where the page cannot be used.
  CloudflareDnsZone load_page(const Listing& listing, uint64_t number, const KeepRecord& keep);

  // The temporary stop of a listing that does not add up, saying `what`.
  [[noreturn]] void does_not_add_up(const Listing& listing, const std::string& what) const;

  // Judges a write's answer, or the error that left it unread, and tells
  // anything but kMade on standard error, naming `method`, `type` and
  // `name`. An answer that cannot be read or holds no boolean "success" is a
  // refusal too.
  WriteVerdict verdict(const char* method, std::string_view type, std::string_view name,
                       const std::optional<http::Error>& error,
                       const http::Response& response) const;

  // `text` with each occurrence of the key and the token replaced by
  // "[redacted]": an answer may quote the credential back.
  std::string redact(std::string text) const;

  // The fatal stop at the caller's line, its message redacted.
  [[noreturn]] void stop(const std::string& message,
                         std::source_location where = std::source_location::current()) const;

  std::string api_key_;
  std::vector<CloudflareDnsEntry> entries_;
  std::string email_;
  std::string zone_id_;
  std::string records_path_;  // "zones/<zone id>/dns_records"
  std::optional<std::string> api_token_;
  std::vector<http::Header> headers_;  // made at the first request
};

}  // namespace cloudflare
