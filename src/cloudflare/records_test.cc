#include "cloudflare/records.h"

#include <gtest/gtest.h>

namespace {

using cloudflare::CloudflareDnsZone;
using cloudflare::DnsTypeKind;

// A listing of one record whose members after "id" are given, from column
// 22 of the body on.
#define LISTING(rest) "{\"result\":[{\"id\":\"r\"," rest "}],\"success\":true}"
#define GOOD_REST "\"zone_id\":\"z\",\"name\":\"h\",\"content\":\"c\",\"proxied\":false"

struct BadBody {
  const char* name;
  std::string_view body;
  const char* want;
};

constexpr BadBody kBadBodies[] = {
    {"an HTML page", "<html>502</html>", R"(Error("expected value", line: 1, column: 1))"},
    {"result null", R"({"result":null,"success":true})",
     R"(Error("invalid type: null, expected a sequence", line: 1, column: 14))"},
    {"no success", R"({"result":[]})", R"(Error("missing field `success`", line: 1, column: 13))"},
    {"no zone_id", LISTING("\"name\":\"h\",\"type\":\"A\",\"content\":\"c\",\"proxied\":false"),
     R"(Error("missing field `zone_id`", line: 1, column: 73))"},
    {"no proxied", LISTING("\"zone_id\":\"z\",\"name\":\"h\",\"type\":\"A\",\"content\":\"c\""),
     R"(Error("missing field `proxied`", line: 1, column: 71))"},
    {"proxied twice", LISTING(GOOD_REST ",\"type\":\"A\",\"proxied\":null"),
     R"(Error("duplicate field `proxied`", line: 1, column: 96))"},
    {"proxied null", LISTING("\"proxied\":null"),
     R"(Error("invalid type: null, expected a boolean", line: 1, column: 35))"},
    {"type null", LISTING("\"type\":null"), R"(Error("expected value", line: 1, column: 29))"},
    {"type a number", LISTING("\"type\":1"), R"(Error("expected value", line: 1, column: 29))"},
    {"type an array", LISTING("\"type\":[\"A\"]"), R"(Error("expected value", line: 1, column: 29))"},
    {"type an empty object", LISTING("\"type\":{}"), R"(Error("expected value", line: 1, column: 30))"},
    {"type with a number as its name", LISTING("\"type\":{1:null}"),
     R"(Error("invalid type: integer `1`, expected variant identifier", line: 1, column: 30))"},
    {"type with an object as its name", LISTING("\"type\":{{}:null}"),
     R"(Error("invalid type: map, expected variant identifier", line: 1, column: 29))"},
    {"type value not null", LISTING("\"type\":{\"A\":1}"),
     R"(Error("invalid type: integer `1`, expected unit", line: 1, column: 34))"},
    {"type value a string", LISTING("\"type\":{\"A\":\"x\"}"),
     R"(Error("invalid type: string \"x\", expected unit", line: 1, column: 36))"},
    {"type of two members", LISTING("\"type\":{\"A\":null ,\"MX\":null}"),
     R"(Error("expected value", line: 1, column: 38))"},
    {"type object cut off", "{\"result\":[{\"type\":{\"A\":null",
     R"(Error("EOF while parsing an object", line: 1, column: 28))"},
    {"record of five values", R"({"result":[["r","z","h","A","c"]],"success":true})",
     R"(Error("invalid length 5, expected struct CloudflareDnsEntry with 6 elements", line: 1, column: 32))"},
    {"envelope of one value", R"([[]])",
     R"(Error("invalid length 1, expected struct CloudflareDnsZone with 2 elements", line: 1, column: 4))"},
    {"name not UTF-8", LISTING("\"name\":\"\xE9\""),
     R"(Error("invalid unicode code point", line: 1, column: 31))"},
    {"envelope array ending after a comma", "[[],true,\r",
     R"(Error("EOF while parsing a value", line: 1, column: 10))"},
    {"something after the body", "{\"result\":[],\"success\":true}\n<!-- -->",
     R"(Error("trailing characters", line: 2, column: 1))"},
};

TEST(DecodeZone, RejectsWithExactMessageAndPosition) {
  for (const BadBody& c : kBadBodies) {
    SCOPED_TRACE(c.name);
    CloudflareDnsZone zone;
    json::DecodeError error;
    ASSERT_FALSE(cloudflare::decode_zone(c.body, &zone, &error));
    EXPECT_EQ(json::describe(error), c.want);
  }
}

TEST(DecodeZone, KeepsEveryRecordInOrderWhateverItsType) {
  CloudflareDnsZone zone;
  json::DecodeError error;
  ASSERT_TRUE(cloudflare::decode_zone(
      R"({"success":false,"errors":[],"result_info":{"page":1,"total_pages":1},"result":[
        {"id":"1","zone_id":"z","name":"h","type":"A","content":"198.51.100.7","proxied":true,"ttl":1,"meta":{"x":[null]}},
        ["2","z","h","AAAA","2001:db8::1",false],
        {"id":"3","zone_id":"z","name":"h","type":{"MX":null},"content":"mail","proxied":false},
        {"id":"4","zone_id":"z","name":"h","type":"CNAME","content":"other","proxied":false},
        {"id":"5","zone_id":"z","name":"h","type":{"aaaa":null},"content":"x","proxied":false},
        {"id":"5","zone_id":"z","name":"h","type":"TXT","content":"x","proxied":false}]})",
      &zone, &error))
      << json::describe(error);
  EXPECT_FALSE(zone.success);
  ASSERT_EQ(zone.result.size(), 6u);
  const DnsTypeKind kinds[] = {DnsTypeKind::A, DnsTypeKind::AAAA, DnsTypeKind::MX,
                               DnsTypeKind::Other, DnsTypeKind::Other, DnsTypeKind::TXT};
  const char* texts[] = {"A", "AAAA", "MX", "CNAME", "aaaa", "TXT"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(zone.result[i].type.kind, kinds[i]) << i;
    EXPECT_EQ(zone.result[i].type.text, texts[i]) << i;
  }
  EXPECT_EQ(zone.result[0].content, "198.51.100.7");
  EXPECT_TRUE(zone.result[0].proxied);
  EXPECT_EQ(zone.result[1].id, "2");
  EXPECT_EQ(zone.result[1].zone_id, "z");
  EXPECT_EQ(zone.result[5].id, "5");
}

}  // namespace
