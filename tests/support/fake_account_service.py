#!/usr/bin/env python3
"""Stands in for the account web service on loopback. Prints its port, then one line per request
("GET <path>"). The reply to verifytoken.php depends on the account name, so one server covers
every case a test needs."""
import http.server
import sys
import time
import urllib.parse

REPLIES = {
    "good": '{"success": true}',
    "caps": '{"SUCCESS": true}',
    "number": '{"success": 1}',
    "text": '{"success": "true"}',
    "false": '{"success": false}',
    "notjson": "<html>hello</html>",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("GET " + self.path, flush=True)
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        body = "ok"
        status = 200
        if url.path.endswith("/verifytoken.php"):
            name = query.get("username", [""])[0]
            if name.startswith("slow"):
                time.sleep(2)
            # Any other name is accepted only when its token is "secret".
            default = '{"success": true}' if query.get("token", [""])[0] == "secret" else '{"success": false}'
            body = REPLIES.get(name, default)
            if name == "status500":
                status = 500
                body = "<html>Internal Server Error</html>"
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 256  # the server's checks connect all at once


server = Server(("127.0.0.1", int(sys.argv[1]) if len(sys.argv) > 1 else 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
