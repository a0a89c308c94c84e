#!/usr/bin/env python3
"""A small bakery website on loopback, with the faults a site audit should find.

Prints its origin (http://127.0.0.1:PORT) on the first line of standard output and
serves until it is stopped. Redirects, server errors and a redirect loop are routes
here; everything else is a file under site/.
"""
import http.server
import os
import socketserver
import sys

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")

REDIRECTS = {
    "/old-menu": (301, "/menu.html"),
    "/seasonal": (302, "/seasonal-2025"),
    "/seasonal-2025": (301, "/menu.html"),
    "/blog/old-index.html": (301, "/blog/"),
    "/history": (302, "/history-2"),
    "/history-2": (302, "/history"),
}
STATUSES = {
    "/opening-hours.html": 500,
    "/cakes.html": 503,
    "/discontinued.html": 410,
}
TEMPLATED = {"/robots.txt", "/sitemap.xml"}


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=SITE, **kwargs)

    def log_message(self, *args):
        pass

    def origin(self):
        return "http://%s:%d" % self.server.server_address[:2]

    def send_text(self, status, body, ctype="text/html; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def route(self):
        path = self.path.split("?", 1)[0]
        if path in REDIRECTS:
            status, target = REDIRECTS[path]
            self.send_response(status)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if path in STATUSES:
            self.send_text(STATUSES[path], "<html><title>Error</title><h1>Error</h1></html>")
            return True
        if path in TEMPLATED:
            with open(os.path.join(SITE, path.lstrip("/")), encoding="utf-8") as f:
                body = f.read().replace("@ORIGIN@", self.origin())
            ctype = "application/xml" if path.endswith(".xml") else "text/plain"
            self.send_text(200, body, ctype)
            return True
        return False

    def do_GET(self):
        if not self.route():
            super().do_GET()

    def do_HEAD(self):
        if not self.route():
            super().do_HEAD()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    with Server(("127.0.0.1", port), Handler) as server:
        print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
