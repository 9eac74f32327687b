"""A loopback HTTP server for the download tests.

Prints its port on the first line of its output, then serves until it is
killed:
  /body/N       N bytes (byte k is k mod 256), written in pieces of 1000
                bytes with a pause and a flush between them
  /stream/N     the same without a Content-Length: the end of the connection
                ends the body
  /cut          announces 5000 bytes, sends 2000 and closes the connection
  /moved        302 to /body/5000
  /loop         302 to itself
  /missing      404 with a page of text (the error page is not data)
  /slow         a few bytes, then nothing for a long time; counts its visits
  /visits       the number of visits of /slow so far, as text
"""
import http.server
import sys
import threading
import time

slow_visits = 0
lock = threading.Lock()


def pattern(n):
    return bytes(k % 256 for k in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_pieces(self, body):
        for start in range(0, len(body), 1000):
            self.wfile.write(body[start:start + 1000])
            self.wfile.flush()
            time.sleep(0.002)

    def do_GET(self):
        global slow_visits
        parts = self.path.strip("/").split("/")
        if parts[0] in ("body", "stream") and len(parts) == 2:
            body = pattern(int(parts[1]))
            self.send_response(200)
            if parts[0] == "body":
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.send_pieces(body)
        elif parts[0] == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.send_pieces(pattern(2000))
        elif parts[0] in ("moved", "loop"):
            self.send_response(302)
            self.send_header("Location", "/body/5000" if parts[0] == "moved" else "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[0] == "slow":
            with lock:
                slow_visits += 1
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"abc")
            self.wfile.flush()
            time.sleep(60)
        elif parts[0] == "visits":
            body = str(slow_visits).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            body = b"<html>Not found</html>"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away (a stopped download)


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
