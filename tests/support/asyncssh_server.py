#!/usr/bin/python3
"""Starts and stops throw-away asyncssh servers for tests.

asyncssh still speaks the legacy algorithms OpenSSH has dropped (plain
"zlib", "blowfish-cbc", "cast128-cbc", "arcfour"), so it is the peer for
those. Each server offers exactly the algorithms it is given, listens on a
loopback address at port 22 (picked like the sshd fixture's), and logs the
transport at debug level to DIR/server.log.

The server asks every user to authenticate and, without --password or
--authorized-keys (a file of public keys it accepts from any user),
accepts nobody: a client can request the "ssh-userauth" service and then
repeat "none" requests, each answered with SSH_MSG_USERAUTH_FAILURE, which
is enough traffic to show a cipher, MAC or compression stream carrying on
over several packets. With --password it accepts that password from any
user (and with --authorized-keys those keys), and a session's "exec" request then writes "ran: COMMAND" to
standard output and "to stderr" to standard error and exits with status 0.

--misbehave makes it break the protocol in one way, for the client's
error handling:
    exceed-window        an exec session sends one byte more than the
                         client's window
    zero-max-packet      channel confirmations announce a maximum packet
                         size of 0
    success-after-failure  every authentication failure is followed by an
                         SSH_MSG_USERAUTH_SUCCESS nobody asked for
    silent-after-auth    after authentication it answers no global request
                         and sends nothing on its own
    close-without-eof    an exec session writes "partial output" and closes
                         its channel without EOF
    open-channel-to-client  after authentication it opens a channel to the
                         client and logs "open refused: CODE REASON LANG"
                         when the client refuses it
    refuse-session       session channels are refused ("Session refused")
    refuse-exec          exec requests are answered with
                         SSH_MSG_CHANNEL_FAILURE; the channel stays open
    close-on-exec        an exec request is not answered: the channel is
                         closed instead
    change-password      the right password is answered with a password
                         change request
    close-after-auth     closes the TCP connection right after
                         SSH_MSG_USERAUTH_SUCCESS, without a disconnect
    stall-after-auth     reads and sends nothing more after
                         SSH_MSG_USERAUTH_SUCCESS; the connection stays open
    close-mid-data       an exec session writes "partial output" and the
                         TCP connection closes, without a disconnect
    stall-mid-data       an exec session writes "partial output", then the
                         server reads and sends nothing more
    unknown-channel      an exec session sends channel data to channel 77,
                         which the client never opened
    second-newkeys       an exec session is answered with an
                         SSH_MSG_NEWKEYS outside any key exchange
    ignore-before-kexinit  sends SSH_MSG_IGNORE before its first KEXINIT,
                         which strict key exchange forbids
    debug-during-kex     sends SSH_MSG_DEBUG right after its first KEXINIT,
                         inside the strict key exchange
    foreign-host-key     answers the key exchange with the public key of a
                         key it does not hold (a fresh one of the host key's
                         type), signing with its real host key
    bad-signature        answers the key exchange with its host key and a
                         signature with one bit changed

Shell use:
    asyncssh_server.py run --dir DIR [--address auto|IP] [--port 22]
                           [--keys KEYDIR] [--kex LIST] [--cipher LIST]
                           [--mac LIST] [--compression LIST]
                           [--host-key-alg LIST] [--rekey-bytes N]
                           [--password PW] [--authorized-keys FILE]
                           [--misbehave NAME]
        prints the server's facts as one JSON line and serves until its
        standard input closes

LIST is comma-separated. New behaviours for misbehaving-server tests go in
as options that serve() hands to the server object.
"""

import asyncio
import logging
import os
import sys
import warnings

try:
    from cryptography.utils import CryptographyDeprecationWarning
    warnings.simplefilter("ignore", CryptographyDeprecationWarning)
except ImportError:
    pass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sshd_fixture  # noqa: E402  (address picking, keys, serving until told)


def split_list(text):
    return [item for item in text.split(",") if item] if text else []


# ---- the server process ------------------------------------------------------

# Host key types and their files in the key directory (sshd_fixture's).
HOST_KEY_FILES = {
    "ssh-rsa": "ssh_host_rsa_key",
    "ssh-dss": "ssh_host_dsa_key",
    "ssh-ed25519": "ssh_host_ed25519_key",
    "ecdsa-sha2-nistp256": "ssh_host_ecdsa256_key",
}

MISBEHAVIOURS = ["", "exceed-window", "zero-max-packet", "success-after-failure",
                 "silent-after-auth", "close-without-eof", "open-channel-to-client",
                 "refuse-session", "refuse-exec", "close-on-exec", "change-password",
                 "close-after-auth", "stall-after-auth", "close-mid-data",
                 "stall-mid-data", "unknown-channel", "second-newkeys",
                 "ignore-before-kexinit", "debug-during-kex", "foreign-host-key",
                 "bad-signature"]


def end_transport(conn, misbehave):
    """Closes the TCP connection once what is queued has gone out, or stops
    reading from it, so that nothing more happens on it."""
    if misbehave.startswith("close-"):
        conn._transport.close()
    else:
        conn._transport.pause_reading()


def make_session_class(asyncssh, misbehave):
    from asyncssh.constants import MSG_CHANNEL_DATA, MSG_NEWKEYS
    from asyncssh.packet import String, UInt32

    class ExecSession(asyncssh.SSHServerSession):
        """Runs no program: answers an exec request with fixed output."""

        def connection_made(self, chan):
            self._chan = chan
            self._command = ""

        def exec_requested(self, command):
            self._command = command
            if misbehave == "close-on-exec":
                self._chan.close()
            return misbehave not in ("refuse-exec", "close-on-exec")

        def session_started(self):
            chan = self._chan
            if misbehave == "exceed-window":
                chan.send_packet(MSG_CHANNEL_DATA, String(b"x" * (chan._send_window + 1)))
            elif misbehave == "close-without-eof":
                chan.write("partial output\n")
                chan.close()
            elif misbehave in ("close-mid-data", "stall-mid-data"):
                chan.write("partial output\n")
                end_transport(chan._conn, misbehave)
            elif misbehave == "unknown-channel":
                chan._conn.send_packet(MSG_CHANNEL_DATA, UInt32(77), String(b"x"))
            elif misbehave == "second-newkeys":
                chan._conn.send_packet(MSG_NEWKEYS)
            else:
                chan.write("ran: %s\n" % self._command)
                chan.write_stderr("to stderr\n")
                chan.exit(0)

    return ExecSession


async def open_channel_to_client(asyncssh, conn):
    """Opens a "forwarded-tcpip" channel the client never asked for."""
    try:
        await conn.create_connection(asyncssh.SSHTCPSession, "127.0.0.1", 2222)
        logging.getLogger("rux").info("open accepted")
    except asyncssh.ChannelOpenError as e:
        logging.getLogger("rux").info("open refused: %d %s %s", e.code, e.reason, e.lang)


class AlteredHostKey:
    """The host key pair as a key exchange uses it, with another public key
    shown or the signature damaged; everything else is the real pair's."""

    def __init__(self, real, public_data=None, damage=False):
        self._real = real
        self.public_data = public_data or real.public_data
        self._damage = damage

    def sign(self, data):
        signature = self._real.sign(data)
        return signature[:-1] + bytes([signature[-1] ^ 1]) if self._damage else signature

    def __getattr__(self, name):
        return getattr(self._real, name)


def misbehave_in_kex(asyncssh, conn, misbehave):
    """The faults of the key exchange: extra messages around the first
    KEXINIT, or a host key the server cannot sign for."""
    from asyncssh.constants import MSG_DEBUG, MSG_IGNORE
    from asyncssh.packet import Boolean, String

    if misbehave in ("ignore-before-kexinit", "debug-during-kex"):
        send_kexinit = conn._send_kexinit
        first = [True]

        def send_kexinit_with_extra():
            if first[0] and misbehave == "ignore-before-kexinit":
                conn.send_packet(MSG_IGNORE, String(b""))
            send_kexinit()
            if first[0] and misbehave == "debug-during-kex":
                conn.send_packet(MSG_DEBUG, Boolean(False), String(b"during the key exchange"), String(b""))
            first[0] = False
        conn._send_kexinit = send_kexinit_with_extra
    elif misbehave in ("foreign-host-key", "bad-signature"):
        get_host_key = conn.get_server_host_key

        def altered():
            real = get_host_key()
            if misbehave == "bad-signature":
                return AlteredHostKey(real, damage=True)
            other = asyncssh.generate_private_key(real.key_algorithm.decode("ascii"))
            return AlteredHostKey(real, public_data=other.public_data)
        conn.get_server_host_key = altered


def make_server_class(asyncssh, password, misbehave):
    from asyncssh.constants import MSG_GLOBAL_REQUEST, MSG_USERAUTH_SUCCESS

    session_class = make_session_class(asyncssh, misbehave)

    class TestServer(asyncssh.SSHServer):
        """Wants authentication from everyone; accepts only the password."""

        def connection_made(self, conn):
            self._conn = conn
            misbehave_in_kex(asyncssh, conn, misbehave)
            if misbehave == "zero-max-packet":
                confirm = conn.send_channel_open_confirmation
                conn.send_channel_open_confirmation = \
                    lambda send, recv, window, _size, *rest: confirm(send, recv, window, 0, *rest)
            elif misbehave == "success-after-failure":
                fail = conn.send_userauth_failure

                def fail_then_succeed(partial_success):
                    fail(partial_success)
                    conn.send_packet(MSG_USERAUTH_SUCCESS)
                conn.send_userauth_failure = fail_then_succeed

        def begin_auth(self, username):
            return True

        def password_auth_supported(self):
            return True

        def validate_password(self, username, given):
            if misbehave == "change-password" and given == password:
                raise asyncssh.PasswordChangeRequired("Password expired")
            return password is not None and given == password

        def session_requested(self):
            return misbehave != "refuse-session" and session_class()

        def auth_completed(self):
            conn = self._conn
            if misbehave == "silent-after-auth":
                handlers = dict(type(conn)._packet_handlers)
                handlers[MSG_GLOBAL_REQUEST] = lambda *_: None
                conn._packet_handlers = handlers
            elif misbehave == "open-channel-to-client":
                asyncio.ensure_future(open_channel_to_client(asyncssh, conn))
            elif misbehave in ("close-after-auth", "stall-after-auth"):
                end_transport(conn, misbehave)

    return TestServer


def listener(asyncssh, args):
    """A coroutine function giving the server on an address, with exactly
    the algorithms asked for."""
    # The host key algorithms on offer follow from the keys loaded.
    keys = [os.path.join(args.keys, HOST_KEY_FILES[alg])
            for alg in split_list(args.host_key_alg)]
    options = dict(
        server_factory=make_server_class(asyncssh, args.password, args.misbehave),
        server_host_keys=keys,
        kex_algs=split_list(args.kex),
        encryption_algs=split_list(args.cipher),
        mac_algs=split_list(args.mac),
        compression_algs=split_list(args.compression),
        login_timeout=60,
    )
    if args.authorized_keys:
        options["authorized_client_keys"] = args.authorized_keys
    if args.rekey_bytes:
        options["rekey_bytes"] = args.rekey_bytes
    return lambda address: asyncssh.listen(address, args.port, **options)


def run(args):
    os.makedirs(args.dir, exist_ok=True)
    directory = os.path.abspath(args.dir)
    args.keys = os.path.abspath(args.keys or directory)
    sshd_fixture.ensure_keys(args.keys)
    log = os.path.join(directory, "server.log")
    logging.basicConfig(filename=log, level=logging.DEBUG,
                        format="%(asctime)s %(name)s %(message)s")
    import asyncssh
    asyncssh.set_log_level(logging.DEBUG)
    asyncssh.set_debug_level(2)
    return sshd_fixture.run_script_server(listener(asyncssh, args), args.address, args.port,
                                          directory, {"log": log})


def main(argv):
    parser, p = sshd_fixture.run_command_line(__doc__, "a server")
    p.add_argument("--address", default="auto")
    p.add_argument("--keys")
    p.add_argument("--kex", default="diffie-hellman-group14-sha1")
    p.add_argument("--cipher", default="aes128-cbc")
    p.add_argument("--mac", default="hmac-sha1")
    p.add_argument("--compression", default="none")
    p.add_argument("--host-key-alg", default="ssh-rsa",
                   help="comma list of " + ", ".join(HOST_KEY_FILES))
    p.add_argument("--rekey-bytes", type=int, default=0)
    p.add_argument("--password")
    p.add_argument("--authorized-keys")
    p.add_argument("--misbehave", default="", choices=MISBEHAVIOURS)
    return run(parser.parse_args(argv))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
