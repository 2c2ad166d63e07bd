#!/usr/bin/env python3
"""Stand-in for the release file store and the crash-report ingest, on 127.0.0.1.

    release_store.py --folder DIR --port N --settings FILE
                     [--control FILE] [--requests FILE] [--reports FILE]

Serves the files of DIR under the store's folder of release files (the version text, the two
packages) and answers each package's MD5 text, computed from the package as it is at the moment of
the request, as "<digest>  <name>". Takes crash-report envelopes at /api/<project>/envelope/ and
prints one line per event ("crash report <level>: <message>").

The folder and the file names are the installer's build settings: --settings names the build
tree's qs_settings.json (beside its generated qs_settings.hpp).

Records (optional): --requests appends one JSON line per request ({"path", "status", "bytes"});
--reports appends one JSON line per crash report ({"level", "message", "extra"}).

Control (optional): --control names a JSON file read afresh at every request, keys:
  missing     list of file names answered with 404
  digests     {name of an MD5 text, or of the version text: the text to answer instead}
  cut         {file name: {"after": N, "gate": PATH, "drop": true}}: send the first N bytes of the
              body, wait until the file PATH exists (when given), then drop the connection, or with
              "drop" false send the rest; while it waits, a byte every 300 ms keeps the transfer
              moving, except the body's last
  bytes_per_second  pace of every package body (default: as fast as the connection takes it)
  coding      {package name: transfer coding}: the package is answered with that Transfer-Encoding
              beside a Content-Length of 1000 and "Connection: close", and its body (not encoded)
              ends when the connection closes
  status      {file name: [code, text]}: that file is answered with that status and text
Standard library only.
"""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "standins"))
from standin_control import read_json  # noqa: E402

CHUNK = 16384


def append_json(path, lock, entry):
    if not path:
        return
    with lock, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def envelope_events(body):
    """The event payloads of a Sentry envelope: a header line, then item headers and payloads."""
    lines = body.split(b"\n", 1)
    rest = lines[1] if len(lines) > 1 else b""
    while rest:
        head, _, rest = rest.partition(b"\n")
        try:
            item = json.loads(head)
        except ValueError:
            return
        length = item.get("length")
        if length is None:
            payload, _, rest = rest.partition(b"\n")
        else:
            payload, rest = rest[:length], rest[length + 1:]
        if item.get("type") == "event":
            try:
                yield json.loads(payload)
            except ValueError:
                continue


def make_handler(opts, settings):
    prefix = f"/{settings['QS_RELEASE_FILES_PATH']}/"
    installer, ccx = settings["QS_WIN_INSTALLER_FILE"], settings["QS_CCX_FILE"]
    # Each MD5 text and the package it publishes.
    digest_of = {settings["QS_WIN_INSTALLER_MD5_FILE"]: installer, settings["QS_CCX_MD5_FILE"]: ccx}
    served = {installer, ccx, settings["QS_VERSION_FILE"], *digest_of}

    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self, status, sent):
            append_json(opts.requests, lock, {"path": self.path, "status": status, "bytes": sent})

        def answer(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.record(status, len(body))

        def do_GET(self):
            control = read_json(opts.control)
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            name = path[len(prefix):] if path.startswith(prefix) else None
            if name not in served or name in control.get("missing", []):
                return self.answer(404, b"Not Found", "text/plain")
            if name in control.get("status", {}):
                code, text = control["status"][name]
                return self.answer(code, text.encode(), "text/html; charset=utf-8")
            if name in control.get("digests", {}):
                return self.answer(200, control["digests"][name].encode(), "text/plain; charset=utf-8")
            if name in digest_of:
                try:
                    with open(os.path.join(opts.folder, digest_of[name]), "rb") as f:
                        digest = hashlib.md5(f.read()).hexdigest()
                except OSError:
                    return self.answer(404, b"Not Found", "text/plain")
                return self.answer(200, f"{digest}  {digest_of[name]}\n".encode(), "text/plain; charset=utf-8")
            try:
                with open(os.path.join(opts.folder, name), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404, b"Not Found", "text/plain")
            if name.endswith(".txt"):
                return self.answer(200, body, "text/plain; charset=utf-8")
            self.send_package(body, control.get("cut", {}).get(name), control.get("bytes_per_second"),
                              control.get("coding", {}).get(name))

        def send_package(self, body, cut, rate, coding):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if coding is None:
                self.send_header("Content-Length", str(len(body)))
            else:
                # A careless server: a transfer coding beside a length that is not the body's.
                self.send_header("Transfer-Encoding", coding)
                self.send_header("Content-Length", "1000")
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            limit = len(body) if cut is None else min(int(cut.get("after", 0)), len(body))
            sent = 0
            try:
                while sent < limit:
                    piece = body[sent:min(limit, sent + CHUNK)]
                    self.wfile.write(piece)
                    self.wfile.flush()
                    sent += len(piece)
                    if rate:
                        time.sleep(len(piece) / float(rate))
                if cut is not None:
                    gate = cut.get("gate")
                    while gate and not os.path.exists(gate):
                        if sent < len(body) - 1:
                            self.wfile.write(body[sent:sent + 1])
                            self.wfile.flush()
                            sent += 1
                        time.sleep(0.3)
                    if cut.get("drop", True):
                        self.close_connection = True
                        self.connection.shutdown(2)
                    else:
                        self.wfile.write(body[sent:])
                        sent = len(body)
                        cut = None
            except OSError:
                pass
            self.record(200 if cut is None else "cut", sent)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            path = urllib.parse.urlsplit(self.path).path
            if not (path.startswith("/api/") and path.endswith("/envelope/")):
                return self.answer(404, b"Not Found", "text/plain")
            for event in envelope_events(body):
                level = event.get("level", "?")
                message = (event.get("message") or {}).get("formatted") or json.dumps(event.get("exception"))
                append_json(opts.reports, lock, {"level": level, "message": message, "extra": event.get("extra")})
                print(f"crash report {level}: {message}", flush=True)
            self.answer(200, b"{}", "application/json")

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--folder", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--settings", required=True, help="the build tree's qs_settings.json")
    ap.add_argument("--control")
    ap.add_argument("--requests")
    ap.add_argument("--reports")
    opts = ap.parse_args()
    with open(opts.settings, encoding="utf-8") as f:
        settings = json.load(f)
    server = Server(("127.0.0.1", opts.port), make_handler(opts, settings))
    print(f"release store: http://127.0.0.1:{opts.port} serving {opts.folder}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
