// Bringing each configured zone's records in step with the discovered
// addresses: per zone one listing, then for every host, for A and for AAAA
// apart, each listed record of the host is left alone or overwritten, and a
// missing one is created. Never deletes a record and never touches one whose
// name no host has. Counts the outcomes; prints nothing.
#pragma once

#include "config.h"
#include "ips.h"
#include "record_counts.h"

struct RunCounts {
  RecordCounts a;
  RecordCounts aaaa;
};

// Walks the zones and their hosts in file order. A request that fails, or a
// host that wants AAAA and has no interface, stops the run inside; what was
// written before stays written.
RunCounts reconcile_zones(const DnsConfig& config, const Ips& ips);
