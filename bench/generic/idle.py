#!/usr/bin/env python3
"""Idle keep-alive connections for bench/generic/run.

    idle.py PORT COUNT SERVER_PID [PATH]

Opens COUNT connections to 127.0.0.1:PORT, each sends one GET of PATH ("/",
a static file), reads the answer whole and then stays open and idle. Prints
the server's resident memory (VmRSS of SERVER_PID) before, with the
connections open and after they are closed, in one line to quote. Fails
(exit 1, a message on stderr) when a connection cannot be opened, an answer is
not a keep-alive 200, or the server closed any of them before the reading.
"""
import errno
import resource
import selectors
import socket
import sys
import time

WINDOW = 256        # connections being opened at once, well under the listen backlog
OPEN_TIMEOUT = 300  # seconds for all of them
SETTLE = 2          # seconds idle before each reading


def fail(message):
    print(f"bench/generic idle: {message}", file=sys.stderr)
    sys.exit(1)


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    fail(f"no VmRSS for process {pid}")


def open_files_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                soft = line.split()[3]
                return None if soft == "unlimited" else int(soft)
    return None


def raise_own_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft >= needed:
        return
    if hard != resource.RLIM_INFINITY and hard < needed:
        fail(f"the client needs {needed} descriptors but the hard RLIMIT_NOFILE is {hard}: "
             f"raise it (ulimit -Hn, as root) or lower BENCH_IDLE")
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))


class Conn:
    __slots__ = ("sock", "out", "data", "need")

    def __init__(self, sock, request):
        self.sock = sock
        self.out = request
        self.data = b""
        self.need = None  # the answer's whole length once its head is read


def head_length(data):
    """The whole answer's length once its head is in `data`, else None."""
    end = data.find(b"\r\n\r\n")
    if end < 0:
        return None
    lines = data[:end].decode("latin-1").split("\r\n")
    parts = lines[0].split(" ", 2)
    if len(parts) < 2 or parts[1] != "200":
        fail(f"the answer was not 200: {lines[0]!r}")
    length = None
    for line in lines[1:]:
        name, _, value = line.partition(":")
        name, value = name.strip().lower(), value.strip().lower()
        if name == "connection" and value == "close":
            fail("the server closes the connection after the answer (Connection: close)")
        if name == "transfer-encoding":
            fail(f"an answer of known length was expected, not {value}")
        if name == "content-length":
            length = int(value)
    if length is None:
        fail("the answer has no Content-Length")
    return end + 4 + length


def open_all(port, count, path):
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    sel = selectors.DefaultSelector()
    done = []
    started = 0
    busy = 0
    deadline = time.monotonic() + OPEN_TIMEOUT
    while len(done) < count:
        while busy < WINDOW and started < count:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            rc = s.connect_ex(("127.0.0.1", port))
            if rc not in (0, errno.EINPROGRESS):
                fail(f"connection {started + 1}: connect: {errno.errorcode.get(rc, rc)}")
            sel.register(s, selectors.EVENT_WRITE, Conn(s, request))
            started += 1
            busy += 1
        if time.monotonic() > deadline:
            fail(f"only {len(done)} of {count} connections answered within {OPEN_TIMEOUT}s")
        for key, events in sel.select(timeout=1):
            c = key.data
            try:
                if events & selectors.EVENT_WRITE:
                    sent = c.sock.send(c.out)
                    c.out = c.out[sent:]
                    if not c.out:
                        sel.modify(c.sock, selectors.EVENT_READ, c)
                    continue
                chunk = c.sock.recv(65536)
            except OSError as e:
                fail(f"connection {len(done) + 1}: {e}")
            if not chunk:
                fail(f"the server closed connection {len(done) + 1} before its answer was whole")
            c.data += chunk
            if c.need is None:
                c.need = head_length(c.data)
            if c.need is not None and len(c.data) >= c.need:
                if len(c.data) > c.need:
                    fail("more bytes than the one answer")
                sel.unregister(c.sock)
                done.append(c.sock)
                busy -= 1
    sel.close()
    return done


def still_open(socks):
    """How many the server has not closed: an idle open socket has nothing to read."""
    sel = selectors.DefaultSelector()
    for s in socks:
        sel.register(s, selectors.EVENT_READ)
    closed = 0
    for key, _ in sel.select(timeout=0):
        try:
            if key.fileobj.recv(1, socket.MSG_PEEK) == b"":
                closed += 1
        except OSError:
            closed += 1
    sel.close()
    return len(socks) - closed


def mb(kib):
    return f"{kib / 1024:.0f} MB"


def main():
    if len(sys.argv) not in (4, 5):
        fail("usage: idle.py PORT COUNT SERVER_PID [PATH]")
    port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    path = sys.argv[4] if len(sys.argv) == 5 else "/"
    raise_own_limit(count + 64)
    limit = open_files_limit(pid)
    if limit is not None and limit < count + 256:
        fail(f"the server may open {limit} descriptors, too few for {count} connections "
             f"(its soft limit is raised to the hard one: raise that, or lower BENCH_IDLE)")

    before = rss_kib(pid)
    start = time.monotonic()
    socks = open_all(port, count, path)
    took = time.monotonic() - start
    time.sleep(SETTLE)
    held = rss_kib(pid)
    alive = still_open(socks)
    if alive != count:
        fail(f"the server closed {count - alive} of {count} idle connections before the reading "
             f"(an idle or read time-out?)")
    for s in socks:
        s.close()
    time.sleep(SETTLE)
    after = rss_kib(pid)
    per = (held - before) / count
    print(f"idle: {count} connections open, server RSS {mb(held)} (before {mb(before)}, "
          f"after closing {mb(after)}); {per:.1f} KiB per connection; opened in {took:.1f}s")


if __name__ == "__main__":
    main()
