"""End-to-end tests of what a run makes of the TLS variables in its
environment: SSLKEYLOGFILE is never honoured, so no connection's secrets
are written anywhere; SSL_CERT_FILE and SSL_CERT_DIR must name a regular
file and directories, and OPENSSL_CONF a regular file, or each echo service
fails at once (a FIFO would otherwise keep the run waiting for a writer for
ever); and a hashed entry of SSL_CERT_DIR that is no regular file is passed
over unread.
"""

import os
import shutil
import socket
import tempfile
import unittest
from typing import NamedTuple

from cases import IP4, WorldCase, config, created, host, listing_line, report, zone
from test_addresses import URL4, URL4_SECOND, no_address

H = "h.example.com"
ONE_HOST = config(zone("z1", host(H)))
# Shorter than any run that hangs, longer than any that does not.
RUN_TIMEOUT = 20


# The requests of a run of ONE_HOST that completes in an empty zone.
COMPLETED = ["GET api-ipv4.ip.sb/ip", listing_line("z1"), *created("z1", "A", H)]


class KeyLogTest(WorldCase):
    def test_no_key_log_is_written_wherever_sslkeylogfile_points(self):
        folder = tempfile.TemporaryDirectory(prefix="zk-keylog-")
        self.addCleanup(folder.cleanup)
        # An absolute path, and one relative to the run's own directory.
        for value in (os.path.join(folder.name, "keys.log"), "keys.log"):
            with self.subTest(value):
                self.cf.add_zone("z1")
                result = self.zonekeeper(ONE_HOST, env={"SSLKEYLOGFILE": value})
                self.assert_completed(result, report(a=(1, 0, 0, 0)), COMPLETED)
                self.assertEqual((result.files, os.listdir(folder.name)), (["api-key.json", "config.json"], []))


class Trust(NamedTuple):
    name: str
    env: dict            # "{x}" in a value is the path of x below
    named: str = ""      # the location that the cause names; "" when the run completes
    why: str = ""        # what is wrong with it


class TrustLocationTest(WorldCase):
    def setUp(self):
        super().setUp()
        folder = tempfile.TemporaryDirectory(prefix="zk-trust-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.paths = {"fifo": os.path.join(folder.name, "fifo"), "socket": os.path.join(folder.name, "socket"),
                      "missing": os.path.join(folder.name, "missing"), "bundle": self.world.ca.bundle,
                      "hashed": self.world.ca.hashed_dir}
        os.mkfifo(self.paths["fifo"])
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(self.paths["socket"])
        listener.listen()

    def test_trust_locations_must_be_a_regular_file_and_directories(self):
        no_file, no_dir = "not a regular file", "not a directory"
        cases = [
            Trust("SSL_CERT_FILE names a FIFO", {"SSL_CERT_FILE": "{fifo}"}, "{fifo}", no_file),
            Trust("SSL_CERT_FILE names a socket", {"SSL_CERT_FILE": "{socket}"}, "{socket}", no_file),
            Trust("SSL_CERT_FILE names a device", {"SSL_CERT_FILE": "/dev/null"}, "/dev/null", no_file),
            Trust("SSL_CERT_FILE names a directory", {"SSL_CERT_FILE": "{hashed}"}, "{hashed}", no_file),
            Trust("SSL_CERT_DIR names a FIFO", {"SSL_CERT_FILE": None, "SSL_CERT_DIR": "{fifo}"}, "{fifo}", no_dir),
            Trust("SSL_CERT_DIR names a file", {"SSL_CERT_FILE": None, "SSL_CERT_DIR": "{bundle}"}, "{bundle}",
                  no_dir),
            Trust("SSL_CERT_DIR lists a directory, then a FIFO",
                  {"SSL_CERT_FILE": None, "SSL_CERT_DIR": "{hashed}:{fifo}"}, "{fifo}", no_dir),
            Trust("SSL_CERT_DIR names no directory", {"SSL_CERT_FILE": None, "SSL_CERT_DIR": "{missing}"},
                  "{missing}", "No such file or directory"),
            Trust("SSL_CERT_FILE good, SSL_CERT_DIR a socket", {"SSL_CERT_DIR": "{socket}"}, "{socket}", no_dir),
            Trust("SSL_CERT_DIR with empty names around a directory",
                  {"SSL_CERT_FILE": None, "SSL_CERT_DIR": "::{hashed}:"}),
        ]
        for case in cases:
            with self.subTest(case.name):
                self.cf.add_zone("z1")
                env = {k: v if v is None else v.format(**self.paths) for k, v in case.env.items()}
                result = self.zonekeeper(ONE_HOST, env=env, timeout=RUN_TIMEOUT)
                if not case.named:
                    self.assert_completed(result, report(a=(1, 0, 0, 0)), COMPLETED)
                    self.assertEqual(self.cf.zones["z1"][0]["content"], IP4)
                    continue
                why = ("no trusted certificates: cannot load trusted certificates from "
                       f"{case.named.format(**self.paths)}: {case.why}")
                self.assertEqual((result.status, result.stdout.decode(), result.diagnostic()),
                                 (75, "Could not fetch IP4, quitting\n", no_address("IPv4", why, why, third=why)))
                self.assertEqual(result.requests, [])

    def test_openssl_conf_must_name_a_regular_file(self):
        config_file = os.path.join(self.folder, "openssl.cnf")
        with open(config_file, "w") as f:
            f.write("openssl_conf = zk\n[zk]\n")
        cases = [("a FIFO", self.paths["fifo"], "not a regular file"),
                 ("a socket", self.paths["socket"], "not a regular file"),
                 ("a device", "/dev/zero", "not a regular file"),
                 ("a directory", self.folder, "not a regular file"),
                 ("nothing", self.paths["missing"], "No such file or directory"),
                 ("a regular file", config_file, None)]
        for name, path, why in cases:
            with self.subTest(name):
                self.cf.add_zone("z1")
                result = self.zonekeeper(ONE_HOST, env={"OPENSSL_CONF": path}, timeout=RUN_TIMEOUT)
                if why is None:
                    self.assert_completed(result, report(a=(1, 0, 0, 0)), COMPLETED)
                    continue
                cause = f"unusable OpenSSL configuration: cannot read the OpenSSL configuration from {path}: {why}"
                self.assertEqual((result.status, result.stdout.decode(), result.diagnostic()),
                                 (75, "Could not fetch IP4, quitting\n", no_address("IPv4", cause, cause, third=cause)))
                self.assertEqual(result.requests, [])

    def test_hashed_entries_that_are_no_regular_file_are_passed_over(self):
        (entry,) = os.listdir(self.world.ca.hashed_dir)
        subject_hash = entry.split(".")[0]
        fifo_link = os.path.join(self.folder, "fifo-link")
        os.symlink(self.paths["fifo"], fifo_link)
        # What <hash>.0 is; <hash>.1 is the world's CA, when it is there.
        cases = [("a FIFO", lambda path: os.mkfifo(path)),
                 ("a link to a FIFO", lambda path: os.symlink(fifo_link, path)),
                 ("a socket", lambda path: os.symlink(self.paths["socket"], path)),
                 ("a device", lambda path: os.symlink("/dev/zero", path))]
        for name, make in cases:
            for ca_follows in (True, False):
                with self.subTest(f"{name}, the CA after it: {ca_follows}"):
                    directory = tempfile.mkdtemp(prefix="hashed-", dir=self.folder)
                    make(os.path.join(directory, subject_hash + ".0"))
                    if ca_follows:
                        shutil.copy(self.world.ca.bundle, os.path.join(directory, subject_hash + ".1"))
                    self.cf.add_zone("z1")
                    result = self.zonekeeper(ONE_HOST, env={"SSL_CERT_FILE": None, "SSL_CERT_DIR": directory},
                                             timeout=RUN_TIMEOUT)
                    if ca_follows:
                        self.assert_completed(result, report(a=(1, 0, 0, 0)), COMPLETED)
                        continue
                    why = ("certificate rejected: SSL certificate problem: unable to get local issuer "
                           "certificate")
                    self.assertEqual((result.status, result.stdout.decode(), result.diagnostic()),
                                     (75, "Could not fetch IP4, quitting\n", no_address("IPv4", why, why, third=why)))


if __name__ == "__main__":
    unittest.main()
