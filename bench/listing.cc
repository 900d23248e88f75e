#include "listing.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace bench {
namespace {

// How a name is written in the answer, and how it reads once decoded.
struct Name {
  std::string json;
  std::string text;
};

Name name_of(size_t pair) {
  const std::string n = std::to_string(pair);
  switch (pair % 7) {
    case 3:
      // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
      // c of "cher" would become part of \xbc.
      return {
          "b\xc3\xbc"
          "cher-" +
              n + ".example.com",
          "b\xc3\xbc"
          "cher-" +
              n + ".example.com"};
    case 5: return {"caf\\u00e9-" + n + ".example.com", "caf\xc3\xa9-" + n + ".example.com"};
    default: return {"host" + n + ".example.com", "host" + n + ".example.com"};
  }
}

std::string id_of(size_t record) {
  char id[33];
  // The product is taken in 64 bits, so every architecture lists the same ids.
  std::snprintf(id, sizeof id, "%016" PRIx64 "%016zx", std::uint64_t{record} * 0x9e3779b97f4a7c15u,
                record);
  return id;
}

// The type, its content (as JSON text) and any member only that type has.
struct Body {
  const char* type;
  std::string content;
  const char* extra = "";
};

Body body_of(size_t record) {
  const size_t pair = record / 2;
  // Pairs 1, 11, 21 and so on, which never meet the pairs 4, 9, 14 of the next test, so only
  // address records are stale.
  const bool stale = pair % 10 == 1;
  if (pair % 5 == 4) {
    if (record % 2 == 0) return {"CNAME", "\"target.example.net\""};
    // Pairs 4 and 14 get a TXT record here, pairs 9 and 19 an MX record.
    if (pair % 2 == 0) {
      return {"TXT", R"("\"v=spf1 include:_spf.example.com ~all\" caf\u00e9 \\ \/")"};
    }
    return {"MX", "\"mail.example.com\"", R"("priority":10,)"};
  }
  if (record % 2 == 0) return {"A", stale ? "\"192.0.2.1\"" : std::string("\"") + kIp4 + "\""};
  return {"AAAA", std::string("\"") + kIp6Prefix + (stale ? "0:0:0:99" : kInterface) + "\""};
}

void append_record(std::string& out, size_t record) {
  const Body body = body_of(record);
  const bool commented = record % 3 == 0;
  // Records are listed without their zone, and with "proxied" only where the
  // type can be proxied.
  const bool proxiable = body.type[0] == 'A' || body.type[0] == 'C';
  // The extra member brings its own trailing comma, so an empty one leaves no gap in the list.
  out += R"({"id":")" + id_of(record) + R"(","name":")" + name_of(record / 2).json +
         R"(","type":")" + body.type + R"(","content":)" + body.content + "," + body.extra +
         (proxiable ? R"("proxiable":true,"proxied":false,)" : R"("proxiable":false,)") +
         R"("ttl":1,"settings":{},)"
         R"("meta":{"auto_added":false,"managed_by_apps":false,"managed_by_argo_tunnel":false},)" +
         (commented ? R"("comment":"set by \"ops\"\ttier 2","tags":["owner:ops","env:prod"],)"
                    : R"("comment":null,"tags":[],)") +
         R"("created_on":"2024-01-01T05:20:00.12345Z","modified_on":"2024-03-01T05:20:00.12345Z"})";
}

}  // namespace

std::string record_name(size_t pair) { return name_of(pair).text; }

std::string listing_body(size_t records) {
  std::string out = R"({"success":true,"errors":[],"messages":[],"result":[)";
  for (size_t i = 0; i < records; ++i) {
    if (i) out += ',';
    append_record(out, i);
  }
  out += R"(],"result_info":{"page":1,"per_page":)" + std::to_string(records) + R"(,"count":)" +
         std::to_string(records) + R"(,"total_count":)" + std::to_string(records) +
         R"(,"total_pages":1}})";
  return out;
}

}  // namespace bench
