#!/usr/bin/env python3
"""A small HTTP(S) server for the tests of the online services, on 127.0.0.1 only.

Usage: testserver.py --record DIR [--tls CERT KEY] [--answer PATH=>SPEC ...]

Prints "PORT <n>" once it listens. Every request is recorded in DIR as "<n>.txt" (method, path,
headers, and for multipart forms one "field" line per part, its items separated by tabs, whose content is "<n>-<field>.bin"; the
raw body is "<n>-body.bin"). SPEC is a comma-separated list of answers given in turn (the last one
repeats): a plain text (the body, status 200), "status:<code>", "redirect:<url>", "drop" (the
connection is closed without an answer), "stall:<ms>:<text>" (the text after a pause), or a file
of the disk: "file:<path>" (with Last-Modified, Range and If-Range: a range is sent only while
If-Range, when given, equals Last-Modified), "filecut:<bytes>:<path>" (the same answer, the
connection closed after that many bytes of its body) or "filenolength:<path>" (the whole file,
no length, no ranges, the connection closed at its end); "etag+" before a file answer adds a strong
ETag of the file's content, which If-Range may then name as well. Paths without an answer get "OK".
"""
import argparse
import email.parser
import email.policy
import http.server
import os
import ssl
import email.utils
import hashlib
import re
import sys
import threading
import time

lock = threading.Lock()
counter = [0]
answers = {}


def next_answer(path):
    with lock:
        queue = answers.get(path)
        if not queue:
            return "OK"
        return queue.pop(0) if len(queue) > 1 else queue[0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))

    def record(self, body):
        with lock:
            counter[0] += 1
            number = counter[0]
        lines = ["method " + self.command, "path " + self.path]
        for name, value in self.headers.items():
            lines.append("header " + name.lower() + ": " + value)
        with open(os.path.join(args.record, "%d-body.bin" % number), "wb") as f:
            f.write(body)
        content_type = self.headers.get("Content-Type", "")
        if content_type.startswith("multipart/form-data"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                filename = part.get_param("filename", header="content-disposition")
                with open(os.path.join(args.record, "%d-%s.bin" % (number, name)), "wb") as f:
                    f.write(part.get_payload(decode=True) or b"")
                lines.append("field\t%s\t%s\t%s" % (
                    name, filename if filename is not None else "-",
                    part.get("Content-Type", "-") if part.get("Content-Type") else "-"))
        # The summary last: a reader that finds it finds the rest.
        temp = os.path.join(args.record, ".%d.txt" % number)
        with open(temp, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(temp, os.path.join(args.record, "%d.txt" % number))

    def send_file(self, path, cut=None, nolength=False, etag=False):
        with open(path, "rb") as f:
            data = f.read()
        modified = email.utils.formatdate(os.stat(path).st_mtime, usegmt=True)
        status, headers = 200, {"Last-Modified": modified}
        tag = '"%s"' % hashlib.sha1(data).hexdigest() if etag else None
        if tag:
            headers["ETag"] = tag
        wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if_range = self.headers.get("If-Range")
        if wanted and not nolength and (if_range is None or if_range in (modified, tag)):
            first = int(wanted.group(1))
            last = min(int(wanted.group(2)) if wanted.group(2) else len(data) - 1, len(data) - 1)
            if first >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(data))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
            headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, len(data))
            data = data[first:last + 1]
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if nolength:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if cut is not None:
            self.wfile.write(data[:cut])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)

    def answer(self):
        body = self.read_body() if self.command == "POST" else b""
        self.record(body)
        spec = next_answer(self.path)
        etag = spec.startswith("etag+")
        if etag:
            spec = spec[5:]
        if spec == "drop":
            self.close_connection = True
            return
        if spec.startswith("stall:"):
            pause, _, spec = spec[6:].partition(":")
            time.sleep(int(pause) / 1000.0)
        if spec.startswith("file:"):
            return self.send_file(spec[5:], etag=etag)
        if spec.startswith("filecut:"):
            count, _, path = spec[8:].partition(":")
            return self.send_file(path, cut=int(count), etag=etag)
        if spec.startswith("filenolength:"):
            return self.send_file(spec[13:], nolength=True, etag=etag)
        status, text, headers = 200, spec, {}
        if spec.startswith("status:"):
            status, text = int(spec[7:]), "failed"
        elif spec.startswith("redirect:"):
            status, text, headers = 302, "", {"Location": spec[9:]}
        data = text.encode()
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer


parser = argparse.ArgumentParser()
parser.add_argument("--record", required=True)
parser.add_argument("--tls", nargs=2)
parser.add_argument("--answer", action="append", default=[])
args = parser.parse_args()
for item in args.answer:
    path, _, spec = item.partition("=>")
    answers[path] = spec.split(",")

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if args.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls[0], args.tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
