// The request layer's own failures, which need no server: refused headers,
// URLs that are not https, a closed loopback port, and the descriptions.
// Real exchanges are tested end to end against the local test world.
#include "http/request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sends this test's requests direct, whatever proxy the environment of the
// test run names, and puts NO_PROXY back afterwards.
struct DirectConnections {
  DirectConnections() {
    // The value is copied into a string at once, because the pointer getenv() returns need not
    // stay valid after the setenv() that follows.
    if (const char* value = std::getenv("NO_PROXY")) saved = value;
    ::setenv("NO_PROXY", "*", 1);
  }
  ~DirectConnections() {
    if (saved) {
      ::setenv("NO_PROXY", saved->c_str(), 1);
    } else {
      ::unsetenv("NO_PROXY");
    }
  }
  // A string that is present but empty puts back an empty NO_PROXY, while no value at all means
  // the variable was not set and is removed again.
  std::optional<std::string> saved;
};

// A loopback port that nothing listens on: bound once, then released.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves sin_port at 0, which makes bind() pick a free port; getsockname() then writes
  // the chosen one back into the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(HttpSend, RefusesAHeaderValueThatWouldBreakTheLine) {
  http::Request request;
  request.method = "GET";
  request.url = "https://127.0.0.1:1/ip";
  // Written out as is, the CR LF would end this header's line and make "Injected: 1" a header of
  // its own.
  request.headers = {{"X-Auth-Key", "secret\r\nInjected: 1"}};
  http::Response response;
  http::Error error;
  ASSERT_FALSE(http::send(request, &response, &error));
  EXPECT_EQ(error.stage, http::Stage::kSetup);
  // The expected text names the header in lower case though it was given as X-Auth-Key, and says
  // what is wrong without repeating the value.
  EXPECT_EQ(http::describe(error),
            "could not set up the HTTP client\n"
            "  kind: invalid header\n"
            "  url: https://127.0.0.1:1/ip\n"
            "  cause: the value of header x-auth-key holds a line break or "
            "NUL");
}

TEST(HttpSend, RefusesAUrlThatIsNotHttps) {
  http::Request request;
  request.method = "GET";
  request.url = "http://127.0.0.1:1/ip";
  http::Response response;
  http::Error error;
  ASSERT_FALSE(http::send(request, &response, &error));
  // A refused URL counts as a failed request, not as a failed setup, unlike the refused header
  // above.
  EXPECT_EQ(error.stage, http::Stage::kRequest);
  EXPECT_EQ(error.kind, "not an https URL");
  EXPECT_EQ(error.url, "http://127.0.0.1:1/ip");
}

TEST(HttpSend, ReportsARefusedConnection) {
  // Declared before the request is sent, so that the loopback port itself refuses the connection
  // and no proxy answers for it. The destructor restores NO_PROXY even when ASSERT_FALSE leaves
  // the test early.
  DirectConnections direct;
  const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/ip";
  http::Request request;
  request.method = "PUT";
  request.url = url;
  request.headers = {{"X-Auth-Key", "secret"}};
  request.has_body = true;
  request.body = "{}";
  http::Response response;
  http::Error error;
  ASSERT_FALSE(http::send(request, &response, &error));
  EXPECT_EQ(error.stage, http::Stage::kRequest);
  EXPECT_EQ(error.kind, "connection failed");
  EXPECT_EQ(error.url, url);
  EXPECT_EQ(http::describe(error).find("secret"), std::string::npos);
}

struct Description {
  http::Stage stage;
  const char* want;  // describe(), byte for byte
};

// Kind, URL and cause are the same in each row, so the first line alone shows the effect of the
// stage.
constexpr Description kDescriptions[] = {
    {http::Stage::kSetup,
     "could not set up the HTTP client\n  kind: timed out\n"
     "  url: https://a.test/ip\n  cause: no answer arrived within 30 seconds"},
    {http::Stage::kRequest,
     "request failed\n  kind: timed out\n"
     "  url: https://a.test/ip\n  cause: no answer arrived within 30 seconds"},
    {http::Stage::kBody,
     "could not read the answer's body\n  kind: timed out\n"
     "  url: https://a.test/ip\n  cause: no answer arrived within 30 seconds"},
};

TEST(DescribeHttpError, NamesStageKindUrlAndCause) {
  for (const Description& c : kDescriptions) {
    SCOPED_TRACE(c.want);
    const http::Error error{c.stage, "timed out", "https://a.test/ip",
                            "no answer arrived within 30 seconds"};
    EXPECT_EQ(http::describe(error), c.want);
    // The short form leaves out the stage and the URL, so one text fits every row.
    EXPECT_EQ(http::describe_line(error), "timed out: no answer arrived within 30 seconds");
  }
}

}  // namespace
