// Bringing each configured zone's records in step with the discovered
// addresses: per zone one listing, then for every host, for A and for AAAA
// apart, its listed record is left alone or overwritten, and a missing one
// is looked up afresh, then created when the look-up finds none either. Of
// several records of one name and type, one is kept at the address and the
// others are left, each told on standard error, once the kept one's write is
// settled, and counted as an error. Never deletes a record and never touches one whose
// name no host has. Counts the outcomes and, where asked, keeps them record
// by record; prints nothing. A dry run makes the same walk and sends no write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "addresses/ips.h"
#include "cloudflare/records.h"
#include "config.h"
#include "record_counts.h"

// What became, or in a dry run would become, of one record of a host.
enum class Outcome {
  kUnchanged,  // it held the wanted content already
  kWritten,    // updated, or created
  kRefused,    // the provider refused the update or the creation
  kNotSent,    // a dry run's update or creation
  // A second record of the name and type, whose stale address is left as it
  // is: another record of the name is the one kept at the wanted address.
  kStaleDuplicate,
  // An update or creation not sent, since the provider limited the rate of
  // requests earlier in the run.
  kWithheld,
};

struct RecordOutcome {
  Outcome outcome = Outcome::kUnchanged;
  const char* type = "A";  // "A" or "AAAA"
  // As the write names the record: listed for an update, configured for a
  // creation.
  std::string name;
  std::optional<std::string> old_content;    // the listed content; none for a creation
  std::string new_content;                   // the wanted content
  cloudflare::RecordSettings settings = {};  // what a creation gives the record
};

// What a record created for `host` of `zone` is given: each setting the
// host's own where it has one, else the zone's.
cloudflare::RecordSettings settings_for(const DnsZone& zone, const DnsEntry& host);

// Which outcomes reconcile_zones() keeps.
enum class KeptOutcomes {
  kNone,     // none: a run's memory does not grow with the records
  kWrites,   // those of updates and creations, sent or not
  kChanges,  // those of every record not already current: the writes and stale duplicates
  kAll,      // those of unchanged records too
};

struct ReconcileOptions {
  bool dry_run = false;  // send no write, and count each as made
  KeptOutcomes kept = KeptOutcomes::kNone;
};

struct RunCounts {
  RecordCounts a;
  RecordCounts aaaa;
  std::vector<RecordOutcome> outcomes;  // those kept, in the order of the walk
  // A write was answered 429 or 500 to 599: the provider asks to try later;
  // or a wanted family had no address, so its records were left as they are.
  bool temporary = false;
  // A write was answered 429: nothing more was sent, and the zones after
  // its own were not listed.
  bool rate_limited = false;
};

// The exit status of a run done, its report printed.
inline constexpr int kRefusedExitStatus = 1;

// kTemporaryExitStatus when the provider asked to try later; else
// kRefusedExitStatus when the report counts an error (a write refused or
// withheld, a stale duplicate left); else 0.
int exit_status(const RunCounts& counts);

// Walks the zones and their hosts in file order; a look-up goes out in a dry
// run too. The records of a family that `ips` has no address of are left
// as they are, not counted and not kept. A request that fails, a look-up that cannot be used, or a
// host that wants AAAA and has no interface, stops the run inside; what was
// written before stays written. After a write answered 429 no request at all
// is sent: the zone's other writes are withheld and later zones skipped.
RunCounts reconcile_zones(const DnsConfig& config, const Ips& ips,
                          const ReconcileOptions& options = {});
