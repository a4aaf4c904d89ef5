#!/usr/bin/env python3
"""Runs a command while an HTTPS server with a self-signed certificate listens on 127.0.0.1.

Usage: run-with-tls-server.py COMMAND [ARGUMENTS...]

A fresh key and certificate (for 127.0.0.1, valid for a day, signed by itself and so by no
authority the client trusts) are made with the openssl program for every run. The server answers
every GET with the same body. The command gets the server's port in PELLMAR_TLS_PORT (Wine passes
it on to a Windows program) and its exit status becomes this script's.
"""

import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading

# The test program expects exactly this body.
BODY = b"served over TLS"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(BODY)))
        # One request per connection, so a later request never reuses a connection that an
        # earlier one opened with other certificate settings.
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, format, *args):
        sys.stderr.write("tls server: " + (format % args) + "\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def get_request(self):
        # The handshake happens on the connection's own thread at its first read, so a client
        # that rejects the certificate and drops the connection holds up no one.
        connection, address = self.socket.accept()
        connection.settimeout(30)
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        # A client that refuses the certificate ends the handshake: expected, so one line only.
        sys.stderr.write("tls server: connection from %s ended: %s\n" % (client_address[0], sys.exc_info()[1]))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as directory:
        key = os.path.join(directory, "key.pem")
        certificate = os.path.join(directory, "certificate.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key, "-out", certificate],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)

        server = Server(context)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        environment = dict(os.environ, PELLMAR_TLS_PORT=str(server.server_address[1]))
        try:
            status = subprocess.run(sys.argv[1:], env=environment).returncode
        finally:
            server.shutdown()
            server.server_close()
    sys.exit(status)


if __name__ == "__main__":
    main()
