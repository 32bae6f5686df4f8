#!/usr/bin/env python3
"""A time-stamp server on 127.0.0.1 for the signing tests, answering with real openssl.

RFC 3161 requests (Content-Type application/timestamp-query) get `openssl ts -reply`. Legacy
Authenticode requests (base64 of a DER TimeStampRequest, as osslsigncode -t sends them) get a
base64 PKCS #7 SignedData over the signature's bytes, made by `openssl cms -sign`.

Usage: tsa_server.py [--only rfc3161|authenticode] DIR PORTFILE
       tsa_server.py --silent PORTFILE
       tsa_server.py --endless PORTFILE
DIR holds tsa.pem (the time-stamping certificate), tsa.key and tsa-issuers.pem (the
certificates above it). The server binds a free port on 127.0.0.1, writes its number to
PORTFILE and serves until it is killed. With --silent it accepts each connection and never
answers, as a server that hangs does; with --only it answers requests of that protocol and
refuses the other's (HTTP 400), as a server that speaks one protocol does. With --endless it
reads each request and answers 200 with a body that never ends, as fast as the client reads it.
"""
import base64
import http.server
import os
import socket
import subprocess
import sys
import tempfile

TS_CONFIG = """\
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = {dir}
serial = {dir}/tsaserial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
certs = {dir}/tsa-issuers.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def der_element(data, at):
    """Returns (tag, start of content, end of content) of the DER element at `at`."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def legacy_signature_bytes(request):
    """The signature to countersign: the OCTET STRING inside the request's content [0]."""
    _, body, _ = der_element(request, 0)            # TimeStampRequest SEQUENCE
    _, _, after_oid = der_element(request, body)     # countersignature type OID
    _, content, _ = der_element(request, after_oid)  # ContentInfo SEQUENCE
    _, _, after_type = der_element(request, content)  # content type OID (data)
    _, explicit, _ = der_element(request, after_type)  # [0] EXPLICIT
    tag, start, end = der_element(request, explicit)
    if tag != 0x04:
        raise ValueError("no OCTET STRING in the time-stamp request")
    return request[start:end]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        rfc3161 = self.headers.get("Content-Type") == "application/timestamp-query"
        if self.server.only not in (None, "rfc3161" if rfc3161 else "authenticode"):
            self.send_error(400, "this server speaks " + self.server.only + " only")
            return
        try:
            if rfc3161:
                reply, kind = self.rfc3161(body), "application/timestamp-reply"
            else:
                reply, kind = self.legacy(body), "application/octet-stream"
        except (ValueError, subprocess.CalledProcessError) as error:
            self.send_error(500, str(error))
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def rfc3161(self, query):
        with tempfile.TemporaryDirectory(dir=self.server.dir) as tmp:
            query_file = os.path.join(tmp, "query.tsq")
            with open(query_file, "wb") as f:
                f.write(query)
            return subprocess.run(
                ["openssl", "ts", "-reply", "-config", self.server.config, "-queryfile", query_file],
                check=True, capture_output=True).stdout

    def legacy(self, body):
        signature = legacy_signature_bytes(base64.b64decode(body))
        d = self.server.dir
        signed = subprocess.run(
            ["openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-md", "sha256",
             "-signer", f"{d}/tsa.pem", "-inkey", f"{d}/tsa.key", "-certfile", f"{d}/tsa-issuers.pem"],
            input=signature, check=True, capture_output=True).stdout
        return base64.b64encode(signed)

    def log_message(self, *args):
        pass


def write_port(port_file, port):
    # Written under another name and renamed, so a reader never sees half a number.
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)


def serve_silently(port_file):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    write_port(port_file, listener.getsockname()[1])
    held = []
    while True:
        held.append(listener.accept()[0])


class EndlessHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.end_headers()
        chunk = b"\x30" * 65536
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass

    def log_message(self, *args):
        pass


def main():
    if sys.argv[1] == "--silent":
        serve_silently(sys.argv[2])
        return
    if sys.argv[1] == "--endless":
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), EndlessHandler)
        server.daemon_threads = True
        write_port(sys.argv[2], server.server_address[1])
        server.serve_forever()
        return
    only = None
    if sys.argv[1] == "--only":
        only = sys.argv[2]
        del sys.argv[1:3]
    directory, port_file = sys.argv[1], sys.argv[2]
    config = os.path.join(directory, "ts.cnf")
    with open(config, "w") as f:
        f.write(TS_CONFIG.format(dir=directory))
    with open(os.path.join(directory, "tsaserial"), "w") as f:
        f.write("01\n")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.dir, server.config, server.only = directory, config, only
    write_port(port_file, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
