/*
 * Feeds literal JSON bodies to decode_zone and decode_verdict and checks what comes out. Rejected
 * bodies sit in a table, and their errors are compared as the full text that json::describe gives,
 * so a change of wording or of reported position fails here. Accepted bodies are written inside
 * their tests, which compare the decoded zone member by member, including the effect of a record
 * filter. decode_verdict is held to a looser standard: it has to find a success flag even in
 * answers with odd values elsewhere. The tests share no mutable state and can run in any order.
 */
#include "cloudflare/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using cloudflare::CloudflareDnsZone;
using cloudflare::DnsTypeKind;

// A listing of one record whose members after "id" are given, from column
// 22 of the body on.
#define LISTING(rest) "{\"result\":[{\"id\":\"r\"," rest "}],\"success\":true}"
// These 24 bytes fill columns 22 to 45 of a LISTING, so text added after them starts with its
// comma at column 46. It has no type, which lets a row add its own.
#define GOOD_REST "\"name\":\"h\",\"content\":\"c\""

// One body that decode_zone must refuse. The body is a string_view made from a literal, so its
// length ends at the first NUL byte.
struct BadBody {
  const char* name;
  std::string_view body;
  // The exact text of json::describe for the error, position included.
  const char* want;
};

// The column is mostly that of the last byte read when the error was noticed. In "type twice" the
// second key fills columns 58 to 63, and its closing quote gives 63; a missing field is noticed at
// the record's closing brace. An opening bracket of the wrong kind is refused before it is
// consumed: result_info's "[" is at column 43, but the error says 42. A null content of an A
// record fails on the null itself (57) when the type is already known, and otherwise only at the
// closing brace (58), once the whole record has been read.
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
     R"(Error("invalid length 5, expected struct CloudflareDnsEntry with 7 elements", line: 1, column: 33))"},
    {"a TTL given as a string", LISTING(GOOD_REST ",\"type\":\"A\",\"ttl\":\"1\""),
     R"(Error("invalid type: string \"1\", expected a non-negative integer", line: 1, column: 66))"},
    {"a TTL of a fraction", LISTING(GOOD_REST ",\"type\":\"A\",\"ttl\":1.5"),
     R"(Error("invalid type: floating point `1.5`, expected a non-negative integer", line: 1, column: 66))"},
    {"envelope of one value", R"([[]])",
     R"(Error("invalid length 1, expected struct CloudflareDnsZone with 3 elements", line: 1, column: 4))"},
    {"an A record's content null before its type",
     LISTING("\"content\":null,\"name\":\"h\",\"type\":\"A\""),
     R"(Error("invalid type: null, expected a string", line: 1, column: 58))"},
    {"an A record's content null after its type",
     LISTING("\"name\":\"h\",\"type\":\"A\",\"content\":null,\"proxied\":false"),
     R"(Error("invalid type: null, expected a string", line: 1, column: 57))"},
    {"an AAAA record's content null after a type object",
     LISTING("\"type\":{\"AAAA\":null},\"content\":null ,\"name\":\"h\""),
     R"(Error("invalid type: null, expected a string", line: 1, column: 56))"},
    {"an A record's content null in the array form",
     R"({"result":[["r",null,"h","A",null,false]],"success":true})",
     R"(Error("invalid type: null, expected a string", line: 1, column: 33))"},
    {"an AAAA record without content", LISTING("\"name\":\"h\",\"type\":{\"AAAA\":null}"),
     R"(Error("missing field `content`", line: 1, column: 53))"},
    {"an SRV record's content a number", LISTING("\"name\":\"h\",\"type\":\"SRV\",\"content\":1"),
     R"(Error("invalid type: integer `1`, expected a string", line: 1, column: 56))"},
    {"result_info an array", R"({"result":[],"success":true,"result_info":[]})",
     R"(Error("invalid type: sequence, expected struct ResultInfo", line: 1, column: 42))"},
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
    // Declared inside the loop so that no row sees a zone or error left by the one before.
    CloudflareDnsZone zone;
    json::DecodeError error;
    // An accepted body leaves no error to describe, so this ends the test, whereas a wrong message
    // below is noted and the remaining rows still run.
    ASSERT_FALSE(cloudflare::decode_zone(c.body, &zone, &error));
    EXPECT_EQ(json::describe(error), c.want);
  }
}

TEST(DecodeZone, KeepsEveryRecordInOrderWhateverItsType) {
  // zone_id and proxied are passed over wherever they stand and whatever
  // they hold; the array form keeps their places, and may end with the TTL.
  CloudflareDnsZone zone;
  json::DecodeError error;
  // The array form's places are id, zone_id, name, type, content, proxied and ttl. Repeating
  // zone_id or proxied is accepted here, although a repeated type is a duplicate field error in
  // kBadBodies.
  ASSERT_TRUE(cloudflare::decode_zone(
      R"({"success":false,"errors":[],"result_info":{"page":1,"total_pages":1},"result":[
        {"id":"1","name":"h","type":"A","content":"198.51.100.7","proxied":true,"ttl":1,"meta":{"x":[null]}},
        ["2",{"any":1},"h","AAAA","2001:db8::1",null,300],
        {"id":"3","zone_id":"z","zone_id":7,"name":"h","type":{"MX":null},"content":"mail"},
        {"id":"4","name":"h","type":"CNAME","content":"other","proxied":null},
        {"id":"5","name":"h","type":{"aaaa":null},"content":"x","proxied":false,"proxied":false},
        {"id":"5","name":"h","type":"TXT","content":"x","comment":null,"tags":[]}]})",
      &zone, &error))
      << json::describe(error);
  // The return value tells only whether the body decoded; an answer that reports failure still
  // decodes, so callers have to look at success as well.
  EXPECT_FALSE(zone.success);
  // The loop and the checks below index up to 5, so a shorter list must end the test here.
  ASSERT_EQ(zone.result.size(), 6u);
  // Type names match by exact case: "aaaa" is Other, not AAAA. The text is kept as written for
  // each kind.
  const DnsTypeKind kinds[] = {DnsTypeKind::A,     DnsTypeKind::AAAA,  DnsTypeKind::MX,
                               DnsTypeKind::Other, DnsTypeKind::Other, DnsTypeKind::TXT};
  const char* texts[] = {"A", "AAAA", "MX", "CNAME", "aaaa", "TXT"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(zone.result[i].type.kind, kinds[i]) << i;
    EXPECT_EQ(zone.result[i].type.text, texts[i]) << i;
  }
  EXPECT_EQ(zone.result[0].content, "198.51.100.7");
  EXPECT_EQ(zone.result[0].ttl, 1u);
  EXPECT_EQ(zone.result[1].ttl, 300u);
  // A record without a ttl has none, rather than 0.
  EXPECT_EQ(zone.result[2].ttl, std::nullopt);
  EXPECT_EQ(zone.result[1].id, "2");
  EXPECT_EQ(zone.result[1].name, "h");
  EXPECT_EQ(zone.result[1].content, "2001:db8::1");
  // The last two records share the id "5", and both are kept.
  EXPECT_EQ(zone.result[5].id, "5");
}

TEST(DecodeZone, RecordsOfOtherTypesNeedNoContent) {
  CloudflareDnsZone zone;
  json::DecodeError error;
  // Content may be null, absent, or null in the array form for these types, while kBadBodies shows
  // that A and AAAA records are refused for a null content and an AAAA record for an absent one.
  ASSERT_TRUE(cloudflare::decode_zone(
      R"({"result":[{"id":"1","name":"_sip._tcp.h","type":"SRV","content":null},
        {"id":"2","name":"h","type":"OPENPGPKEY"},["3",null,"h","CAA",null,null]],"success":true})",
      &zone, &error))
      << json::describe(error);
  ASSERT_EQ(zone.result.size(), 3u);
  EXPECT_EQ(zone.result[0].content, "");
  EXPECT_EQ(zone.result[1].type.text, "OPENPGPKEY");
}

TEST(DecodeZone, KeepsWhatItIsAskedToAndCountsEveryRecordWithThePageCounts) {
  CloudflareDnsZone zone;
  json::DecodeError error;
  // Values of unknown members are skipped without being converted, so 1e400, too large for a
  // double, and a byte that is not UTF-8 do no harm; the same kind of byte in a name is an error.
  // The raw string is interrupted for "\xFF" because escapes are not processed inside it.
  ASSERT_TRUE(cloudflare::decode_zone(
      R"({"result":[{"id":"1","name":"a","type":"A","content":"c","comment":1e400},
        {"id":"2","name":"b","type":"A","content":"c","x":")"
      "\xFF"
      R"("},{"id":"3","name":"a","type":"TXT","content":"t"}],"success":true,
        "result_info":{"page":2,"per_page":3,"count":3,"total_count":6,"total_pages":2,"cursor":"x"}})",
      &zone, &error,
      [](const cloudflare::CloudflareDnsEntry& record) { return record.name == "a"; }))
      << json::describe(error);
  ASSERT_EQ(zone.result.size(), 2u);
  EXPECT_EQ(zone.result[0].id, "1");
  EXPECT_EQ(zone.result[1].id, "3");
  // The filter drops record "2", so result holds 2 records while listed stays at 3, the number
  // that can be compared with the page's count.
  EXPECT_EQ(zone.listed, 3u);
  ASSERT_TRUE(zone.result_info);
  EXPECT_EQ(zone.result_info->page, 2u);
  EXPECT_EQ(zone.result_info->per_page, 3u);
  EXPECT_EQ(zone.result_info->count, 3u);
  EXPECT_EQ(zone.result_info->total_count, 6u);
  EXPECT_EQ(zone.result_info->total_pages, 2u);
}

TEST(DecodeVerdict, FindsABooleanSuccessWhateverElseTheAnswerHolds) {
  struct Case {
    std::string_view body;
    std::optional<bool> want;  // none: no verdict
  };
  // Both strings are named because the cases hold only string_views, which would dangle if they
  // pointed into a temporary.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string deep_answer = R"({"success":true,"result":{"x":)" + deep + "}}";
  // The flag must be a JSON boolean in a top-level object, so "true" in quotes and [true] give no
  // verdict. Text after the object voids even a good flag.
  const Case cases[] = {
      {R"({"success":true,"result":{"comment":1e400}})", true},
      {"{\"result\":{\"comment\":\"\xFF\"},\"success\":false}", false},
      {deep_answer, true},
      {R"({"success":"true"})", std::nullopt},
      {R"({"success":null})", std::nullopt},
      {R"({"result":{}})", std::nullopt},
      {R"([true])", std::nullopt},
      {"<html>502</html>", std::nullopt},
      {R"({"success":true} {})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    bool success = false;
    const bool found = cloudflare::decode_verdict(c.body, &success);
    // Comparing found together with the flag keeps a reported false apart from no verdict, since
    // success starts out false.
    EXPECT_EQ(found ? std::optional(success) : std::nullopt, c.want);
  }
}

}  // namespace
