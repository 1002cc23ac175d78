"""A camera's still-image URLs on 127.0.0.1, for the monitor's tests.

    snapshot_server.py PORT FRAMES_DIR USER PASSWORD

Every GET of a picture answers the next JPEG of FRAMES_DIR (in name order,
round and round) and logs "TIME PATH STATUS" to stdout:
  /snapshot.jpg          no sign-in; 503 while FRAMES_DIR/../down exists
  /basic/snapshot.jpg    basic sign-in
  /digest/image.cgi      digest sign-in (MD5, qop=auth), no picture ending
  /stall.jpg             headers and a few bytes, then nothing
  /error.jpg             500 with an HTML page
  /page.jpg              200 with an HTML login page
  /mislabelled.jpg       the next JPEG, answered as text/plain
  /cut.jpg               the first JPEG cut to half its bytes
  /huge-once.jpg         the next JPEG; once FRAMES_DIR/../huge exists, one
                         answer of 50 MB that begin as a JPEG does (and the
                         file is removed)
"""
import base64
import hashlib
import os
import re
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, frames_dir, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
frames = sorted(os.path.join(frames_dir, f) for f in os.listdir(frames_dir) if f.endswith(".jpg"))
down = os.path.join(os.path.dirname(os.path.abspath(frames_dir)), "down")
realm, nonce = "camera", secrets.token_hex(16)
lock = threading.Lock()
served = 0
huge = os.path.join(os.path.dirname(os.path.abspath(frames_dir)), "huge")


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class Camera(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log(self, status):
        print(f"{time.time():.3f} {self.path} {status}", flush=True)

    def answer(self, status, body, kind, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.log(status)

    def picture(self, kind="image/jpeg"):
        global served
        with lock:
            path = frames[served % len(frames)]
            served += 1
        with open(path, "rb") as f:
            self.answer(200, f.read(), kind)

    def refuse(self, scheme):
        challenge = (f'Basic realm="{realm}"' if scheme == "basic" else
                     f'Digest realm="{realm}", qop="auth", nonce="{nonce}", algorithm=MD5')
        self.answer(401, b"<html>401</html>", "text/html", [("WWW-Authenticate", challenge)])

    def basic_ok(self):
        given = self.headers.get("Authorization", "")
        want = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
        return given == want

    def digest_ok(self):
        given = self.headers.get("Authorization", "")
        if not given.startswith("Digest "):
            return False
        fields = {k: (q if q else v) for k, q, v in
                  re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', given[7:])}
        if fields.get("username") != user or fields.get("nonce") != nonce:
            return False
        ha1 = md5(f"{user}:{realm}:{password}")
        ha2 = md5(f"GET:{fields.get('uri', '')}")
        want = md5(f"{ha1}:{nonce}:{fields.get('nc')}:{fields.get('cnonce')}:{fields.get('qop')}:{ha2}")
        return fields.get("response") == want

    def do_GET(self):
        if self.path == "/snapshot.jpg":
            if os.path.exists(down):
                self.answer(503, b"<html>busy</html>", "text/html")
            else:
                self.picture()
        elif self.path == "/basic/snapshot.jpg":
            self.picture() if self.basic_ok() else self.refuse("basic")
        elif self.path == "/digest/image.cgi":
            self.picture() if self.digest_ok() else self.refuse("digest")
        elif self.path == "/stall.jpg":
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"\xff\xd8\xff")
            self.wfile.flush()
            self.log("stalled")
            time.sleep(3600)
        elif self.path == "/error.jpg":
            self.answer(500, b"<html><body>Internal error</body></html>", "text/html")
        elif self.path == "/mislabelled.jpg":
            self.picture("text/plain")
        elif self.path == "/huge-once.jpg":
            with lock:
                once = os.path.exists(huge)
                if once:
                    os.remove(huge)
            if once:
                # No length said: the monitor learns the size only as the
                # bytes come, as from a camera that streams its answer.
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                try:
                    self.wfile.write(b"\xff\xd8\xff" + bytes(50 << 20))
                except OSError:
                    pass  # the monitor hung up once it had enough
                self.log("huge")
            else:
                self.picture()
        elif self.path == "/cut.jpg":
            # A whole answer whose picture was cut short at the camera.
            with open(frames[0], "rb") as f:
                whole = f.read()
            self.answer(200, whole[:len(whole) // 2], "image/jpeg")
        elif self.path == "/page.jpg":
            self.answer(200, b"<html><body>Please sign in</body></html>", "text/html")
        else:
            self.answer(404, b"<html>404</html>", "text/html")


server = ThreadingHTTPServer(("127.0.0.1", port), Camera)
server.daemon_threads = True
print("ready", flush=True)
server.serve_forever()
