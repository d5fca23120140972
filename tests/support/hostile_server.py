#!/usr/bin/python3
"""A hostile SSH server for tests: a proxy in front of a real server that
breaks the session at a chosen point.

It listens on its own loopback address at port 22 (picked like the sshd
fixture's) and, for every connection, dials the upstream server and passes
the bytes through. The server's side of the stream is read as SSH: the
identification line, then the binary packets, which are in clear until the
server's SSH_MSG_NEWKEYS. At the point the case names, the proxy misbehaves
instead of (or after) passing the element on:

    silent               accepts the connection and sends nothing
    endless-preamble     sends lines before the identification line forever
    long-preamble-line   sends a 300-byte line before the identification line
    many-preamble-lines  sends 50000 lines first, then serves normally
    close-after-ident    closes after the server's identification line
    stall-after-ident    goes silent after it (the connection stays open)
    close-after-kexinit  closes after the server's SSH_MSG_KEXINIT
    stall-after-kexinit  goes silent after it
    close-mid-kex        closes instead of passing the server's first key
                         exchange reply
    reset-mid-kex        resets the connection (TCP RST) instead
    stall-mid-kex        goes silent instead
    garbage-after-ident  sends 32 bytes of 0xDE 0xAD 0xBE 0xEF after the
                         identification line, then goes silent
    oversize-packet      sends a packet header announcing 131073 bytes
                         after the identification line, then goes silent
    newkeys-mid-kex      sends SSH_MSG_NEWKEYS instead of the key exchange
                         reply, then goes silent
    bad-mac              flips the last bit of the first encrypted bytes
                         the server sends (the MAC of its first packet
                         under the new keys)

"Silent" means: nothing more is passed in either direction, the client's
bytes are read and dropped, and the upstream connection is closed.

Shell use:
    hostile_server.py run --dir DIR --case NAME --upstream ADDRESS:PORT
        prints the proxy's facts as one JSON line and serves until its
        standard input closes
"""

import asyncio
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sshd_fixture  # noqa: E402  (address picking, serving until told)

MSG_KEXINIT = 20
MSG_NEWKEYS = 21


# ---- what each case does -------------------------------------------------------

# case: (point, when, action). point: where in the server's stream the case
# acts ("accept": before anything); when: "after" passing that element on,
# or "instead" of it.
CASES = {
    "silent": ("accept", "instead", "stall"),
    "endless-preamble": ("accept", "instead", "endless-preamble"),
    "long-preamble-line": ("accept", "instead", "long-preamble-line"),
    "many-preamble-lines": ("accept", "after", "many-preamble-lines"),
    "close-after-ident": ("ident", "after", "close"),
    "stall-after-ident": ("ident", "after", "stall"),
    "close-after-kexinit": ("kexinit", "after", "close"),
    "stall-after-kexinit": ("kexinit", "after", "stall"),
    "close-mid-kex": ("kex", "instead", "close"),
    "reset-mid-kex": ("kex", "instead", "reset"),
    "stall-mid-kex": ("kex", "instead", "stall"),
    "garbage-after-ident": ("ident", "after", "garbage"),
    "oversize-packet": ("ident", "after", "oversize"),
    "newkeys-mid-kex": ("kex", "instead", "newkeys"),
    "bad-mac": ("encrypted", "instead", "flip"),
}


def clear_packet(payload):
    """A binary packet as sent before any keys: no cipher, no MAC."""
    padding = 8 - (len(payload) + 5) % 8
    if padding < 4:
        padding += 8
    length = 1 + len(payload) + padding
    return length.to_bytes(4, "big") + bytes([padding]) + payload + bytes(padding)


class ServerStream:
    """Splits the server's bytes into the identification line, the clear
    packets, and after SSH_MSG_NEWKEYS opaque encrypted chunks."""

    def __init__(self):
        self.buffer = b""
        self.phase = "ident"

    def feed(self, data):
        """Yields (point, bytes) for every complete element."""
        self.buffer += data
        while self.buffer:
            if self.phase == "encrypted":
                chunk, self.buffer = self.buffer, b""
                yield "encrypted", chunk
            elif self.phase == "ident":
                end = self.buffer.find(b"\n")
                if end < 0:
                    return
                line, self.buffer = self.buffer[:end + 1], self.buffer[end + 1:]
                if line.startswith(b"SSH-"):
                    self.phase = "clear"
                    yield "ident", line
                else:
                    yield "preamble", line
            else:
                if len(self.buffer) < 6:
                    return
                size = 4 + int.from_bytes(self.buffer[:4], "big")
                if len(self.buffer) < size:
                    return
                packet, self.buffer = self.buffer[:size], self.buffer[size:]
                number = packet[5]
                if number == MSG_NEWKEYS:
                    self.phase = "encrypted"
                point = {MSG_KEXINIT: "kexinit", MSG_NEWKEYS: "newkeys"}.get(number, "packet")
                if 30 <= number <= 49:
                    point = "kex"
                yield point, packet


class Connection:
    def __init__(self, case, upstream, reader, writer):
        self.point, self.when, self.action = CASES[case]
        self.upstream = upstream
        self.reader, self.writer = reader, writer
        self.up_reader = self.up_writer = None
        self.silent = False
        self.acted = False

    async def run(self):
        try:
            if self.point == "accept":
                if not await self.act_on_accept():
                    return
            host, port = self.upstream
            self.up_reader, self.up_writer = await asyncio.open_connection(host, port)
            await asyncio.gather(self.client_to_server(), self.server_to_client())
        except (ConnectionError, OSError):
            pass
        finally:
            self.close()

    async def act_on_accept(self):
        """True when the session goes on to the upstream server."""
        if self.action == "stall":
            await self.go_silent()
        elif self.action == "endless-preamble":
            reading = asyncio.ensure_future(self.drop_client_bytes())
            while not reading.done():
                self.writer.write(b"not the identification line yet\r\n" * 64)
                await self.writer.drain()
                await asyncio.sleep(0.01)
        elif self.action == "long-preamble-line":
            self.writer.write(b"x" * 300 + b"\r\n")
            await self.go_silent()
        elif self.action == "many-preamble-lines":
            for _ in range(50):
                self.writer.write(b"a preamble line\r\n" * 1000)
                await self.writer.drain()
            return True
        return False

    async def client_to_server(self):
        while True:
            data = await self.reader.read(65536)
            if not data:
                break
            if not self.silent:
                self.up_writer.write(data)
        if not self.silent:
            self.up_writer.close()

    async def server_to_client(self):
        stream = ServerStream()
        while not self.silent:
            data = await self.up_reader.read(65536)
            if not data:
                self.writer.close()
                return
            for point, element in stream.feed(data):
                if self.acted or point != self.point:
                    self.writer.write(element)
                    continue
                self.acted = True
                if self.when == "after":
                    self.writer.write(element)
                if not await self.act(element):
                    return

    async def act(self, element):
        """Misbehaves at the case's point; True when the session goes on."""
        if self.action == "close":
            self.close()
            return False
        if self.action == "reset":
            # Lingering for no time makes the close a reset.
            self.writer.get_extra_info("socket").setsockopt(
                socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.writer.transport.abort()
            self.close()
            return False
        if self.action == "flip":
            self.writer.write(element[:-1] + bytes([element[-1] ^ 1]))
            return True
        if self.action == "garbage":
            self.writer.write(b"\xde\xad\xbe\xef" * 8)
        elif self.action == "oversize":
            self.writer.write((131073).to_bytes(4, "big") + b"\x04" + bytes(3))
        elif self.action == "newkeys":
            self.writer.write(clear_packet(bytes([MSG_NEWKEYS])))
        # client_to_server goes on reading and dropping the client's bytes.
        self.silent = True
        self.up_writer.close()
        return False

    async def go_silent(self):
        """Before the upstream connection: nothing is sent any more."""
        self.silent = True
        await self.drop_client_bytes()

    async def drop_client_bytes(self):
        while await self.reader.read(65536):
            pass

    def close(self):
        for writer in (self.writer, self.up_writer):
            if writer:
                writer.close()


# ---- running -----------------------------------------------------------------

def run(args):
    os.makedirs(args.dir, exist_ok=True)
    directory = os.path.abspath(args.dir)
    host, port = args.upstream.rsplit(":", 1)
    upstream = (host, int(port))

    async def handle(reader, writer):
        await Connection(args.case, upstream, reader, writer).run()

    return sshd_fixture.run_script_server(
        lambda address: asyncio.start_server(handle, address, args.port, reuse_address=True),
        "auto", args.port, directory)


def main(argv):
    parser, p = sshd_fixture.run_command_line(__doc__, "the proxy")
    p.add_argument("--case", required=True, choices=sorted(CASES))
    p.add_argument("--upstream", required=True)
    return run(parser.parse_args(argv))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
