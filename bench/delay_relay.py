#!/usr/bin/python3
"""A TCP relay on loopback that delays every chunk by a fixed time per direction
and may limit each direction to a given rate.

    delay_relay.py UPSTREAM_HOST UPSTREAM_PORT [--delay-ms 10] [--rate BYTES]
                   [--report FILE] [--port 0]

Listens on 127.0.0.1 (a kernel-chosen port unless --port says otherwise),
prints "PORT <n>" on one line of standard output once it listens, and relays
each connection to the upstream server. Every chunk read from one side is
written to the other side once `delay` has passed since it was read, so a
request and its reply see twice the delay: 20 ms of added round-trip time for
the default. Chunks are read ahead while earlier ones wait, so the delay
adds latency but does not cap throughput (the relay behaves like a long fat
pipe, not like a slow one).

--rate BYTES (bytes per second, 0 for no limit) makes each direction a link
of that speed: what is read is cut into pieces of at most LINK_PIECE bytes,
each piece takes its length over the rate to cross the link once the pieces
before it have crossed, and it is written `delay` after that. 4 Mbit/s is
--rate 500000. The relay still reads ahead, so the limit shows in when the
bytes arrive, not in how fast the sender may write; no losses are modelled.

--report FILE appends one line per finished connection to FILE: the bytes
forwarded from the client to the server and from the server to the client,
as two decimal numbers.

The relay's own TCP behaviour is kept out of the way: TCP_NODELAY on both
sockets, and a quick ACK after every read, so neither side of it waits for
a delayed acknowledgement from the relay. Netem is not available here;
this stands in for it.
"""
import argparse
import asyncio
import socket
import sys

READ_SIZE = 256 * 1024
# The most a rate-limited link carries as one piece: about one Ethernet
# frame's payload, so that a long read trickles out as a link would send it.
LINK_PIECE = 1448


def tune(writer):
    sock = writer.get_extra_info("socket")
    if sock is None:
        return None
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def quick_ack(sock):
    # Linux falls back to delayed ACKs on its own, so this is renewed after
    # every read.
    if sock is not None and hasattr(socket, "TCP_QUICKACK"):
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        except OSError:
            pass


class Link:
    """One direction of a connection: its delay, its rate (bytes per second,
    0 for no limit) and the bytes it has forwarded."""

    def __init__(self, delay, rate):
        self.delay, self.rate = delay, rate
        self.free_at = 0.0  # when the link has carried everything given to it
        self.forwarded = 0

    def schedule(self, now, data):
        """Returns (due time, piece) pairs for bytes read at `now`; an empty
        read (the end) is due after everything before it."""
        if not self.rate:
            return [(now + self.delay, data)]
        start = max(now, self.free_at)
        if not data:
            return [(start + self.delay, data)]
        pieces = []
        for at in range(0, len(data), LINK_PIECE):
            piece = data[at:at + LINK_PIECE]
            start += len(piece) / self.rate
            pieces.append((start + self.delay, piece))
        self.free_at = start
        return pieces


async def pump(reader, reader_sock, writer, link):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read_side():
        while True:
            try:
                data = await reader.read(READ_SIZE)
            except (ConnectionError, OSError):
                data = b""
            quick_ack(reader_sock)
            for item in link.schedule(loop.time(), data):
                queue.put_nowait(item)
            if not data:
                return

    async def write_side():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                link.forwarded += len(data)
                await writer.drain()
            except (ConnectionError, OSError):
                return

    await asyncio.gather(read_side(), write_side())


def report(path, up, down):
    if path:
        with open(path, "a") as f:
            f.write(f"{up.forwarded} {down.forwarded}\n")


async def handle(client_reader, client_writer, upstream, delay, rate, report_path):
    client_sock = tune(client_writer)
    try:
        up_reader, up_writer = await asyncio.open_connection(*upstream)
    except OSError:
        client_writer.close()
        return
    up_sock = tune(up_writer)
    up, down = Link(delay, rate), Link(delay, rate)
    try:
        await asyncio.gather(
            pump(client_reader, client_sock, up_writer, up),
            pump(up_reader, up_sock, client_writer, down),
        )
    finally:
        for w in (client_writer, up_writer):
            try:
                w.close()
            except Exception:
                pass
        report(report_path, up, down)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--delay-ms", type=float, default=10.0)
    parser.add_argument("--rate", type=float, default=0.0,
                        help="bytes per second in each direction (default 0: no limit)")
    parser.add_argument("--report", help="append the bytes of each finished connection here")
    parser.add_argument("--port", dest="listen_port", type=int, default=0)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, (args.host, args.port), delay, args.rate, args.report),
        "127.0.0.1", args.listen_port, limit=READ_SIZE)
    port = server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
