#!/usr/bin/python3
"""Starts and stops throw-away asyncssh servers for tests.

asyncssh still speaks the legacy algorithms OpenSSH has dropped (plain
"zlib", "blowfish-cbc", "cast128-cbc", "arcfour"), so it is the peer for
those. Each server offers exactly the algorithms it is given, listens on a
loopback address at port 22 (picked like the sshd fixture's), and logs the
transport at debug level to DIR/server.log.

The server asks every user to authenticate and, without --password,
accepts nobody: a client can request the "ssh-userauth" service and then
repeat "none" requests, each answered with SSH_MSG_USERAUTH_FAILURE, which
is enough traffic to show a cipher, MAC or compression stream carrying on
over several packets. With --password it accepts that password from any
user, and a session's "exec" request then writes "ran: COMMAND" to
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
    refuse-exec          exec requests are answered with
                         SSH_MSG_CHANNEL_FAILURE; the channel stays open
    close-on-exec        an exec request is not answered: the channel is
                         closed instead
    change-password      the right password is answered with a password
                         change request

Shell use:
    asyncssh_server.py start --dir DIR [--address auto|IP] [--port 22]
                             [--keys KEYDIR] [--kex LIST] [--cipher LIST]
                             [--mac LIST] [--compression LIST]
                             [--host-key-alg LIST] [--rekey-bytes N]
                             [--password PW] [--misbehave NAME]
                             [--watch-pid PID]
        prints the server's facts as one JSON line and leaves it running;
        with --watch-pid it stops when PID ends
    asyncssh_server.py stop --dir DIR

LIST is comma-separated. New behaviours for misbehaving-server tests go in
as options that serve() hands to the server object.
"""

import argparse
import asyncio
import fcntl
import json
import logging
import os
import signal
import subprocess
import sys
import time
import warnings

try:
    from cryptography.utils import CryptographyDeprecationWarning
    warnings.simplefilter("ignore", CryptographyDeprecationWarning)
except ImportError:
    pass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sshd_fixture  # noqa: E402  (address picking, keys, process checks)

PYTHON = "/usr/bin/python3"
SCRIPT = os.path.abspath(__file__)
READY_TIMEOUT = 20.0


class FixtureError(Exception):
    pass


def split_list(text):
    return [item for item in text.split(",") if item] if text else []


# ---- the server process ------------------------------------------------------

MISBEHAVIOURS = ["", "exceed-window", "zero-max-packet", "success-after-failure",
                 "silent-after-auth", "close-without-eof", "open-channel-to-client",
                 "refuse-exec", "close-on-exec", "change-password"]


def make_session_class(asyncssh, misbehave):
    from asyncssh.constants import MSG_CHANNEL_DATA
    from asyncssh.packet import String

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


def make_server_class(asyncssh, password, misbehave):
    from asyncssh.constants import MSG_GLOBAL_REQUEST, MSG_USERAUTH_SUCCESS

    session_class = make_session_class(asyncssh, misbehave)

    class TestServer(asyncssh.SSHServer):
        """Wants authentication from everyone; accepts only the password."""

        def connection_made(self, conn):
            self._conn = conn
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
            return session_class()

        def auth_completed(self):
            conn = self._conn
            if misbehave == "silent-after-auth":
                handlers = dict(type(conn)._packet_handlers)
                handlers[MSG_GLOBAL_REQUEST] = lambda *_: None
                conn._packet_handlers = handlers
            elif misbehave == "open-channel-to-client":
                asyncio.ensure_future(open_channel_to_client(asyncssh, conn))

    return TestServer


def owner_alive(owner, owner_start):
    return sshd_fixture.start_time(owner) == owner_start


async def serve_forever(args):
    import asyncssh

    # The host key algorithms on offer follow from the keys loaded.
    key_files = {"ssh-rsa": "ssh_host_rsa_key", "ssh-dss": "ssh_host_dsa_key"}
    keys = [os.path.join(args.keys, key_files[alg])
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
    if args.rekey_bytes:
        options["rekey_bytes"] = args.rekey_bytes
    server = await asyncssh.listen(args.address, args.port, **options)
    print(json.dumps({"ready": True}), flush=True)
    sys.stdout.close()
    try:
        while args.watch_pid is None or owner_alive(args.watch_pid, args.owner_start):
            await asyncio.sleep(0.5)
    finally:
        server.close()


def serve(args):
    logging.basicConfig(filename=args.log, level=logging.DEBUG,
                        format="%(asctime)s %(name)s %(message)s")
    import asyncssh
    asyncssh.set_log_level(logging.DEBUG)
    asyncssh.set_debug_level(2)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        asyncio.run(serve_forever(args))
    except OSError as e:
        print(json.dumps({"ready": False, "error": str(e)}), flush=True)
        return 1
    return 0


# ---- starting and stopping -----------------------------------------------------

def launch(directory, address, args):
    log = os.path.join(directory, "server.log")
    command = [PYTHON, SCRIPT, "serve", "--address", address,
               "--port", str(args.port), "--keys", args.keys, "--log", log,
               "--kex", args.kex, "--cipher", args.cipher, "--mac", args.mac,
               "--compression", args.compression,
               "--host-key-alg", args.host_key_alg,
               "--rekey-bytes", str(args.rekey_bytes),
               "--misbehave", args.misbehave]
    if args.password is not None:
        command += ["--password", args.password]
    if args.watch_pid:
        command += ["--watch-pid", str(args.watch_pid),
                    "--owner-start", sshd_fixture.start_time(args.watch_pid)]
    errors = os.path.join(directory, "server.stderr")
    with open(errors, "w") as err:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=err,
                                start_new_session=True, text=True)
    line = proc.stdout.readline()
    proc.stdout.close()
    try:
        status = json.loads(line) if line else {"ready": False,
                                                 "error": "exited at start"}
    except ValueError:
        status = {"ready": False, "error": line.strip()}
    if not status.get("ready"):
        proc.wait(timeout=10)
        return None, status.get("error", "") + sshd_fixture.read_text(errors)
    return proc, log


def start(args):
    os.makedirs(args.dir, exist_ok=True)
    directory = os.path.abspath(args.dir)
    args.keys = os.path.abspath(args.keys or directory)
    sshd_fixture.ensure_keys(args.keys)

    deadline = time.monotonic() + READY_TIMEOUT
    with open(sshd_fixture.START_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for address in sshd_fixture.candidate_addresses(args.address, args.port):
            proc, result = launch(directory, address, args)
            if proc:
                break
            if args.address != "auto" or "in use" not in result \
                    or time.monotonic() >= deadline:
                raise FixtureError("asyncssh server did not start on %s:%d: %s"
                                   % (address, args.port, result))
        else:
            raise FixtureError("no free loopback address for port %d" % args.port)

    facts = {"address": address, "port": args.port, "pid": proc.pid,
             "directory": directory, "log": result}
    with open(os.path.join(directory, "server.json"), "w") as f:
        json.dump(facts, f)
    return facts


def is_our_server(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            cmdline = f.read().split(b"\0")
    except FileNotFoundError:
        return False
    return SCRIPT.encode() in cmdline and b"serve" in cmdline


def stop(directory, timeout=5.0):
    with open(os.path.join(directory, "server.json")) as f:
        pid = json.load(f)["pid"]
    if not is_our_server(pid):
        sshd_fixture.reap(pid)
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            sshd_fixture.reap(pid)
            if not sshd_fixture.is_running(pid):
                return
            time.sleep(0.01)


def add_algorithm_options(p):
    p.add_argument("--kex", default="diffie-hellman-group14-sha1")
    p.add_argument("--cipher", default="aes128-cbc")
    p.add_argument("--mac", default="hmac-sha1")
    p.add_argument("--compression", default="none")
    p.add_argument("--host-key-alg", default="ssh-rsa",
                   choices=["ssh-rsa", "ssh-dss", "ssh-rsa,ssh-dss"])
    p.add_argument("--rekey-bytes", type=int, default=0)
    p.add_argument("--password")
    p.add_argument("--misbehave", default="", choices=MISBEHAVIOURS)
    p.add_argument("--port", type=int, default=22)
    p.add_argument("--keys")
    p.add_argument("--watch-pid", type=int)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="action", required=True)
    p = sub.add_parser("start", help="start a server, print its facts as JSON")
    p.add_argument("--dir", required=True)
    p.add_argument("--address", default="auto")
    add_algorithm_options(p)
    p = sub.add_parser("serve", help="run the server in this process")
    p.add_argument("--address", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--owner-start")
    add_algorithm_options(p)
    p = sub.add_parser("stop", help="stop a server")
    p.add_argument("--dir", required=True)
    args = parser.parse_args(argv)

    try:
        if args.action == "serve":
            return serve(args)
        if args.action == "start":
            print(json.dumps(start(args)), flush=True)
        else:
            stop(args.dir)
    except (FixtureError, sshd_fixture.FixtureError, OSError) as e:
        print("asyncssh_server: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
