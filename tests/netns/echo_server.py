"""An HTTPS echo service that answers every GET with the caller's address.

    echo_server.py ADDRESS CERT KEY

listens on ADDRESS port 443, serving every connection with one certificate,
prints "ready" once it listens, and then one JSON line per connection when
that connection ends: {"peer": <the client's address>, "sni": <the name the
client asked for>, "requests": ["GET /ip", ...]}. A client that refuses the
certificate shows with no requests. Serves one connection at a time until
it is terminated; standard library only.
"""

import json
import socket
import ssl
import sys

# A client that stalls is cut off, so that the test that started it ends.
_TIMEOUT = 30


def _requests(tls):
    """Answers each request of one connection; returns their request lines."""
    lines = []
    with tls.makefile("rb") as reader:
        while True:
            request_line = reader.readline(65536).decode("latin-1").rstrip("\r\n")
            if not request_line:
                return lines
            while reader.readline(65536) not in (b"\r\n", b"\n", b""):
                pass
            method, target, _ = request_line.split(" ")
            lines.append(f"{method} {target}")
            body = (tls.getpeername()[0] + "\n").encode()
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                        b"Content-Length: %d\r\n\r\n%s" % (len(body), body))


def _serve(listener, context, names):
    while True:
        sock, peer = listener.accept()
        sock.settimeout(_TIMEOUT)
        names.clear()
        seen = {"peer": peer[0], "sni": None, "requests": []}
        try:
            with context.wrap_socket(sock, server_side=True) as tls:
                seen["requests"] = _requests(tls)
        except OSError:
            pass  # the client hung up or turned the certificate down
        finally:
            sock.close()
        seen["sni"] = names[0] if names else None
        print(json.dumps(seen), flush=True)


def main(address, cert, key):
    names = []
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.sni_callback = lambda _, name, __: names.append(name)
    listener = socket.create_server((address, 443), family=socket.AF_INET6)
    print("ready", flush=True)
    _serve(listener, context, names)


if __name__ == "__main__":
    main(*sys.argv[1:])
