"""The idle-connection class of the memory probe: many keep-alive connections
that each made one request and then wait, held until the class ends, then
closed: the resident memory 10 s after shows whether what they took came back.
"""
import selectors
import socket
import time

IDLE_CONNECTIONS = 19000


def idle_connections(args):
    held = []
    request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"

    def one(i):
        # One client opens them all, without a thread each.
        if i != 0:
            return
        sel = selectors.DefaultSelector()
        for _ in range(IDLE_CONNECTIONS):
            try:
                s = socket.create_connection(("127.0.0.1", args.port), timeout=30)
                s.sendall(request)
                s.setblocking(False)
                sel.register(s, selectors.EVENT_READ)
                held.append(s)
            except OSError:
                break
        # Each answer read (the head and the small page).
        waiting = len(held)
        until = time.time() + 60
        while waiting and time.time() < until:
            for key, _ in sel.select(timeout=1):
                try:
                    if key.fileobj.recv(65536):
                        sel.unregister(key.fileobj)
                        waiting -= 1
                except OSError:
                    sel.unregister(key.fileobj)
                    waiting -= 1
        time.sleep(2)

    def finish():
        print(f"idle: {len(held)} connections held", end="; ")
        for s in held:
            s.close()

    return one, finish


IDLE_CLASSES = {"idle-connections": idle_connections}
