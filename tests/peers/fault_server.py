"""HTTP server for tests that misbehaves on request, on 127.0.0.1.

Usage: fault_server.py [--max-requests N] [--idle-seconds S] [--port P] [--files FOLDER]
Prints "PORT <n>" once it listens (on port P, by default a free one). It ends by itself after N requests or after
S seconds without a connection. The path of each request picks the answer:

  /ok/N                 200, N bytes, with Content-Length
  /status/CODE          that status, a short body
  /cut/N/SENT           Content-Length N, SENT bytes, then the connection closes
  /long-length/N/LEN    Content-Length LEN (more than N), N bytes, then close
  /short-length/N/LEN   Content-Length LEN (less than N), N bytes, then close
  /stall/N/MS           Content-Length N, half the bytes, MS milliseconds of silence, the rest
  /stall-head/MS        MS milliseconds of silence before the answer
  /slow-headers/COUNT/MS  the status line, then COUNT header lines MS milliseconds
                        apart, then a 2-byte body
  /trickle/N/RATE       Content-Length N, the body at RATE bytes a second
  /close                the connection closes before any answer
  /echo                 200, the body is the request as received (head and body)
  /headers/COUNT/SIZE   200 with COUNT headers of SIZE bytes each
  /continue-flood       "100 Continue" heads without end until the client leaves
  /loop                 302 to itself
  /refuse-echoing       401 whose reason phrase repeats the Basic credentials sent, as careless servers do
  /fuzz/SEED            a random status line, headers and body from SEED, then close
  /turns/NAME           the file NAME of the --files folder, but its K-th request
                        gets NAME.K instead when that file exists there: a server
                        whose answer to the same address changes between fetches;
                        when NAME.status is there, its number is the answer's status
  /endless/EXT/...      for a name ending in .EXT: 200 without a length and a body
                        without end (until the client leaves); any other name: 200,
                        a short body (the rest of a release)
  /huge-length/EXT/LEN/...  the same, with Content-Length LEN for the endless body
  /resume/N/SCRIPT/...  a file of N bytes served as a server that keeps its files
                        would: ETag, Last-Modified, and Range with If-Range honoured.
                        SCRIPT is a comma list, one entry for each request to this
                        same path in turn (the last one repeats); an entry is a
                        "+" list of these tokens:
                          tagX      the file is version X (ETag "X", a date and
                                    contents of X's own); the default is "a"
                          cutK      the connection closes before file byte K
                          lm        Last-Modified only, no ETag
                          weak      a weak ETag only, no Last-Modified
                          norange   Range is ignored: always the whole file
                          noifrange If-Range is ignored: a range also of another version
                          badrange  a range answer begins one byte before the one asked
                          r416      a range request is answered 416
                          sCODE     the answer is status CODE
                          refuse    "Accept-Ranges: none"
                          bare      neither ETag nor Last-Modified
                          endless   a range answer has no Content-Length and goes on
                                    past the file's end without end

Body bytes are byte i = i % 251, so that cuts and shifts show; a /resume file of
version X has byte i = (i + sum of X's bytes) % 251. Every request is logged to
standard error as "REQUEST <path> range=<Range> if-range=<If-Range>" ("-" for none).
"""
import argparse
import base64
import binascii
import email.utils
import os
import random
import socket
import socketserver
import sys
import threading
import time

MAX_HEAD = 64 * 1024
MAX_BODY = 1024 * 1024


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


def version_seed(tag):
    return sum(tag.encode("latin-1")) % 251


def versioned(n, tag):
    seed = version_seed(tag)
    block = bytes((i + seed) % 251 for i in range(251))
    return (block * (n // 251 + 1))[:n]


def send_without_end(sock, first=b""):
    """Sends `first`, then pattern bytes until the client leaves."""
    sock.sendall(first)
    block = pattern(251 * 256)
    while True:
        sock.sendall(block)


def request_header(request, wanted):
    for line in request.partition(b"\r\n\r\n")[0].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == wanted:
            return value.strip().decode("latin-1")
    return None


def head(status, headers):
    lines = ["HTTP/1.1 " + status] + ["%s: %s" % h for h in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def fuzz_answer(seed):
    rnd = random.Random(seed)
    pick = rnd.random

    def junk(n):
        return bytes(rnd.randrange(256) for _ in range(n))

    status_lines = [
        b"HTTP/1.1 200 OK", b"HTTP/1.1 404 Not Found", b"HTTP/1.0 301 Moved", b"HTTP/1.1 999 X",
        b"HTTP/1.1 abc", b"HTTP/1.1", b"HTTP/1.1 -1 neg", b"HTTP/1.1 20000000000000 big", b"garbage",
        b"", b"HTTP/2 200", b"ICY 200 OK", b"HTTP/1.1 200 " + b"R" * rnd.randrange(1, 20000),
    ]
    status = rnd.choice(status_lines) if pick() < 0.8 else junk(rnd.randrange(1, 64))
    body = junk(rnd.randrange(0, 20000))
    headers = []
    for _ in range(rnd.choice([0, 1, 3, 10, 50, 2000])):
        kind = pick()
        if kind < 0.2:
            headers.append(b"Content-Length: " + rnd.choice([
                str(len(body)).encode(), str(len(body) + rnd.randrange(1, 9)).encode(),
                str(max(0, len(body) - rnd.randrange(1, 9))).encode(), b"-5", b"abc", b"99999999999999999999",
                b"", b"10, 20", b" 12 "]))
        elif kind < 0.3:
            headers.append(b"Transfer-Encoding: " + rnd.choice([b"chunked", b"gzip", b"chunked, chunked", b"x"]))
        elif kind < 0.35:
            headers.append(b"Location: " + rnd.choice([b"/fuzz/%d" % rnd.randrange(1 << 30), b"ftp://x/",
                                                      b"file:///etc/passwd", b"http://[::1", junk(20)]))
        elif kind < 0.4:
            headers.append(junk(rnd.randrange(1, 200)))
        elif kind < 0.45:
            headers.append(b"X-Long: " + b"v" * rnd.randrange(1, 200000))
        else:
            headers.append(b"X-H%d: %d" % (rnd.randrange(1000), rnd.randrange(1 << 30)))
    if any(h.lower().startswith(b"transfer-encoding: chunked") for h in headers) and pick() < 0.7:
        out, rest = b"", body
        while rest:
            n = rnd.randrange(1, 5000)
            size = b"%x" % n if pick() < 0.9 else rnd.choice([b"zz", b"-1", b"ffffffffffffffffff", b""])
            out += size + b"\r\n" + rest[:n] + b"\r\n"
            rest = rest[n:]
        body = out + (b"0\r\n\r\n" if pick() < 0.8 else b"")
    eol = b"\r\n" if pick() < 0.9 else b"\n"
    data = eol.join([status] + headers) + eol + eol + body
    if pick() < 0.1:
        data = data[:rnd.randrange(len(data) + 1)]
    return data


def basic_credentials(request):
    """The "user:password" of a request's Basic authorization, empty when it has none."""
    for line in request.partition(b"\r\n\r\n")[0].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        scheme, _, token = value.strip().partition(b" ")
        if name.strip().lower() == b"authorization" and scheme.lower() == b"basic":
            try:
                return base64.b64decode(token, validate=True).decode("latin-1")
            except (binascii.Error, ValueError):
                return ""
    return ""


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.server.count_request()
        self.request.settimeout(30)

    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            if len(data) > MAX_HEAD:
                return None
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            data += chunk
        head_bytes, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head_bytes.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                try:
                    length = min(int(value.strip()), MAX_BODY)
                except ValueError:
                    return None
        while len(body) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            body += chunk
        return head_bytes + b"\r\n\r\n" + body[:length]

    def handle(self):
        try:
            while True:
                request = self.read_request()
                if request is None:
                    return
                target = request.split(b" ", 2)[1].decode("latin-1") if b" " in request else "/"
                if "://" in target:  # asked as a proxy
                    target = "/" + target.split("://", 1)[1].partition("/")[2]
                parts = [p for p in target.split("?")[0].split("/") if p]
                if not self.answer(parts, request):
                    return
                self.server.count_request()
        except (OSError, ValueError, IndexError):
            return

    def send(self, data):
        self.request.sendall(data)

    def answer(self, parts, request):
        """Sends the answer; False when the connection is to be closed."""
        what = parts[0] if parts else ""
        nums = [int(p) for p in parts[1:] if p.isdigit()]
        if what == "ok":
            self.send(head("200 OK", [("Content-Length", nums[0])]) + pattern(nums[0]))
            return True
        if what == "status":
            body = b"status page"
            self.send(head("%d Status" % nums[0], [("Content-Length", len(body))]) + body)
            return True
        if what == "cut":
            self.send(head("200 OK", [("Content-Length", nums[0])]) + pattern(nums[1]))
            return False
        if what in ("long-length", "short-length"):
            self.send(head("200 OK", [("Content-Length", nums[1]), ("Connection", "close")]) + pattern(nums[0]))
            return False
        if what == "stall":
            body = pattern(nums[0])
            self.send(head("200 OK", [("Content-Length", nums[0])]) + body[: nums[0] // 2])
            time.sleep(nums[1] / 1000.0)
            self.send(body[nums[0] // 2:])
            return True
        if what == "stall-head":
            time.sleep(nums[0] / 1000.0)
            self.send(head("200 OK", [("Content-Length", 2)]) + b"ok")
            return True
        if what == "slow-headers":
            self.send(b"HTTP/1.1 200 OK\r\n")
            for i in range(nums[0]):
                time.sleep(nums[1] / 1000.0)
                self.send(b"X-Slow-%d: %d\r\n" % (i, i))
            self.send(b"Content-Length: 2\r\n\r\nok")
            return True
        if what == "trickle":
            size, rate = nums[0], max(nums[1], 1)
            piece = max(rate // 10, 1)
            body = pattern(size)
            self.send(head("200 OK", [("Content-Length", size)]))
            for at in range(0, size, piece):
                time.sleep(piece / rate)
                self.send(body[at:at + piece])
            return True
        if what == "close":
            return False
        if what == "echo":
            self.send(head("200 OK", [("Content-Length", len(request))]) + request)
            return True
        if what == "headers":
            filler = "h" * nums[1]
            self.send(head("200 OK", [("X-Filler-%d" % i, filler) for i in range(nums[0])] +
                           [("Content-Length", 2)]) + b"ok")
            return True
        if what == "continue-flood":
            while True:
                self.send(b"HTTP/1.1 100 Continue\r\nX-Pad: " + b"p" * 1000 + b"\r\n\r\n")
        if what == "loop":
            self.send(head("302 Found", [("Location", "/loop"), ("Content-Length", 0)]))
            return True
        if what == "refuse-echoing":
            self.send(head("401 Refused for " + basic_credentials(request), [("Content-Length", 0)]))
            return True
        if what == "fuzz":
            self.send(fuzz_answer(nums[0]))
            return False
        if what == "resume":
            return self.resume(parts, request)
        if what == "turns" and len(parts) == 2:
            return self.turns(parts[1])
        if what in ("endless", "huge-length"):
            if not parts[-1].endswith("." + parts[1]):
                body = b"[update]\n"
                self.send(head("200 OK", [("Content-Length", len(body))]) + body)
                return True
            length = [("Content-Length", parts[2])] if what == "huge-length" else []
            send_without_end(self.request, head("200 OK", length + [("Connection", "close")]))
        self.send(head("404 Not Found", [("Content-Length", 0)]))
        return True


    def turns(self, name):
        folder = self.server.files
        turn = self.server.count_path("/turns/" + name)
        body = None
        status_file = os.path.join(folder, name + ".status") if folder else ""
        if folder and name not in (".", "..") and os.path.isfile(status_file):
            with open(status_file) as f:
                code = int(f.read().strip())
            page = b"status page"
            self.send(head("%d Status" % code, [("Content-Length", len(page))]) + page)
            return True
        if folder and name not in (".", ".."):
            for candidate in (name + "." + str(turn), name):
                path = os.path.join(folder, candidate)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        body = f.read()
                    break
        if body is None:
            self.send(head("404 Not Found", [("Content-Length", 0)]))
        else:
            self.send(head("200 OK", [("Content-Length", len(body))]) + body)
        return True

    def resume(self, parts, request):
        size, script = int(parts[1]), parts[2].split(",")
        path = "/" + "/".join(parts)
        asked_range, if_range = request_header(request, b"range"), request_header(request, b"if-range")
        sys.stderr.write("REQUEST %s range=%s if-range=%s\n" % (path, asked_range or "-", if_range or "-"))
        sys.stderr.flush()
        turn = self.server.count_path(path)
        tokens = script[min(turn, len(script)) - 1].split("+")
        opts = {t: True for t in tokens}
        tag = next((t[3:] for t in tokens if t.startswith("tag")), "a")
        cut = next((int(t[3:]) for t in tokens if t.startswith("cut")), size)
        status = next((int(t[1:]) for t in tokens if t[:1] == "s" and t[1:].isdigit()), 0)
        etag = ('W/"%s"' if "weak" in opts else '"%s"') % tag
        date = email.utils.formatdate(1700000000 + version_seed(tag) * 3600, usegmt=True)
        validators = []
        if "lm" not in opts and "bare" not in opts:
            validators.append(("ETag", etag))
        if "weak" not in opts and "bare" not in opts:
            validators.append(("Last-Modified", date))
        validators.append(("Accept-Ranges", "none" if "refuse" in opts else "bytes"))
        if status:
            body = b"status page"
            self.send(head("%d Status" % status, [("Content-Length", len(body))]) + body)
            return True
        start = None
        if asked_range and asked_range.startswith("bytes=") and asked_range.endswith("-") and "norange" not in opts:
            fits = if_range is None or "noifrange" in opts or if_range in (etag, date)
            if fits:
                start = int(asked_range[6:-1])
        if start is not None and "r416" in opts:
            self.send(head("416 Range Not Satisfiable", [("Content-Range", "bytes */%d" % size),
                                                         ("Content-Length", 0)]))
            return True
        data = versioned(size, tag)
        if start is None:
            first, answer = 0, head("200 OK", validators + [("Content-Length", size)])
        else:
            first = max(start - 1, 0) if "badrange" in opts else start
            length = [] if "endless" in opts else [("Content-Length", size - first)]
            answer = head("206 Partial Content", validators + [
                ("Content-Range", "bytes %d-%d/%d" % (first, size - 1, size))] + length)
            if "endless" in opts:
                send_without_end(self.request, answer + data[first:])
        self.send(answer + data[first:max(cut, first)])
        return cut >= size


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, max_requests, port=0, files=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.files = files
        self.lock = threading.Lock()
        self.requests = 0
        self.max_requests = max_requests
        self.last_activity = time.monotonic()
        self.paths = {}

    def count_path(self, path):
        """How many requests this path has had, this one included."""
        with self.lock:
            self.paths[path] = self.paths.get(path, 0) + 1
            return self.paths[path]

    def count_request(self):
        with self.lock:
            self.requests += 1
            self.last_activity = time.monotonic()
            if self.requests > self.max_requests:
                threading.Thread(target=self.shutdown, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-requests", type=int, default=5000)
    parser.add_argument("--idle-seconds", type=float, default=300)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--files", help="the folder that /turns/ serves")
    args = parser.parse_args()
    server = Server(args.max_requests, args.port, args.files)
    print("PORT %d" % server.server_address[1], flush=True)

    def watch_idle():
        while True:
            time.sleep(1)
            if time.monotonic() - server.last_activity > args.idle_seconds:
                server.shutdown()
                return

    threading.Thread(target=watch_idle, daemon=True).start()
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    sys.exit(0)


if __name__ == "__main__":
    main()
