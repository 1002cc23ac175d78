"""Latency of a plain client while many slow ones hold connections open.

  slow_clients.py HOST PORT SLOW [SECONDS]
SLOW connections send a request's first line and then one header byte a
second, as a slow or hostile client does; meanwhile a plain client asks for
/healthz every half second for SECONDS (default 20). Prints the plain
client's median and worst latency and how many of its requests got no
answer within 10 s.
"""
import socket
import statistics
import sys
import threading
import time

host, port, slow = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20
stop = time.time() + seconds
held = []


def dribble():
    try:
        s = socket.create_connection((host, port), timeout=5)
        held.append(s)
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: ")
        while time.time() < stop:
            s.sendall(b"a")
            time.sleep(1)
    except OSError:
        pass


threads = [threading.Thread(target=dribble, daemon=True) for _ in range(slow)]
for t in threads:
    t.start()
time.sleep(2)
latencies, lost = [], 0
while time.time() < stop:
    began = time.time()
    try:
        s = socket.create_connection((host, port), timeout=10)
        s.settimeout(10)
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        answer = s.recv(100)
        s.close()
        if answer.startswith(b"HTTP/1.1"):
            latencies.append(time.time() - began)
        else:
            lost += 1
    except OSError:
        lost += 1
    time.sleep(0.5)
print("slow clients %d: plain requests %d, median %.3f s, worst %.3f s, no answer within 10 s: %d"
      % (slow, len(latencies) + lost, statistics.median(latencies) if latencies else float("nan"),
         max(latencies) if latencies else float("nan"), lost))
