#!/usr/bin/env python3
"""One class of hostile input against a running server, from 64 clients at
once, with the server's peak resident memory (VmHWM) printed at the end.

Never run by the tests: bench/memory/run starts a fresh server per class and
calls this. Every client and the whole class are bounded in time; a server
whose resident memory passes the safety cap is stopped (the figure then reads
">cap"), so that a run of an unmended build cannot exhaust a shared machine.
"""
import argparse
import base64
import hashlib
import hmac
import io
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import zipfile
import zlib

import amplification

CLIENT_TIMEOUT = 30.0   # seconds a client socket may wait
CLASS_TIMEOUT = 120.0   # seconds a class may take in all
SETTLE_SECONDS = 10     # the wait before the resident memory after a class


def rss_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class Watch(threading.Thread):
    """Samples the server's memory; stops it past the cap."""

    def __init__(self, pid, cap_kib):
        super().__init__(daemon=True)
        self.pid, self.cap, self.peak, self.capped, self.done = pid, cap_kib, 0, False, False

    def run(self):
        while not self.done:
            rss = rss_kib(self.pid, "VmRSS")
            if rss is None:
                return
            self.peak = max(self.peak, rss_kib(self.pid, "VmHWM") or rss)
            if rss > self.cap and not self.capped:
                self.capped = True
                os.kill(self.pid, signal.SIGKILL)
                return
            time.sleep(0.01)


def token(key, user="bench"):
    def b64(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=")
    head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    body = b64(json.dumps({"username": user, "exp": int(time.time()) + 3600, "iss": "tmr-feeding-server"}).encode())
    sig = b64(hmac.new(key.encode(), head + b"." + body, hashlib.sha256).digest())
    return (head + b"." + body + b"." + sig).decode()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    s.settimeout(CLIENT_TIMEOUT)
    return s


def exchange(port, head, body=b"", body_iter=None):
    """Sends a request and reads the answer to its end; errors are ignored."""
    try:
        s = connect(port)
        s.sendall(head)
        if body:
            s.sendall(body)
        if body_iter:
            for piece in body_iter:
                s.sendall(piece)
        s.shutdown(socket.SHUT_WR)
        while s.recv(65536):
            pass
        s.close()
    except OSError:
        pass


def request_head(method, target, fields):
    lines = [f"{method} {target} HTTP/1.1", "Host: 127.0.0.1", "Connection: close"]
    lines += [f"{k}: {v}" for k, v in fields]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def form(parts, boundary="probeBoundary"):
    """(name, filename or None, bytes) parts as a multipart body."""
    out = io.BytesIO()
    for name, filename, data in parts:
        out.write(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"".encode())
        if filename is not None:
            out.write(f"; filename=\"{filename}\"\r\nContent-Type: application/octet-stream".encode())
        out.write(b"\r\n\r\n")
        out.write(data)
        out.write(b"\r\n")
    out.write(f"--{boundary}--\r\n".encode())
    return out.getvalue(), f"multipart/form-data; boundary={boundary}"


def post_form(port, target, tok, parts):
    body, ctype = form(parts)
    fields = [("Content-Type", ctype), ("Content-Length", str(len(body)))]
    if tok:
        fields.append(("token", tok))
    exchange(port, request_head("POST", target, fields), body)


def flat_png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    z = zlib.compressobj(9)
    row = b"\0" * (width + 1)
    idat = b"".join(z.compress(row) for _ in range(height)) + z.flush()
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def workbook(rows, cols):
    """An xlsx of rows x cols small numbers: a few hundred KB that unpack to tens of MB."""
    def col(n):
        name = ""
        while n:
            n, r = divmod(n - 1, 26)
            name = chr(65 + r) + name
        return name
    names = [col(c + 1) for c in range(cols)]
    sheet = io.StringIO()
    sheet.write('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/'
                'spreadsheetml/2006/main"><sheetData>')
    for r in range(1, rows + 1):
        sheet.write(f'<row r="{r}">')
        if r == 1:
            sheet.write("".join(f'<c r="{n}1" t="inlineStr"><is><t>h{n}</t></is></c>' for n in names))
        else:
            sheet.write("".join(f'<c r="{n}{r}"><v>1</v></c>' for n in names))
        sheet.write("</row>")
    sheet.write("</sheetData></worksheet>")
    ns = "http://schemas.openxmlformats.org/"
    files = {
        "[Content_Types].xml": f'<?xml version="1.0"?><Types xmlns="{ns}package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
        'spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels": f'<?xml version="1.0"?><Relationships xmlns="{ns}package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{ns}officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'<?xml version="1.0"?><workbook xmlns="{ns}spreadsheetml/2006/main" '
        f'xmlns:r="{ns}officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
        '</sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<?xml version="1.0"?><Relationships xmlns="{ns}package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{ns}officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": sheet.getvalue(),
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, text in files.items():
            z.writestr(name, text)
    return out.getvalue()


# --- the classes: each returns the work of one client (a function of its index)

def partial_bodies(args):
    """Bodies that stop part-way, without a token: 16 connections a client,
    half to a guarded route (16 MB declared, 4 MB sent), half to an open one
    (just under its limit), held open until the class ends."""
    held, lock = [], threading.Lock()
    piece = b"x" * 65536

    def one(i):
        for k in range(16):
            try:
                s = connect(args.port)
                if k % 2 == 0:
                    s.sendall(request_head("POST", "/authdata/GetDataByName",
                                           [("Content-Type", "application/json"), ("Content-Length", str(16 << 20))]))
                    sent = 4 << 20
                else:
                    s.sendall(request_head("POST", "/thi/GetDataByName",
                                           [("Content-Type", "application/json"), ("Content-Length", "1000000")]))
                    sent = 900000
                s.settimeout(5)
                while sent > 0:
                    s.sendall(piece[:min(sent, len(piece))])
                    sent -= min(sent, len(piece))
            except OSError:
                continue
            with lock:
                held.append(s)
    return one, lambda: [s.close() for s in held]


def png_bomb(args):
    png = flat_png(6300, 6300)
    return lambda i: post_form(args.port, "/authdata/uploaderimage", args.token, [("file", f"bomb{i}.png", png)]), None


def many_parts(args):
    parts = [("upload", "f", b"")] * 250000
    body, ctype = form(parts)
    head = lambda: request_head("POST", "/authdata/uploads", [("Content-Type", ctype), ("Content-Length", str(len(body))),
                                                              ("token", args.token)])
    return lambda i: exchange(args.port, head(), body), None


def multi_file(args):
    data = os.urandom(1 << 20) * 16  # 16 MB, not compressible
    return lambda i: post_form(args.port, "/authdata/uploads", args.token, [("upload", f"probe-{i}.bin", data)]), None


def imports(args):
    book = workbook(1000, 4000)
    parts = [("name", None, b""), ("sheetname", None, b"Sheet1"), ("pastureid", None, b"1"),
             ("file", "bomb.xlsx", book)]
    return lambda i: post_form(args.port, "/authdata/ImportExcel", args.token, parts), None


def chunked_reply(args):
    return lambda i: exchange(args.port, request_head("POST", f"/getopenid/code{i}", [("Content-Length", "0")])), None


CLASSES = {"partial-bodies": partial_bodies, "png-bomb": png_bomb, "many-parts": many_parts,
           "multi-file": multi_file, "imports": imports, "chunked-reply": chunked_reply}
# Imported late: the result classes use the helpers above.
from idle_classes import IDLE_CLASSES  # noqa: E402
from result_classes import RESULT_CLASSES  # noqa: E402
CLASSES.update(RESULT_CLASSES)
CLASSES.update(IDLE_CLASSES)
CLASSES.update(amplification.classes(exchange, request_head))


def stub(port):
    """The outside service that never stops answering: a chunked reply of
    "[" for at most 12 seconds a request."""
    listener = socket.create_server(("127.0.0.1", port), backlog=256)

    def serve(conn):
        try:
            conn.settimeout(CLIENT_TIMEOUT)
            data = b""
            while b"\r\n\r\n" not in data:
                got = conn.recv(4096)
                if not got:
                    return
                data += got
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
            piece = b"%x\r\n%s\r\n" % (65536, b"[" * 65536)
            until = time.time() + 12
            while time.time() < until:
                conn.sendall(piece)
        except OSError:
            pass
        finally:
            conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("what", choices=list(CLASSES) + ["stub", "token"])
    p.add_argument("--port", type=int)
    p.add_argument("--pid", type=int)
    p.add_argument("--key", default="")
    p.add_argument("--clients", type=int, default=64)
    p.add_argument("--cap-mb", type=int, default=2048)
    args = p.parse_args()
    if args.what == "stub":
        return stub(args.port)
    args.token = token(args.key)
    if args.what == "token":
        return print(args.token)
    one, finish = CLASSES[args.what](args)
    watch = Watch(args.pid, args.cap_mb * 1024)
    watch.start()
    start = time.time()
    threads = [threading.Thread(target=one, args=(i,), daemon=True) for i in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(max(0.0, CLASS_TIMEOUT - (time.time() - start)))
    if finish:
        time.sleep(2)  # the held bodies stay a moment at their peak
        finish()
    time.sleep(0.5)
    watch.done = True
    watch.join()
    peak = rss_kib(args.pid, "VmHWM") or watch.peak
    shown = f">{args.cap_mb} MB (stopped at the safety cap)" if watch.capped else f"{peak // 1024} MB"
    took = time.time() - start
    # What the process gives back once the load is over.
    time.sleep(SETTLE_SECONDS)
    after = rss_kib(args.pid, "VmRSS")
    settled = f"{after // 1024} MB" if after is not None else "gone"
    print(f"{args.what}: {args.clients} clients, {took:.1f} s, peak RSS {shown}, RSS {SETTLE_SECONDS} s after {settled}")
    if args.what in amplification.CLASS_NAMES:
        print(f"  answered: {amplification.answers()}")


if __name__ == "__main__":
    sys.exit(main())
