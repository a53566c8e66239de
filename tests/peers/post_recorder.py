"""HTTP server that records what it is sent, for the post-update report.

Usage: post_recorder.py PORT RECORD
Listens on 127.0.0.1:PORT, prints "PORT <n>" once it does, and appends one
JSON line per request to RECORD: method, path, headers (in order) and body
(as Latin-1 text). The path picks the answer:

  /answer/N     200, N bytes with Content-Length (byte i = i % 251)
  /endless      200 without a length, bytes until the client goes
  /status/CODE  that status, body "status CODE"
  anything else 200, body "ok"
"""
import http.server
import json
import sys
import threading


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


class Recorder(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("latin-1")}
        with self.lock, open(self.server.record, "a") as out:
            out.write(json.dumps(entry) + "\n")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.record(self.rfile.read(length))
        parts = self.path.split("/")
        if self.path.startswith("/answer/"):
            self.answer(200, pattern(int(parts[2])))
        elif self.path.startswith("/status/"):
            self.answer(int(parts[2]), ("status " + parts[2]).encode())
        elif self.path == "/endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            block = pattern(65536)
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True
        else:
            self.answer(200, b"ok")

    do_GET = do_POST = do_PUT = handle_any


def main():
    port, record = int(sys.argv[1]), sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Recorder)
    server.daemon_threads = True
    server.record = record
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
