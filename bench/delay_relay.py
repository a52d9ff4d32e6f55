#!/usr/bin/python3
"""A TCP relay on loopback that delays every chunk by a fixed time per direction.

    delay_relay.py UPSTREAM_HOST UPSTREAM_PORT [--delay-ms 10] [--port 0]

Listens on 127.0.0.1 (a kernel-chosen port unless --port says otherwise),
prints "PORT <n>" on one line of standard output once it listens, and relays
each connection to the upstream server. Every chunk read from one side is
written to the other side once `delay` has passed since it was read, so a
request and its reply see twice the delay: 20 ms of added round-trip time for
the default. Chunks are read ahead while earlier ones wait, so the delay
adds latency but does not cap throughput (the relay behaves like a long fat
pipe, not like a slow one).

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


async def pump(reader, reader_sock, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read_side():
        while True:
            try:
                data = await reader.read(READ_SIZE)
            except (ConnectionError, OSError):
                data = b""
            quick_ack(reader_sock)
            queue.put_nowait((loop.time() + delay, data))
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
                await writer.drain()
            except (ConnectionError, OSError):
                return

    await asyncio.gather(read_side(), write_side())


async def handle(client_reader, client_writer, upstream, delay):
    client_sock = tune(client_writer)
    try:
        up_reader, up_writer = await asyncio.open_connection(*upstream)
    except OSError:
        client_writer.close()
        return
    up_sock = tune(up_writer)
    try:
        await asyncio.gather(
            pump(client_reader, client_sock, up_writer, delay),
            pump(up_reader, up_sock, client_writer, delay),
        )
    finally:
        for w in (client_writer, up_writer):
            try:
                w.close()
            except Exception:
                pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--delay-ms", type=float, default=10.0)
    parser.add_argument("--port", dest="listen_port", type=int, default=0)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, (args.host, args.port), delay),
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
