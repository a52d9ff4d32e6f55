#!/usr/bin/python3
"""A minimal NNTP reader server on loopback with a few generated articles.

    article_server.py [--big-mb 50] [--line-length 128] [--port 0]

Prints "PORT <n>" once it listens on 127.0.0.1. Groups, one article each:
  bench.big    one article whose body is --big-mb megabytes of lines of
               --line-length characters (CR LF not counted)
  bench.line   one article whose body is a single line of --big-mb megabytes
  bench.small  one short article
Commands: MODE READER, GROUP, ARTICLE n, HEAD n, QUIT. Each connection is
served in a thread of its own. The memory figures of bench/run use it,
since INN's seed holds no article this large.
"""
import argparse
import socket
import sys
import threading

CRLF = b"\r\n"


def header(group, subject):
    return CRLF.join([
        b"Path: bench!not-for-mail",
        b"From: Bench <bench@ngfetch.test>",
        b"Newsgroups: " + group,
        b"Subject: " + subject,
        b"Date: Sun, 20 Dec 2026 00:00:00 GMT",
        b"Message-ID: <1." + group + b"@ngfetch.test>",
    ]) + CRLF


def lines_body(size, line_length):
    # Printable lines that never start with a dot.
    line = (b"A" + bytes(range(0x41, 0x5b)) * (line_length // 26 + 1))[:line_length]
    count = max(1, size // (line_length + 2))
    return (line + CRLF) * count


def one_line_body(size):
    return b"B" * size + CRLF


def build(args):
    big = args.big_mb * 1024 * 1024
    groups = {
        b"bench.big": (header(b"bench.big", b"big"), lines_body(big, args.line_length)),
        b"bench.line": (header(b"bench.line", b"one line"), one_line_body(big)),
        b"bench.small": (header(b"bench.small", b"small"), b"Just a few words." + CRLF),
    }
    return groups


def serve(conn, groups):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    out = conn.makefile("wb", buffering=0)
    inp = conn.makefile("rb")
    current = None
    out.write(b"200 bench server ready" + CRLF)
    for raw in inp:
        words = raw.strip().split()
        if not words:
            continue
        verb = words[0].upper()
        if verb == b"QUIT":
            out.write(b"205 bye" + CRLF)
            break
        if verb == b"MODE":
            out.write(b"200 reader" + CRLF)
        elif verb == b"GROUP" and len(words) > 1 and words[1] in groups:
            current = words[1]
            out.write(b"211 1 1 1 " + current + CRLF)
        elif verb == b"GROUP":
            out.write(b"411 no such group" + CRLF)
        elif verb in (b"ARTICLE", b"HEAD") and current is not None and \
                len(words) > 1 and words[1] == b"1":
            head, body = groups[current]
            msgid = b"<1." + current + b"@ngfetch.test>"
            if verb == b"ARTICLE":
                out.write(b"220 1 " + msgid + CRLF + head + CRLF)
                out.write(body)
            else:
                out.write(b"221 1 " + msgid + CRLF + head)
            out.write(b"." + CRLF)
        elif verb in (b"ARTICLE", b"HEAD"):
            out.write(b"423 no such article" + CRLF)
        else:
            out.write(b"500 what?" + CRLF)
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--big-mb", type=int, default=50)
    parser.add_argument("--line-length", type=int, default=128)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    groups = build(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, groups), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
