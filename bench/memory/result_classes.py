"""The result classes of the memory probe: a stored statement of 300,000 rows
("benchRows", inserted by bench/memory/run) asked for by every client at once,
as JSON (all rows, no paging) and as a workbook, read to the end or never read;
also in the column shape ("list") and as the entry of a batch read (GetDataByNames).
Meanwhile another connection asks "/healthz" every 100 ms: the slowest answer
is printed.
"""
import collections
import json
import socket
import subprocess
import threading
import time

ROWS_STATEMENT = "benchRows"
HOLD_SECONDS = 20  # how long the clients that never read hold their connections


def _query(args, returntype, pagecount=0, target="/authdata/GetDataByName", batch=False):
    from probe import request_head  # the probe imports this file: its helpers are taken once it is loaded
    query = {"name": ROWS_STATEMENT, "pagecount": pagecount, "returntype": returntype}
    body = json.dumps([query] if batch else query).encode()
    fields = [("Content-Type", "application/json"), ("Content-Length", str(len(body))), ("token", args.token)]
    return request_head("POST", target, fields) + body


# The statuses of the answers read to the end (a refusal past a memory ceiling is 503).
STATUSES = collections.Counter()
_statuses_lock = threading.Lock()


def _read_to_end(port, request):
    """Sends the request and reads the answer until the server closes (no half-close:
    a client that closes its side has gone, and its statement is stopped)."""
    from probe import connect
    status = "none"
    try:
        s = connect(port)
        s.sendall(request)
        head = b""
        while chunk := s.recv(1 << 20):
            if len(head) < 12:
                head += chunk[:12]
                if len(head) >= 12 and head.startswith(b"HTTP/1.1 "):
                    status = head[9:12].decode()
        s.close()
    except OSError:  # a time-out on a connection kept open after its answer too
        pass
    with _statuses_lock:
        STATUSES[status] += 1


class Health(threading.Thread):
    """Asks "/healthz" on a connection of its own until stopped, through curl (a
    process of its own, so that the clients' threads here do not delay it);
    keeps the slowest answer."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.slowest, self.done, self.failed = port, 0.0, False, 0

    def run(self):
        url = f"http://127.0.0.1:{self.port}/healthz"
        while not self.done:
            got = subprocess.run(["curl", "-s", "-o", "/dev/null", "-m", "30", "-w", "%{http_code} %{time_total}", url],
                                 capture_output=True, text=True)
            code, _, took = got.stdout.partition(" ")
            if code != "200":
                self.failed += 1
            else:
                self.slowest = max(self.slowest, float(took))
            time.sleep(0.1)

    def finish(self):
        self.done = True
        self.join()
        print(f"slowest /healthz {self.slowest * 1000:.0f} ms ({self.failed} failed)", end="; ")
        if STATUSES:
            print("answers " + ", ".join(f"{n} x {code}" for code, n in sorted(STATUSES.items())), end="; ")


def _with_health(args, one):
    health = Health(args.port)
    health.start()
    return one, health.finish


def rows_json(args):
    request = _query(args, "map")
    return _with_health(args, lambda i: _read_to_end(args.port, request))


def rows_xlsx(args):
    request = _query(args, "xlsx")
    return _with_health(args, lambda i: _read_to_end(args.port, request))


def rows_xlsx_unread(args):
    """The request sent, the answer never read: the server holds what it could not send."""
    from probe import connect
    request = _query(args, "xlsx")

    def one(i):
        try:
            s = connect(args.port)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(request)
            time.sleep(HOLD_SECONDS)
            s.close()
        except OSError:
            pass
    return _with_health(args, one)


def rows_list(args):
    """The column shape, whose columns are each written whole: all rows asked for as one page."""
    request = _query(args, "list", pagecount=300000)
    return _with_health(args, lambda i: _read_to_end(args.port, request))


def rows_by_names(args):
    """The same rows as the one entry of a batch read."""
    request = _query(args, "map", target="/authdata/GetDataByNames", batch=True)
    return _with_health(args, lambda i: _read_to_end(args.port, request))


RESULT_CLASSES = {"rows-json": rows_json, "rows-xlsx": rows_xlsx, "rows-xlsx-unread": rows_xlsx_unread,
                  "rows-list": rows_list, "rows-by-names": rows_by_names}
