#!/usr/bin/env python3
"""Stand-in for every outside service the programs talk to.

Each service listens on its own loopback address, because the programs tell
the services apart by host. Services live in the modules svc_*.py beside this
file; each module has a register(server) function that adds its services and
routes, so new services join without touching this file.

Once every service listens, one JSON line is printed on standard output:
  {"ready": true, "services": {"<name>": "<scheme>://<ip>:<port>", ...}, ...}

Faults are switched per route through the control service (see Control below).
Every request is written as one JSON line to the request log.
"""

import argparse
import email.utils
import errno
import glob
import importlib.util
import itertools
import json
import os
import re
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
STALL_LIMIT_SECONDS = 120
SEND_CHUNK = 256 * 1024
HANDSHAKE_TIMEOUT_SECONDS = 10


# ---------------------------------------------------------------------------
# Requests and responses


class Request:
    def __init__(self, handler, service, body):
        self.handler = handler
        self.service = service
        self.method = handler.command
        split = urllib.parse.urlsplit(handler.path)
        self.path = urllib.parse.unquote(split.path)
        self.raw_query = split.query
        self.params = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        self.headers = handler.headers
        self.body = body
        self.form = []  # ordered (name, value, filename or None)
        self.faults = []
        self.match = None
        self._parse_body()

    def header(self, name, default=""):
        return self.headers.get(name, default)

    def param(self, name, default=""):
        for k, v in self.params + [(n, v) for n, v, f in self.form if f is None]:
            if k == name:
                return v
        return default

    def fault(self, kind):
        for f in self.faults:
            if f["kind"] == kind:
                return f
        return None

    def _parse_body(self):
        ctype = self.header("Content-Type")
        if ctype.startswith("multipart/form-data"):
            m = re.search(r'boundary="?([^";]+)"?', ctype)
            if m:
                self.form = parse_multipart(self.body, m.group(1).encode())
        elif ctype.startswith("application/x-www-form-urlencoded"):
            pairs = urllib.parse.parse_qsl(self.body.decode("utf-8", "replace"), keep_blank_values=True)
            self.form = [(k, v, None) for k, v in pairs]
            self.params = self.params + pairs


def parse_multipart(body, boundary):
    parts = []
    delim = b"--" + boundary
    for chunk in body.split(delim)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        disp = ""
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                disp = line
        name = re.search(r'name="([^"]*)"', disp)
        filename = re.search(r'filename="([^"]*)"', disp)
        if not name:
            continue
        if filename:
            parts.append((name.group(1), data, filename.group(1)))
        else:
            parts.append((name.group(1), data.decode("utf-8", "replace"), None))
    return parts


class Response:
    """What a route answers: a status, headers and a body (bytes, or a file range)."""

    def __init__(self, status=200, body=b"", headers=None, content_type=None):
        self.status = status
        self.headers = list(headers or [])
        self.body = body
        self.file = None  # (path, start, length)
        if content_type:
            self.headers.append(("Content-Type", content_type))

    @staticmethod
    def json(value, status=200):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        return Response(status, body, content_type="application/json; charset=utf-8")

    @staticmethod
    def text(text, status=200, content_type="text/plain; charset=utf-8"):
        return Response(status, text.encode("utf-8"), content_type=content_type)

    def length(self):
        return self.file[2] if self.file else len(self.body)


def error_page(status):
    page = "<html><body><h1>%d</h1><p>stand-in error page</p></body></html>" % status
    return Response.text(page, status, "text/html; charset=utf-8")


def serve_file(req, path, download_name=None, content_type="application/octet-stream"):
    """A file with Content-Length, ETag and byte ranges (unless a fault says otherwise)."""
    if not os.path.isfile(path):
        return error_page(404)
    st = os.stat(path)
    size = st.st_size
    etag = '"%x-%x"' % (size, st.st_mtime_ns) if req.fault("noetag") is None else None
    last_modified = (email.utils.formatdate(st.st_mtime, usegmt=True)
                     if req.fault("nolastmodified") is None else None)
    headers = [("Content-Type", content_type)]
    if etag:
        headers.append(("ETag", etag))
    if last_modified:
        headers.append(("Last-Modified", last_modified))
    if download_name:
        quoted = urllib.parse.quote(download_name)
        headers.append(("Content-Disposition", "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (download_name, quoted)))
    no_range = req.fault("norange") is not None
    if not no_range:
        headers.append(("Accept-Ranges", "bytes"))
    rng = req.header("Range")
    if_range = req.header("If-Range")
    # Some servers and proxies answer a range whatever If-Range says, so the rest may be of another version.
    if_range_holds = not if_range or if_range in (etag, last_modified) or req.fault("ignoreifrange") is not None
    if rng and not no_range and if_range_holds:
        m = re.match(r"bytes=(\d*)-(\d*)$", rng.strip())
        if m and (m.group(1) or m.group(2)):
            if m.group(1):
                start = int(m.group(1))
                end = int(m.group(2)) if m.group(2) else size - 1
            else:
                start = max(0, size - int(m.group(2)))
                end = size - 1
            if start >= size or start > end:
                resp = error_page(416)
                resp.headers.append(("Content-Range", "bytes */%d" % size))
                return resp
            end = min(end, size - 1)
            resp = Response(206, headers=headers + [("Content-Range", "bytes %d-%d/%d" % (start, end, size))])
            resp.file = (path, start, end - start + 1)
            return resp
    resp = Response(200, headers=headers)
    resp.file = (path, 0, size)
    return resp


# ---------------------------------------------------------------------------
# Services, routes and faults


class Service:
    def __init__(self, name, ip, port=0, scheme="http"):
        self.name = name
        self.ip = ip
        self.port = port
        self.scheme = scheme
        self.routes = []  # (methods, regex, func)
        self.httpd = None

    def route(self, methods, pattern, func):
        self.routes.append((set(methods), re.compile(pattern + "$"), func))

    def url(self):
        return "%s://%s:%d" % (self.scheme, self.ip, self.httpd.server_address[1])


class Faults:
    """Fault switches, each for a service and a path pattern, used up after 'times' requests (-1: never)."""

    KINDS = {"stall", "hold", "drop", "throttle", "status", "norange", "nolength", "noetag", "nolastmodified",
             "ignoreifrange", "barelf", "badjson", "wrongtypes", "json"}

    def __init__(self):
        self.lock = threading.Lock()
        self.items = []
        self.release = threading.Event()
        self.next_id = 1

    def add(self, fault):
        if fault.get("kind") not in self.KINDS:
            raise ValueError("unknown fault kind: %r" % fault.get("kind"))
        fault = dict(fault)
        fault.setdefault("times", -1)
        fault.setdefault("service", "*")
        fault.setdefault("path", ".*")
        fault["_re"] = re.compile(fault["path"] + "$")
        with self.lock:
            fault["id"] = self.next_id
            self.next_id += 1
            self.items.append(fault)
            self.release.clear()
        return fault["id"]

    def clear(self):
        with self.lock:
            self.items = []
        self.release.set()

    def take(self, service, path):
        taken = []
        with self.lock:
            for f in self.items:
                if f["times"] == 0:
                    continue
                if f["service"] not in ("*", service) or not f["_re"].match(path):
                    continue
                if f["times"] > 0:
                    f["times"] -= 1
                taken.append({k: v for k, v in f.items() if k != "_re"})
        return taken


class Server:
    def __init__(self, args):
        self.args = args
        self.services = []
        self.faults = Faults()
        self.log_lock = threading.Lock()
        # Requests are numbered as they come: an answer is logged when it ends, and one the client gave up on
        # may end after the client's next request.
        self.received = itertools.count(1)
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
        self.state_dir = args.state_dir
        self.settings = {}

    def add_service(self, name, default_ip, default_port, scheme="http"):
        ip, port = default_ip, default_port
        for b in self.args.bind or []:
            key, _, addr = b.partition("=")
            if key == name:
                host, _, p = addr.rpartition(":")
                ip, port = (host or ip), int(p)
        if self.args.port is not None:
            port = self.args.port
        svc = Service(name, ip, port, scheme)
        self.services.append(svc)
        return svc

    def service_url(self, name):
        for s in self.services:
            if s.name == name and s.httpd:
                return s.url()
        return ""

    def log(self, record):
        if not self.log_file:
            return
        line = json.dumps(record, ensure_ascii=False)
        with self.log_lock:
            self.log_file.write(line + "\n")
            self.log_file.flush()

    def start(self):
        for svc in self.services:
            handler = make_handler(self, svc)
            try:
                svc.httpd = ThreadingHTTPServer((svc.ip, svc.port), handler)
            except OSError as e:
                reason = "%s:%d (%s): %s" % (svc.ip, svc.port, svc.name, e.strerror or e)
                if e.errno == errno.EADDRINUSE:
                    reason += "; another run of the program or its services may hold it"
                raise OSError("cannot listen on " + reason) from e
            svc.httpd.daemon_threads = True
            if svc.scheme == "https":
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(self.args.tls_cert, self.args.tls_key)
                # The handshake runs on the request's thread, so a silent client cannot hold up accept().
                svc.httpd.socket = ctx.wrap_socket(svc.httpd.socket, server_side=True, do_handshake_on_connect=False)
            threading.Thread(target=svc.httpd.serve_forever, daemon=True).start()


def make_handler(server, service):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "TevranoStandIn/1.0"

        def log_message(self, fmt, *a):  # the JSON log replaces the console log
            pass

        def setup(self):
            self.tls_failed = False
            if isinstance(self.request, ssl.SSLSocket):
                try:
                    self.request.settimeout(HANDSHAKE_TIMEOUT_SECONDS)
                    self.request.do_handshake()
                    self.request.settimeout(None)
                except (OSError, ssl.SSLError):
                    # A client that refuses the certificate: nothing to serve.
                    self.tls_failed = True
            super().setup()

        def handle(self):
            self.requests_handled = 0
            try:
                if not self.tls_failed:
                    super().handle()
            except (ConnectionError, ssl.SSLError, socket.timeout):
                pass
            finally:
                # A connection closed before any request (a refused certificate or host name, for one) is logged
                # apart from the requests.
                if not self.requests_handled:
                    server.log({"time": time.time(), "service": service.name, "no_request": True,
                                "tls_failed": self.tls_failed})

        def handle_one(self):
            self.requests_handled += 1
            received = next(server.received)
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            req = Request(self, service, body)
            req.faults = server.faults.take(service.name, req.path)
            resp = None
            for methods, regex, func in service.routes:
                m = regex.match(req.path)
                if m and (self.command in methods or (self.command == "HEAD" and "GET" in methods)):
                    req.match = m
                    resp = func(req)
                    break
            if resp is None:
                resp = error_page(404)
            resp = apply_reply_faults(req, resp)
            record = {
                "service": service.name,
                "method": self.command,
                "path": req.path,
                "query": req.raw_query,
                "params": req.params,
                "headers": {k: v for k, v in self.headers.items()},
                "form": [[n, v if f is None else {"filename": f, "size": len(v)}] for n, v, f in req.form],
                "body_size": len(body),
                "status": resp.status,
                "faults": [f["kind"] for f in req.faults],
                "client_port": self.client_address[1],
                "received": received,
            }
            logged = []

            def log(sent, outcome):
                if not logged:
                    logged.append(True)
                    server.log(dict(record, time=time.time(), bytes_sent=sent, outcome=outcome))

            sent, outcome = self.send(req, resp, log)
            log(sent, outcome)

        def do_GET(self):
            self.handle_one()

        do_POST = do_PUT = do_HEAD = do_DELETE = do_GET

        # -- sending with faults
        def finish_headers(self, req):
            if req.fault("barelf") is not None:
                # Header lines ended by a bare LF, as some servers send them.
                self._headers_buffer = [line.replace(b"\r\n", b"\n") for line in self._headers_buffer]
                self._headers_buffer.append(b"\n")
                self.flush_headers()
            else:
                self.end_headers()

        def send(self, req, resp, log):
            """Sends the answer; returns the bytes sent and the outcome. An answer the client can take whole is
            logged (log(sent, outcome)) before the last of it goes out, and a cut one before the cut, so that a
            client that has its answer, or has seen it cut, finds it in the log."""
            hold = req.fault("hold")
            if hold:
                # Nothing goes out until the hold ends; then the whole answer does.
                self.stall(hold)
            stall = req.fault("stall")
            drop = req.fault("drop")
            throttle = req.fault("throttle")
            no_length = req.fault("nolength") is not None
            if stall and int(stall.get("after", -1)) < 0:
                self.stall(stall)
                self.close_connection = True
                return 0, "stalled"
            self.send_response(resp.status)
            for k, v in resp.headers:
                self.send_header(k, v)
            if no_length:
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(resp.length()))
            limit = resp.length()
            if self.command == "HEAD" or (limit == 0 and not stall):
                log(0, "ok")
                self.finish_headers(req)
                return 0, "ok"
            self.finish_headers(req)
            cut = None
            if drop:
                cut = int(drop.get("after", 0))
            if stall:
                cut = int(stall.get("after", 0)) if cut is None else min(cut, int(stall.get("after", 0)))
            rate = int(throttle.get("rate", 65536)) if throttle else 0
            plain = cut is None and not rate
            # The client has its answer with the last byte of a whole one; a cut one is logged at the cut.
            whole = cut is None or cut >= limit
            sent = 0
            try:
                if resp.file and plain and not isinstance(self.connection, ssl.SSLSocket):
                    path, start, length = resp.file
                    with open(path, "rb") as fh:
                        self.wfile.flush()
                        sent = self.connection.sendfile(fh, start, length - 1) if length > 1 else 0
                        if sent == length - 1:
                            log(length, "ok")
                            sent += self.connection.sendfile(fh, start + sent, 1)
                else:
                    for piece in body_pieces(resp, cut if cut is not None else limit, rate):
                        if whole and sent + len(piece) == limit:
                            head, piece = piece[:-1], piece[-1:]
                            if head:
                                self.wfile.write(head)
                                self.wfile.flush()
                                sent += len(head)
                            log(limit, "ok")
                        self.wfile.write(piece)
                        self.wfile.flush()
                        sent += len(piece)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                self.close_connection = True
                return sent, "client-gone"
            if stall and sent < limit:
                self.stall(stall)
                self.close_connection = True
                return sent, "stalled"
            if drop and sent < limit:
                self.close_connection = True
                log(sent, "dropped")
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return sent, "dropped"
            return sent, "ok"

        def stall(self, fault):
            """Holds the connection without sending until released, timed out or closed by the client."""
            self.wfile.flush()
            deadline = time.time() + float(fault.get("seconds", STALL_LIMIT_SECONDS))
            while time.time() < deadline and not server.faults.release.is_set():
                r, _, _ = select.select([self.connection], [], [], 0.1)
                if r:
                    try:
                        if not self.connection.recv(1, socket.MSG_PEEK):
                            return
                    except (OSError, ssl.SSLError):
                        return

    return Handler


def body_pieces(resp, limit, rate):
    """Yields the body up to limit bytes, paced to rate bytes per second when rate is set."""
    chunk = SEND_CHUNK if not rate else max(1, rate // 10)
    remaining = min(limit, resp.length())
    if resp.file:
        path, start, _ = resp.file
        fh = open(path, "rb")
        fh.seek(start)
        read = fh.read
    else:
        data = memoryview(resp.body)
        pos = [0]

        def read(n):
            piece = bytes(data[pos[0]:pos[0] + n])
            pos[0] += len(piece)
            return piece
        fh = None
    try:
        while remaining > 0:
            piece = read(min(chunk, remaining))
            if not piece:
                break
            remaining -= len(piece)
            yield piece
            if rate:
                time.sleep(len(piece) / float(rate))
    finally:
        if fh:
            fh.close()


def apply_reply_faults(req, resp):
    status = req.fault("status")
    if status:
        return error_page(int(status.get("code", 500)))
    if req.fault("badjson"):
        return Response(200, b'{"code": 0, "data": [{"name": "broken', content_type="application/json")
    if req.fault("wrongtypes"):
        # The usual envelope with every member of another type than the programs expect.
        return Response.json({"code": "0", "msg": 0, "data": {"name": 1, "download_url": ["x"]}})
    override = req.fault("json")
    if override:
        if "raw" in override:
            return Response(int(override.get("code", 200)), override["raw"].encode("utf-8"),
                            content_type="application/json")
        return Response.json(override.get("body"), int(override.get("code", 200)))
    return resp


# ---------------------------------------------------------------------------
# Control: fault switches for tests


def register_control(server):
    svc = server.add_service("control", "127.0.0.20", 8079)

    def add_fault(req):
        try:
            fault = json.loads(req.body.decode("utf-8") or "{}")
            faults = fault if isinstance(fault, list) else [fault]
            ids = [server.faults.add(s) for s in faults]
        except ValueError as e:
            return Response.json({"ok": False, "error": str(e)}, 400)
        return Response.json({"ok": True, "ids": ids})

    def clear_faults(req):
        server.faults.clear()
        return Response.json({"ok": True})

    def release(req):
        server.faults.release.set()
        return Response.json({"ok": True})

    svc.route(["POST"], "/faults", add_fault)
    svc.route(["DELETE"], "/faults", clear_faults)
    svc.route(["POST"], "/faults/clear", clear_faults)
    svc.route(["POST"], "/release", release)
    svc.route(["GET"], "/health", lambda req: Response.json({"ok": True}))


# ---------------------------------------------------------------------------
# TLS material for the https services


def make_tls(folder, ips):
    """Makes a CA and a server certificate for the given addresses with openssl; returns (ca, cert, key)."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if all(os.path.exists(p) for p in (ca, key, cert)):
        return ca, cert, key
    run = lambda *a: subprocess.run(["openssl"] + list(a), check=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "30",
        "-subj", "/CN=Tevrano Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    ext = os.path.join(folder, "server.ext")
    sans = ["DNS:localhost"] + ["IP:%s" % ip for ip in ips]
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % ",".join(sans))
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "30", "-extfile", ext)
    return ca, cert, key


def loopback_range():
    return ["127.0.0.%d" % i for i in range(1, 64)]


# ---------------------------------------------------------------------------


def load_service_modules(server):
    for path in sorted(glob.glob(os.path.join(HERE, "svc_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        module_spec = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(module_spec)
        module_spec.loader.exec_module(module)
        module.register(server)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bind", action="append", help="NAME=IP:PORT for one service")
    p.add_argument("--port", type=int, help="port for every service (0: free ports)")
    p.add_argument("--state-dir", default=os.path.join(HERE, "state"), help="generated packages and TLS files")
    p.add_argument("--files", action="append", default=[], help="folder of extra files for the file host")
    p.add_argument("--log", help="JSON-lines request log")
    p.add_argument("--tls-cert", help="server certificate (PEM); made with a new CA when missing")
    p.add_argument("--tls-key", help="server key (PEM)")
    p.add_argument("--update-credential", default="Xq7Lm2Vd9Rt4Kw8Z:Hn3Bc6Pf1Sy5Jg0T",
                   help="NAME:VALUE the update report must carry")
    p.add_argument("--make-tls", metavar="DIR", help="only make a CA and server certificate in DIR, then exit")
    p.add_argument("--control-stdin", action="store_true",
                   help="take control commands as JSON lines on standard input; end when it closes")
    args = p.parse_args(argv)

    if args.make_tls:
        ca, cert, key = make_tls(args.make_tls, loopback_range())
        print(json.dumps({"ca": ca, "cert": cert, "key": key}), flush=True)
        return 0

    os.makedirs(args.state_dir, exist_ok=True)
    if not args.log:
        args.log = os.path.join(args.state_dir, "requests.jsonl")
    if not args.tls_cert:
        ca, args.tls_cert, args.tls_key = make_tls(os.path.join(args.state_dir, "tls"), loopback_range())
    else:
        ca = None
    server = Server(args)
    register_control(server)
    load_service_modules(server)
    try:
        server.start()
    except OSError as e:
        print(json.dumps({"ready": False, "error": str(e)}), flush=True)
        return 1
    ready = {
        "ready": True,
        "pid": os.getpid(),
        "services": {s.name: s.url() for s in server.services},
        "log": args.log or "",
        "ca": ca or "",
    }
    print(json.dumps(ready), flush=True)
    try:
        if args.control_stdin:
            control_loop(server, sys.stdin, sys.stdout)
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


def control_loop(server, commands, answers):
    """One JSON command a line: {"fault": {...} or [...]}, {"clear": true}, {"release": true}.
    Each gets one JSON answer line. Returns when the input closes, so a starter that dies takes the server along."""
    for line in commands:
        line = line.strip()
        if not line:
            continue
        try:
            cmd = json.loads(line)
            answer = {"ok": True}
            if "fault" in cmd:
                specs = cmd["fault"] if isinstance(cmd["fault"], list) else [cmd["fault"]]
                answer["ids"] = [server.faults.add(f) for f in specs]
            if cmd.get("clear"):
                server.faults.clear()
            if cmd.get("release"):
                server.faults.release.set()
        except (ValueError, TypeError, AttributeError) as e:
            answer = {"ok": False, "error": str(e)}
        answers.write(json.dumps(answer) + "\n")
        answers.flush()


if __name__ == "__main__":
    sys.exit(main())
