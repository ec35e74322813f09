#!/usr/bin/env python3
"""Serves a folder of the web build as a real host would: a file with a gzip copy beside it
(NAME.gz, made by the build) goes out compressed with its content encoding to a browser that
takes gzip, and every file has its proper type (the wasm one among them).

  serve_web.py FOLDER [PORT]      (tools/serve-web.sh runs it on build/web)

The handler is also what the page's tests serve the build with.
"""
import functools
import http.server
import os
import sys

TYPES = {".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".pack": "application/octet-stream", ".data": "application/octet-stream",
         ".js": "text/javascript", ".json": "application/json", ".txt": "text/plain"}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def send_head(self):
        path = self.translate_path(self.path)
        takes_gzip = "gzip" in self.headers.get("Accept-Encoding", "")
        if os.path.isfile(path) and takes_gzip and os.path.isfile(path + ".gz"):
            try:
                f = open(path + ".gz", "rb")
            except OSError:
                return super().send_head()
            self.send_response(200)
            self.send_header("Content-Type", self.guess_type(path))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
            self.send_header("Vary", "Accept-Encoding")
            self.send_header("Last-Modified", self.date_time_string(int(os.path.getmtime(path))))
            self.end_headers()
            return f
        return super().send_head()

    def end_headers(self):
        # The page's script, its worker and its start page are asked for afresh each visit, as a
        # host serving a game that updates would; the large files may be kept by the browser.
        if self.path.split("?", 1)[0].endswith(("/", ".html", "sw.js", "page.js", "packs.json")):
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, *args):
        pass


def server(folder, port=0, handler=Handler):
    """A threading server of `folder` on 127.0.0.1 (port 0: any free one)."""
    return http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                           functools.partial(handler, directory=folder))


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    httpd = server(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 8080)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
