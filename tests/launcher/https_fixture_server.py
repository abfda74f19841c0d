#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the cover-download tests.

usage: https_fixture_server.py CERT KEY FOLDER
Serves files of FOLDER under /files/, and these answers: /missing (404), /html (200, a web page),
/to-http (302 to plain http), /to-https (302 to /files/cover.png), /big (9 MiB without a length),
/hang (no answer for a minute). Prints the chosen port on a line of its own once it listens.
"""
import http.server
import os
import ssl
import sys
import time

cert, key, folder = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        port = self.server.server_address[1]
        if self.path.startswith("/files/"):
            name = os.path.basename(self.path)
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"not here")
        elif self.path == "/html":
            self.answer(200, b"<html><body>" + b"x" * 4000 + b"</body></html>")
        elif self.path == "/to-http":
            self.answer(302, b"", [("Location", "http://127.0.0.1:%d/files/cover.png" % port)])
        elif self.path == "/to-https":
            self.answer(302, b"", [("Location", "https://127.0.0.1:%d/files/cover.png" % port)])
        elif self.path == "/big":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"z" * 65536
            try:
                for _ in range(144):
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass
        elif self.path == "/hang":
            time.sleep(60)
        else:
            self.answer(404, b"not here")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
