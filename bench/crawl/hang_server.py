#!/usr/bin/env python3
"""A loopback HTTP server that accepts every connection, reads the request and never
answers; for the crawl benchmark's stop-latency measurement. Prints its port."""
import asyncio
import sys


async def handle(reader, writer):
    try:
        while await reader.read(4096):
            pass
    except ConnectionError:
        pass
    writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", int(sys.argv[1]), backlog=2048)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
