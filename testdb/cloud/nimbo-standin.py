#!/usr/bin/env python3
"""A stand-in for the Nimbo cloud platform, for tests and the demo.

A real HTTPS server on loopback that answers what tessera-lims asks of the
platform: the password-grant token, the user/tenant, digital-twin type and
operation lookups, and the spreadsheet file import. It checks what the
platform would check (form fields, client credentials, bearer token,
multipart structure, content types) and records every request it received.

Usage:
  nimbo-standin.py --state DIR [--port N] [--hosts api-north.nimbo.test,...]

On start it makes a test CA and a server certificate for the host names in
DIR (openssl command line), listens on 127.0.0.1 (a free port unless --port
is given) and then writes DIR/server.json:
  {"port": N, "pid": P, "caFile": "DIR/ca.pem", "otherCaFile": "DIR/other-ca.pem",
   "hosts": [...]}
other-ca.pem is a second CA that signed nothing this server presents: a
client that trusts only it must refuse the server.

Recording: every request becomes DIR/requests/NNNNNN.json (method, path,
headers in the order received, SNI name, the endpoint it matched, the form
fields decoded with urllib, the multipart parts decoded with the email
package, the problems found, the status answered) with its raw body in
NNNNNN.body and each uploaded file's content in NNNNNN.partK.

Behaviour: DIR/behaviour.json is read afresh for every request. Members:
  "answers": {"token"|"users"|"types"|"operations"|"import":
              {"status": 500, "body": "text", "contentType": "text/plain"}}
      answer that endpoint this way instead of normally (after recording);
  "delaySeconds": {"<endpoint>": seconds}  wait before answering;
  "drop": {"<endpoint>": [n, ...]}  the n-th request to that endpoint (1 =
      the first since the stand-in started) is read and recorded, then the
      connection is closed without an answer (an upload dropped);
  "accounts": {"user name": {"password": "...", "tenant": "T-..."}};
  "operations": [{"twinReferenceId": "...", "name": "..."}].
Only the standard library is used.
"""
import argparse
import email.parser
import email.policy
import hashlib
import json
import os
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CLIENT_ID = "BjoascyNMYSslodpcov"
CLIENT_SECRET = "7C1D4A92-3E6B-4F0A-9B25-D8E4C1A7F360"
SCOPE = "YSZhewmoLYX"
FORM_ORDER = ["client_id", "client_secret", "username", "password", "grant_type", "scope"]

DEFAULT_ACCOUNTS = {"plant op": {"password": "Wa&ter-\u00e9 1", "tenant": "T-4711"}}
TENANTS = {"T-4711": "Norvik Water"}
TYPES = [
    {"id": "TY-10", "description": "TENANT", "name": "Tenant"},
    {"id": "TY-20", "description": "OPERATION", "name": "Operation"},
    {"id": "TY-30", "description": "ASSET", "name": "Asset"},
]
DEFAULT_OPERATIONS = [
    {"twinReferenceId": "OP-100", "name": "North Plant"},
    {"twinReferenceId": "OP-200", "name": "South Plant"},
]
USERS_PATH = "/enterprise/core/v1/user"
TYPES_PATH = "/enterprise/twin/v1/DigitalTwinType"
OPS_PREFIX = "/enterprise/twin/v1/digitaltwin/ref/"
IMPORT_PREFIX = "/operations/spreadsheet/v1/"


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def make_certificates(state, hosts):
    """A CA, a server certificate it signs for `hosts`, and an unrelated CA."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=state,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    ca_ext = ["-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
        "-subj", "/CN=tessera-lims test CA", *ca_ext)
    run("req", "-x509", *ec, "-keyout", "other-ca.key", "-out", "other-ca.pem", "-days", "3",
        "-subj", "/CN=tessera-lims unrelated CA", *ca_ext)
    san = ",".join(("IP:" + h) if h.replace(".", "").isdigit() else ("DNS:" + h) for h in hosts)
    with open(os.path.join(state, "server.ext"), "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n" % san)
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + hosts[0])
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class State:
    def __init__(self, folder):
        self.folder = folder
        self.requests = os.path.join(folder, "requests")
        os.makedirs(self.requests, exist_ok=True)
        self.lock = threading.Lock()
        self.counter = 0
        self.per_endpoint = {}  # endpoint -> requests so far
        self.tokens = {}  # token -> user name

    def behaviour(self):
        try:
            with open(os.path.join(self.folder, "behaviour.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def count(self, endpoint):
        with self.lock:
            self.per_endpoint[endpoint] = self.per_endpoint.get(endpoint, 0) + 1
            return self.per_endpoint[endpoint]

    def next_id(self):
        with self.lock:
            self.counter += 1
            return "%06d" % self.counter

    def write_atomic(self, name, data):
        tmp = os.path.join(self.requests, "." + name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(self.requests, name))


def parse_multipart(content_type, body):
    """Parts of a multipart/form-data body, decoded by the email package."""
    raw = b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
    if not msg.is_multipart():
        raise ValueError("the body is not multipart")
    parts = []
    for part in msg.iter_parts():
        payload = part.get_payload(decode=True)
        parts.append({
            "disposition": part.get_content_disposition(),
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "contentType": part.get_content_type(),
            "headerContentType": part.get("Content-Type"),
            "content": payload if payload is not None else b"",
        })
    if msg.defects:
        raise ValueError("multipart defects: " + ", ".join(type(d).__name__ for d in msg.defects))
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "NimboStandIn/1"
    timeout = 30

    def setup(self):
        self.request.settimeout(self.timeout)
        self.request.do_handshake()
        super().setup()

    def log_message(self, fmt, *args):  # the recording is the log
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    # -- helpers -------------------------------------------------------
    def answer(self, status, body, content_type="application/json; charset=utf-8"):
        # Sent after the request is recorded, so that a client that has its
        # answer always finds the record.
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.pending = (status, data, content_type)
        return status

    def send_pending(self):
        status, data, content_type = self.pending
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def errors(self, status, code, message):
        return self.answer(status, compact([{"errorCode": code, "message": message}]))

    def bearer_user(self, record):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            record["problems"].append("no bearer token")
            return None
        user = self.server.state.tokens.get(auth[len("Bearer "):])
        if user is None:
            record["problems"].append("unknown bearer token")
        return user

    # -- dispatch ------------------------------------------------------
    def handle_request(self):
        state = self.server.state
        rid = state.next_id()
        length = self.headers.get("Content-Length")
        body = self.rfile.read(int(length)) if length else b""
        url = urllib.parse.urlsplit(self.path)
        record = {
            "id": rid, "method": self.command, "path": url.path, "query": url.query,
            "target": self.path, "requestVersion": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "sni": getattr(self.request, "sni_name", None),
            "bodyFile": rid + ".body", "bodyLength": len(body),
            "contentLengthHeader": length, "problems": [],
        }
        state.write_atomic(rid + ".body", body)
        behaviour = state.behaviour()
        endpoint = self.endpoint(url.path)
        record["endpoint"] = endpoint
        try:
            status = self.serve(endpoint, url, body, record, behaviour)
        except Exception as e:  # a stand-in must answer, and say why
            record["problems"].append("stand-in error: %r" % (e,))
            status = self.errors(500, "STANDIN", str(e))
        nth = state.count(endpoint)
        if nth in behaviour.get("drop", {}).get(endpoint, []):
            record["status"] = None
            record["dropped"] = True
            state.write_atomic(rid + ".json", compact(record).encode("utf-8"))
            self.close_connection = True
            return
        record["status"] = status
        state.write_atomic(rid + ".json", compact(record).encode("utf-8"))
        self.send_pending()

    def endpoint(self, path):
        if path == "/connect/token":
            return "token"
        if path == USERS_PATH:
            return "users"
        if path == TYPES_PATH:
            return "types"
        if path.startswith(OPS_PREFIX) and path.endswith("/Descendants"):
            return "operations"
        if path.startswith(IMPORT_PREFIX) and path.endswith("/importfile"):
            return "import"
        return None

    def serve(self, endpoint, url, body, record, behaviour):
        if endpoint is None:
            return self.errors(404, "NOT_FOUND", "No such resource: " + url.path)
        delay = behaviour.get("delaySeconds", {}).get(endpoint)
        if delay:
            time.sleep(float(delay))
        handler = getattr(self, "serve_" + endpoint)
        status = handler(url, body, record, behaviour)
        forced = behaviour.get("answers", {}).get(endpoint)
        if forced is not None and status is None:
            return self.answer(int(forced.get("status", 500)), forced.get("body", ""),
                               forced.get("contentType", "application/json; charset=utf-8"))
        return status

    # Each serve_* checks and records; it returns None when the request is
    # sound (the caller then sends a forced answer or the normal one via
    # record["answer"]) or the status it already answered with.
    def finish(self, record, behaviour, endpoint, status, body):
        if endpoint in behaviour.get("answers", {}):
            return None
        return self.answer(status, body)

    def serve_token(self, url, body, record, behaviour):
        if self.command != "POST":
            return self.errors(405, "METHOD", "POST expected")
        ctype = self.headers.get("Content-Type", "")
        if ctype != "application/x-www-form-urlencoded":
            record["problems"].append("content type " + ctype)
            return self.answer(400, compact({"error": "invalid_request",
                                             "error_description": "form content expected"}))
        try:
            fields = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True,
                                            strict_parsing=True, encoding="utf-8", errors="strict")
        except (UnicodeError, ValueError) as e:
            record["problems"].append("form does not decode: %s" % e)
            return self.answer(400, compact({"error": "invalid_request",
                                             "error_description": "malformed form"}))
        record["form"] = fields
        names = [k for k, _ in fields]
        if names != FORM_ORDER:
            record["problems"].append("form fields " + ",".join(names))
        form = dict(fields)
        if form.get("grant_type") != "password":
            return self.answer(400, compact({"error": "unsupported_grant_type",
                                             "error_description": "password grant expected"}))
        if form.get("client_id") != CLIENT_ID or form.get("client_secret") != CLIENT_SECRET:
            return self.answer(400, compact({"error": "invalid_client",
                                             "error_description": "Unknown client, or wrong secret"}))
        if form.get("scope") != SCOPE:
            return self.answer(400, compact({"error": "invalid_scope",
                                             "error_description": "scope not granted"}))
        accounts = behaviour.get("accounts", DEFAULT_ACCOUNTS)
        account = accounts.get(form.get("username", ""))
        if account is None or account.get("password") != form.get("password"):
            return self.answer(400, compact({"error": "invalid_grant",
                                             "error_description": "Invalid credentials, check user name and password"}))
        if "token" in behaviour.get("answers", {}):
            return None
        token = secrets.token_urlsafe(24)
        self.server.state.tokens[token] = form["username"]
        record["issuedToken"] = token
        return self.answer(200, compact({"access_token": token, "expires_in": 3600,
                                         "token_type": "Bearer", "scope": SCOPE}))

    def lookup_checks(self, record):
        if self.command != "GET":
            return self.errors(405, "METHOD", "GET expected")
        user = self.bearer_user(record)
        if user is None:
            return self.errors(401, "E401", "Invalid or missing access token")
        if self.headers.get("Accept") != "application/json":
            record["problems"].append("accept " + str(self.headers.get("Accept")))
            return self.errors(406, "E406", "application/json only")
        return user

    def serve_users(self, url, body, record, behaviour):
        user = self.lookup_checks(record)
        if isinstance(user, int):
            return user
        if url.query != "expand=tenant":
            record["problems"].append("query " + url.query)
        accounts = behaviour.get("accounts", DEFAULT_ACCOUNTS)
        items = []
        for name in sorted(accounts, key=lambda n: n != user):  # the caller first
            tenant = accounts[name].get("tenant", "T-4711")
            items.append({"id": "U-" + hashlib.sha1(name.encode()).hexdigest()[:6],
                          "userName": name, "email": "ops@example.test",
                          "tenants": [{"id": tenant, "name": TENANTS.get(tenant, "Tenant"),
                                       "timeStamp": "2026-01-05T10:00:00Z"}]})
        return self.finish(record, behaviour, "users", 200, compact({"items": items, "total": len(items)}))

    def serve_types(self, url, body, record, behaviour):
        user = self.lookup_checks(record)
        if isinstance(user, int):
            return user
        return self.finish(record, behaviour, "types", 200,
                           compact({"result": {"items": TYPES}, "count": len(TYPES)}))

    def serve_operations(self, url, body, record, behaviour):
        user = self.lookup_checks(record)
        if isinstance(user, int):
            return user
        parts = url.path[len(OPS_PREFIX):].split("/")
        # <tenant>/type/<type>/Descendants
        if len(parts) != 4 or parts[1] != "type":
            return self.errors(404, "NOT_FOUND", "No such resource")
        tenant, type_id = urllib.parse.unquote(parts[0]), urllib.parse.unquote(parts[2])
        record["tenant"], record["typeId"] = tenant, type_id
        if tenant not in TENANTS or type_id != "TY-20":
            return self.finish(record, behaviour, "operations", 200,
                               compact({"items": [], "count": 0}))
        ops = behaviour.get("operations", DEFAULT_OPERATIONS)
        items = [{"id": "D-%d" % i, "twinReferenceId": op["twinReferenceId"], "name": op["name"],
                  "typeId": type_id, "timeStamp": "2026-01-05T10:00:00Z", "twinData": "level:3"}
                 for i, op in enumerate(ops, 1)]
        return self.finish(record, behaviour, "operations", 200,
                           compact({"items": items, "count": len(items)}))

    def serve_import(self, url, body, record, behaviour):
        if self.command != "POST":
            return self.errors(405, "METHOD", "POST expected")
        plant = urllib.parse.unquote(url.path[len(IMPORT_PREFIX):-len("/importfile")])
        record["plant"] = plant
        if self.bearer_user(record) is None:
            return self.errors(401, "E401", "Invalid or missing access token")
        ctype = self.headers.get("Content-Type", "")
        record["contentType"] = ctype
        if not ctype.startswith("multipart/form-data;") or "boundary=" not in ctype:
            record["problems"].append("content type " + ctype)
            return self.errors(415, "E415", "multipart/form-data expected")
        if self.headers.get("Content-Length") is None:
            record["problems"].append("no content length")
        try:
            parts = parse_multipart(ctype, body)
        except Exception as e:
            record["problems"].append("multipart: %s" % e)
            return self.errors(400, "BAD_MULTIPART", str(e))
        record["parts"] = []
        for k, part in enumerate(parts):
            name = "%s.part%d" % (record["id"], k)
            self.server.state.write_atomic(name, part["content"])
            record["parts"].append({
                "disposition": part["disposition"], "name": part["name"],
                "filename": part["filename"], "contentType": part["contentType"],
                "headerContentType": part["headerContentType"], "file": name,
                "length": len(part["content"]),
                "sha256": hashlib.sha256(part["content"]).hexdigest()})
        if len(parts) != 1 or parts[0]["name"] != "file" or parts[0]["disposition"] != "form-data":
            record["problems"].append("expected one form-data part named file")
            return self.errors(400, "BAD_MULTIPART", "one part named file expected")
        part = parts[0]
        if not part["filename"] or "/" in part["filename"] or "\\" in part["filename"]:
            record["problems"].append("file name " + str(part["filename"]))
            return self.errors(400, "BAD_FILENAME", "a bare file name expected")
        if part["headerContentType"] != "text/csv":
            record["problems"].append("part content type " + str(part["headerContentType"]))
            return self.errors(415, "E415", "text/csv expected")
        known = {op["twinReferenceId"] for op in behaviour.get("operations", DEFAULT_OPERATIONS)}
        if plant not in known:
            return self.errors(404, "UNKNOWN_PLANT", "No operation " + plant)
        content = part["content"]
        if not content:
            return self.errors(400, "EMPTY_FILE", "The file is empty")
        lines = [l for l in content.split(b"\r\n")[1:] if l]
        tags = {l.split(b",")[0] for l in lines}
        summary = {"id": "IMP-" + record["id"], "status": "Completed", "fileName": part["filename"],
                   "keyValues": {"items": [
                       {"key": "summary:ImportedRecords", "value": str(len(lines))},
                       {"key": "summary:MatchedTags", "value": str(len(tags))},
                       {"key": "summary:RejectedRecords", "value": "0"}]}}
        return self.finish(record, behaviour, "import", 201, compact(summary))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # handshakes the client refuses end here; the tests look at the client


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--state", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--hosts", default="api-north.nimbo.test,localhost,127.0.0.1")
    args = ap.parse_args()
    state_dir = os.path.abspath(args.state)
    os.makedirs(state_dir, exist_ok=True)
    hosts = [h for h in args.hosts.split(",") if h]
    if not os.path.exists(os.path.join(state_dir, "server.pem")):
        make_certificates(state_dir, hosts)

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(state_dir, "server.pem"), os.path.join(state_dir, "server.key"))

    def remember_sni(sock, name, _ctx):
        sock.sni_name = name
    ctx.sni_callback = remember_sni

    server = Server(("127.0.0.1", args.port), Handler)
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.state = State(state_dir)
    info = {"port": server.server_address[1], "pid": os.getpid(),
            "caFile": os.path.join(state_dir, "ca.pem"),
            "otherCaFile": os.path.join(state_dir, "other-ca.pem"), "hosts": hosts}
    tmp = os.path.join(state_dir, ".server.json.tmp")
    with open(tmp, "w") as f:
        json.dump(info, f)
    os.replace(tmp, os.path.join(state_dir, "server.json"))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
