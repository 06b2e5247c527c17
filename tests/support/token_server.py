#!/usr/bin/env python3
"""A one-answer HTTPS endpoint on 127.0.0.1 for token-exchange tests: records each POST, then replies."""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--record", required=True, help="file that receives the last request as JSON")
parser.add_argument("--status", type=int, default=200)
parser.add_argument("--body", default="")
parser.add_argument("--hang", action="store_true", help="read the request and never answer")
args = parser.parse_args()

hold = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(args.record + ".tmp", "w", encoding="utf-8") as f:
            json.dump({"method": "POST", "path": self.path,
                       "content_type": self.headers.get("Content-Type", ""),
                       "body": body.decode("latin-1")}, f)
        # Renamed into place so a reader never sees half a record.
        os.replace(args.record + ".tmp", args.record)
        if args.hang:
            hold.wait()
            return
        reply = os.fsencode(args.body)  # the bytes as given, also when they are not UTF-8
        self.send_response(args.status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *unused):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(f"PORT {server.server_address[1]}", flush=True)
server.serve_forever()
