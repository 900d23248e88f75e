#include "cloudflare/records.h"

#include <gtest/gtest.h>

namespace {

using cloudflare::CloudflareDnsZone;
using cloudflare::DnsTypeKind;

// A listing of one record whose members after "id" are given, from column
// 22 of the body on.
#define LISTING(rest) "{\"result\":[{\"id\":\"r\"," rest "}],\"success\":true}"
#define GOOD_REST "\"name\":\"h\",\"content\":\"c\""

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
    {"no name", LISTING("\"type\":\"A\",\"content\":\"c\""),
     R"(Error("missing field `name`", line: 1, column: 46))"},
    {"no content", LISTING("\"name\":\"h\",\"type\":\"A\",\"proxied\":false"),
     R"(Error("missing field `content`", line: 1, column: 59))"},
    {"type twice", LISTING(GOOD_REST ",\"type\":\"A\",\"type\":null"),
     R"(Error("duplicate field `type`", line: 1, column: 63))"},
    {"type null", LISTING("\"type\":null"), R"(Error("expected value", line: 1, column: 29))"},
    {"type a number", LISTING("\"type\":1"), R"(Error("expected value", line: 1, column: 29))"},
    {"type an array", LISTING("\"type\":[\"A\"]"),
     R"(Error("expected value", line: 1, column: 29))"},
    {"type an empty object", LISTING("\"type\":{}"),
     R"(Error("expected value", line: 1, column: 30))"},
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
    {"type object cut off after its brace", "{\"result\":[{\"type\":{",
     R"(Error("EOF while parsing a value", line: 1, column: 20))"},
    {"type object cut off", "{\"result\":[{\"type\":{\"A\":null",
     R"(Error("EOF while parsing an object", line: 1, column: 28))"},
    {"record of five values", R"({"result":[["r",null,"h","A","c"]],"success":true})",
     R"(Error("invalid length 5, expected struct CloudflareDnsEntry with 6 elements", line: 1, column: 33))"},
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
  // zone_id and proxied are passed over wherever they stand and whatever
  // they hold; the array form keeps their places.
  CloudflareDnsZone zone;
  json::DecodeError error;
  ASSERT_TRUE(cloudflare::decode_zone(
      R"({"success":false,"errors":[],"result_info":{"page":1,"total_pages":1},"result":[
        {"id":"1","name":"h","type":"A","content":"198.51.100.7","proxied":true,"ttl":1,"meta":{"x":[null]}},
        ["2",{"any":1},"h","AAAA","2001:db8::1",null],
        {"id":"3","zone_id":"z","zone_id":7,"name":"h","type":{"MX":null},"content":"mail"},
        {"id":"4","name":"h","type":"CNAME","content":"other","proxied":null},
        {"id":"5","name":"h","type":{"aaaa":null},"content":"x","proxied":false,"proxied":false},
        {"id":"5","name":"h","type":"TXT","content":"x","comment":null,"tags":[]}]})",
      &zone, &error))
      << json::describe(error);
  EXPECT_FALSE(zone.success);
  ASSERT_EQ(zone.result.size(), 6u);
  const DnsTypeKind kinds[] = {DnsTypeKind::A,     DnsTypeKind::AAAA,  DnsTypeKind::MX,
                               DnsTypeKind::Other, DnsTypeKind::Other, DnsTypeKind::TXT};
  const char* texts[] = {"A", "AAAA", "MX", "CNAME", "aaaa", "TXT"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(zone.result[i].type.kind, kinds[i]) << i;
    EXPECT_EQ(zone.result[i].type.text, texts[i]) << i;
  }
  EXPECT_EQ(zone.result[0].content, "198.51.100.7");
  EXPECT_EQ(zone.result[1].id, "2");
  EXPECT_EQ(zone.result[1].name, "h");
  EXPECT_EQ(zone.result[1].content, "2001:db8::1");
  EXPECT_EQ(zone.result[5].id, "5");
}

}  // namespace
