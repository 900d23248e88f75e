// The floor under the cost of a request: one connection through the CONNECT
// proxy, one TLS 1.3 handshake with SNI and verification of the chain and the
// name, one GET, its whole answer read, a close_notify and the close. It is
// what every request of a run has to do whatever client makes it, with
// OpenSSL directly and nothing else: no start-up, no HTTP library, no run.
//
//   zonekeeper_tls_floor PROXY_PORT HOST HEAD_FILE ITERATIONS full|resumed
//
// The proxy listens on 127.0.0.1:PROXY_PORT. HEAD_FILE holds the request's
// head, sent as it is (bench/request_cost.py passes the one zonekeeper sent).
// The certificates trusted are those of SSL_CERT_FILE or SSL_CERT_DIR, loaded
// as zonekeeper loads them: a file parsed whole, once; a directory looked up
// by subject hash as chains need it. One context serves every request, as a
// run's one store does. With "full" each handshake is a full one; with
// "resumed" each request offers the session of the one before it (the last
// TLS 1.3 ticket the host sent), as a run's later requests to one host do, and
// fails unless the host resumes it. The first request warms up what OpenSSL
// sets up once a process (its algorithms, the certificates a directory lookup
// keeps) and is always a full handshake; the CPU time, user plus system, of
// the ITERATIONS requests after it is printed as JSON.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "zonekeeper_tls_floor: %s\n", what.c_str());
  ERR_print_errors_fp(stderr);
  std::exit(1);
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long number(const char* text, const char* what, long most) {
  long value = 0;
  const std::string_view digits(text);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > most) {
    fail(std::string("bad ") + what + ": " + text);
  }
  return value;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) fail("the proxy hung up");
    data.remove_prefix(static_cast<size_t>(sent));
  }
}

// A tunnel to HOST:443. The proxy's answer is all there is to read: the
// service says nothing before the ClientHello.
int tunnel(const sockaddr_in& proxy, const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) != 0) {
    fail("cannot connect to the proxy");
  }
  // As libcurl does, so that the small handshake messages are not held back.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  send_all(fd, "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\n\r\n");
  std::string answer;
  char buffer[1024];
  while (answer.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) fail("the proxy hung up before answering CONNECT");
    answer.append(buffer, static_cast<size_t>(got));
  }
  if (!answer.starts_with("HTTP/1.1 200") || !answer.ends_with("\r\n\r\n")) {
    fail("the proxy turned CONNECT down: " + answer.substr(0, answer.find('\r')));
  }
  return fd;
}

// The length an answer's head announces; the echo service always sends one.
size_t content_length(std::string_view head) {
  constexpr std::string_view kName = "\r\ncontent-length:";
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(kName);
  if (at == std::string::npos) fail("the answer has no Content-Length");
  const char* digits = lower.c_str() + at + kName.size();
  while (*digits == ' ') ++digits;
  size_t length = 0;
  if (std::from_chars(digits, lower.c_str() + lower.size(), length).ec != std::errc()) {
    fail("bad Content-Length");
  }
  return length;
}

// Reads the whole answer: its head, then as many body bytes as it announces.
void read_answer(SSL* ssl) {
  std::string answer;
  char buffer[16384];
  size_t head_end = std::string::npos;
  size_t want = 0;
  while (head_end == std::string::npos || answer.size() < want) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) fail("the connection closed inside the answer");
    answer.append(buffer, static_cast<size_t>(got));
    if (head_end == std::string::npos &&
        (head_end = answer.find("\r\n\r\n")) != std::string::npos) {
      want = head_end + 4 + content_length(std::string_view(answer).substr(0, head_end + 2));
    }
  }
  if (!answer.starts_with("HTTP/1.1 200 "))
    fail("the answer is no 200: " + answer.substr(0, answer.find('\r')));
}

// The TLS 1.3 handshake on `fd`, resuming `offered` unless it is null.
SSL* handshake(SSL_CTX* context, int fd, const std::string& host, SSL_SESSION* offered) {
  SSL* ssl = SSL_new(context);
  if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
      SSL_set1_host(ssl, host.c_str()) != 1) {
    fail("cannot set up the connection");
  }
  if (offered && SSL_set_session(ssl, offered) != 1) fail("cannot offer the session");
  if (SSL_connect(ssl) != 1) fail("the TLS handshake failed");
  // Offered as a default client offers it, TLS 1.2 too; the world picks 1.3.
  if (SSL_version(ssl) != TLS1_3_VERSION) fail("the handshake was not TLS 1.3");
  // A full handshake in its place would measure the wrong floor.
  if (offered && !SSL_session_reused(ssl)) fail("the host did not resume the session offered");
  return ssl;
}

// The session the next request offers: TLS 1.3 tickets come after the
// handshake, so it is taken once the answer is read.
SSL_SESSION* ticket(SSL* ssl) {
  SSL_SESSION* session = SSL_get1_session(ssl);
  if (!session || !SSL_SESSION_is_resumable(session)) fail("the host sent no ticket");
  return session;
}

// One request. With `session` set, it offers *session (none: a full
// handshake) and leaves there the one to offer next.
void one_request(SSL_CTX* context, const sockaddr_in& proxy, const std::string& host,
                 const std::string& head, SSL_SESSION** session) {
  const int fd = tunnel(proxy, host);
  SSL* ssl = handshake(context, fd, host, session ? *session : nullptr);
  if (SSL_write(ssl, head.data(), static_cast<int>(head.size())) != static_cast<int>(head.size())) {
    fail("cannot send the request");
  }
  read_answer(ssl);
  if (session) {
    SSL_SESSION_free(*session);
    *session = ticket(ssl);
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
}

bool resumed_mode(const std::string& mode) {
  if (mode != "full" && mode != "resumed") fail("the mode is full or resumed, not " + mode);
  return mode == "resumed";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6)
    fail("usage: zonekeeper_tls_floor PROXY_PORT HOST HEAD_FILE ITERATIONS full|resumed");
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_port = htons(static_cast<uint16_t>(number(argv[1], "port", 65535)));
  proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string host = argv[2];
  std::ifstream file(argv[3], std::ios::binary);
  std::stringstream head;
  head << file.rdbuf();
  const std::string request = head.str();
  if (!file || request.empty()) fail(std::string("cannot read ") + argv[3]);
  const long iterations = number(argv[4], "iteration count", 1000000);
  const std::string mode = argv[5];
  const bool resume = resumed_mode(mode);

  const char* cert_file = std::getenv("SSL_CERT_FILE");
  const char* cert_dir = std::getenv("SSL_CERT_DIR");
  if (!cert_file && !cert_dir) fail("neither SSL_CERT_FILE nor SSL_CERT_DIR is set");
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context || SSL_CTX_load_verify_locations(context, cert_file, cert_dir) != 1) {
    fail("cannot set up the TLS context");
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);

  SSL_SESSION* session = nullptr;
  SSL_SESSION** resumed = resume ? &session : nullptr;
  one_request(context, proxy, host, request, resumed);
  const double start = cpu_ms();
  for (long i = 0; i < iterations; ++i) one_request(context, proxy, host, request, resumed);
  const double spent = cpu_ms() - start;
  std::printf("{\"mode\": \"%s\", \"iterations\": %ld, \"cpu_ms_per_request\": %.4f}\n",
              mode.c_str(), iterations, spent / static_cast<double>(iterations));
  SSL_SESSION_free(session);
  SSL_CTX_free(context);
  return 0;
}
