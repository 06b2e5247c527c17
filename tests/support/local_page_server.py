#!/usr/bin/env python3
"""Serves one directory over plain HTTP on 127.0.0.1 for the sign-in window tests; prints its port."""
import functools
import http.server
import sys

handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *unused: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(f"PORT {server.server_address[1]}", flush=True)
server.serve_forever()
