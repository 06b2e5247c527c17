#!/usr/bin/python3
"""Plays a test tone into xrdp's session sound output, as the session's sound server would.

    xrdp_tone.py SOCKET SECONDS WAIT

xrdp's channel server takes sound for the client on SOCKET once a client has opened the sound
channel: messages of a u32 LE id (0: PCM s16le, stereo, 44100 Hz; 1: close) and a u32 LE size
that counts the 8 header bytes, then the samples. Sends SECONDS of a 1 kHz sine at the pace it
plays, then a close. Waits up to WAIT seconds for the socket to accept; exits 2 if it never does.
"""
import math
import socket
import struct
import sys
import time

RATE, FREQUENCY, AMPLITUDE, CHUNK = 44100, 1000, 12000, 4410  # a chunk is 0.1 s


def connect(path, wait):
    deadline = time.monotonic() + wait
    while True:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)


def main():
    path, seconds, wait = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    s = connect(path, wait)
    if s is None:
        print("no sound socket", flush=True)
        return 2
    start = time.monotonic()
    frame = 0
    for n in range(int(seconds * RATE / CHUNK)):
        samples = bytearray()
        for i in range(frame, frame + CHUNK):
            v = int(AMPLITUDE * math.sin(2 * math.pi * FREQUENCY * i / RATE))
            samples += struct.pack("<hh", v, v)
        frame += CHUNK
        s.sendall(struct.pack("<II", 0, 8 + len(samples)) + samples)
        time.sleep(max(0.0, start + (n + 1) * CHUNK / RATE - time.monotonic()))
    s.sendall(struct.pack("<II", 1, 8))
    s.close()
    print("sent", frame, "frames", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
