"""Classes of small or plain bytes that become much more once the server has
parsed or run them: JSON bodies whose document costs many times their size
(with and without a token), step scripts of many steps, and step scripts
whose supplied lists and nested children fan out. Used by probe.py."""


def json_elements(size):
    """`[{},{},...]` of about `size` bytes: the shape whose document costs most per byte."""
    count = max(1, (size - 2) // 3)
    return b"[" + b",".join([b"{}"] * count) + b"]"


def step_script(size):
    """A script of about `size` bytes of untyped steps, each of which runs nothing."""
    step = b'{"name":"s","resultname":"r"}'
    count = max(1, size // (len(step) + 1))
    return b'{"common":{},"data":[' + b",".join([step] * count) + b"]}"


def fan_out_script(width=60, depth=4):
    """A script of a few KB: each level supplies `width` rows and runs its
    children once for each, `depth` levels deep (width ** depth step runs)."""
    rows = "[" + ",".join(["{}"] * width) + "]"
    step = '{"name":"leaf"}'
    for _ in range(depth):
        step = '{"name":"n","resultmaps":{"list":%s},"children":[%s]}' % (rows, step)
    return ('{"common":{},"data":[%s]}' % step).encode()


def fan_out_run_script(width=95, inner=100, leaf="benchLeaf"):
    """A script of a few KB that keeps within the step-run budget (1 + width *
    (1 + inner) runs) and runs the stored statement `leaf` at each of its
    width * inner leaves: a request of thousands of statements."""
    def rows(n):
        return "[" + ",".join(["{}"] * n) + "]"
    leaf_step = '{"name":"%s","type":"s1"}' % leaf
    middle = '{"name":"n","resultmaps":{"list":%s},"children":[%s]}' % (rows(inner), leaf_step)
    top = '{"name":"n","resultmaps":{"list":%s},"children":[%s]}' % (rows(width), middle)
    return ('{"common":{},"data":[%s]}' % top).encode()


import collections
import socket
import threading
import time

CLASS_NAMES = ("json-open", "json-token", "step-amplification", "step-fan-out", "step-fan-out-run")
ANSWERS = collections.Counter()
_lock = threading.Lock()


HEALTH = {"slowest": 0.0, "done": False}


def answers():
    """What the server answered in the class so far: status and the start of the body, counted."""
    HEALTH["done"] = True
    text = ", ".join(f"{n} x {a}" for a, n in ANSWERS.most_common(4)) or "no answer"
    if HEALTH["slowest"]:
        text += f"; slowest /healthz meanwhile {HEALTH['slowest'] * 1000:.0f} ms"
    return text


def classes(exchange, request_head):
    """The classes, by name, over the probe's own client functions."""
    del exchange  # these keep the answer's first bytes, to say what was answered

    def post_json(port, target, body, tok=None, half_close=True):
        fields = [("Content-Type", "application/json"), ("Content-Length", str(len(body)))]
        if tok:
            fields.append(("token", tok))
        got = b""
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=60)
            s.sendall(request_head("POST", target, fields))
            s.sendall(body)
            # (The server reads a half-close as a client gone and stops its statements.)
            if half_close:
                s.shutdown(socket.SHUT_WR)
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                if len(got) < 4096:
                    got += piece
            s.close()
        except OSError as e:
            got = got or f"({type(e).__name__})".encode()
        if got.startswith(b"("):
            label = got.decode()
        else:
            head, _, rest = got.partition(b"\r\n\r\n")
            label = f"{head.split(b' ')[1].decode(errors='replace')} {rest[:70].decode(errors='replace')}"
        with _lock:
            ANSWERS[label] += 1

    def watch_health(port, seconds=60.0):
        """The slowest "/healthz" on a new connection while the class runs, every 100 ms."""
        def run():
            until = time.time() + seconds
            while time.time() < until and not HEALTH["done"]:
                asked = time.time()
                try:
                    s = socket.create_connection(("127.0.0.1", port), timeout=seconds)
                    s.sendall(b"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    while s.recv(4096):
                        pass
                    s.close()
                except OSError:
                    pass
                HEALTH["slowest"] = max(HEALTH["slowest"], time.time() - asked)
                time.sleep(0.1)
        threading.Thread(target=run, daemon=True).start()

    def json_open(args):
        # The open group's body limit is 1 MiB: just under it.
        body = json_elements(1000000)
        return lambda i: post_json(args.port, "/thi/GetDataByName", body), None

    def json_token(args):
        body = json_elements(16000000)
        return lambda i: post_json(args.port, "/authdata/GetDataByName", body, args.token), None

    def step_amplification(args):
        body = step_script(16000000)
        return lambda i: post_json(args.port, "/authdata/ExecDataByConfig", body, args.token), None

    def step_fan_out(args):
        body = fan_out_script()
        watch_health(args.port)
        return lambda i: post_json(args.port, "/authdata/ExecDataByConfig", body, args.token), None

    def step_fan_out_run(args):
        body = fan_out_run_script()
        watch_health(args.port, seconds=120.0)
        return lambda i: post_json(args.port, "/authdata/ExecDataByConfig", body, args.token, half_close=False), None

    return {"json-open": json_open, "json-token": json_token, "step-amplification": step_amplification,
            "step-fan-out": step_fan_out, "step-fan-out-run": step_fan_out_run}
