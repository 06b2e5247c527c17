#!/usr/bin/env python3
"""Peers on 127.0.0.1 that answer an RDP connection request the wrong way, for the texts the user gets.

usage: broken_rdp_peer.py MODE [CERT KEY]    prints "PORT <n>", then serves until killed

MODE
  http        answers as a web server would
  junk        answers with bytes that mean nothing
  bad-header  answers with a TPKT whose X.224 part is no Connection Confirm
  close       reads the request and closes the connection without a word
  tls-close   confirms the connection with TLS, completes the TLS handshake (CERT, KEY), reads what the client
              sends next (once it has taken the certificate) and closes
  tls-hold    confirms the connection with TLS and starts the handshake (CERT, KEY), then waits
"""
import socket
import ssl
import sys
import threading

mode = sys.argv[1]
cert, key = (sys.argv[2], sys.argv[3]) if len(sys.argv) > 3 else (None, None)

# TPKT (19 bytes), X.224 Connection Confirm, RDP_NEG_RSP selecting PROTOCOL_SSL.
CONFIRM_TLS = bytes([0x03, 0x00, 0x00, 0x13, 0x0E, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00,
                     0x02, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00])
ANSWERS = {
    "http": b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
    "junk": bytes([0x8F, 0x12, 0xC4, 0x77, 0x01, 0xFE, 0x5A, 0x33, 0x9B, 0x00, 0x61, 0xE2, 0x4D, 0x18, 0xA7, 0x3C]),
    # A connection request's code (0xE0) where the confirm's (0xD0) belongs.
    "bad-header": bytes([0x03, 0x00, 0x00, 0x0B, 0x06, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00]),
}
held = []


def read_request(conn):
    header = conn.recv(4)
    if len(header) == 4 and header[0] == 3:
        remaining = ((header[2] << 8) | header[3]) - 4
        while remaining > 0:
            chunk = conn.recv(remaining)
            if not chunk:
                break
            remaining -= len(chunk)


def serve(conn):
    try:
        read_request(conn)
        if mode in ANSWERS:
            conn.sendall(ANSWERS[mode])
            held.append(conn)  # the client ends it
            return
        if mode == "close":
            conn.close()
            return
        conn.sendall(CONFIRM_TLS)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        tls = context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
        held.append(tls)
        tls.do_handshake()  # tls-hold: waits here while the client asks its user
        if mode == "tls-close":
            tls.recv(4096)
            tls.close()
    except (OSError, ssl.SSLError):
        pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
