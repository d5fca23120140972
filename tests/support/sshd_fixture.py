#!/usr/bin/python3
"""Starts and stops throw-away OpenSSH servers for tests.

Each server runs Debian's /usr/sbin/sshd as root on a loopback address (the
client under test always dials port 22, so servers are told apart by their
127.0.0.X address; RUX_TEST_ADDRESS=127.A.B moves them to 127.A.B.X), in a
fresh directory holding its config, host keys, a DSA
user key in PEM form that is authorised to log in, its log, and the
simulator's state and command log.

Two kinds of server: the legacy one (the default) switches on the old
algorithms the client's first versions spoke and serves RSA and DSA host
keys; with --defaults sshd keeps its own algorithm lists (no algorithm line
in its config, as shipped) and serves Ed25519, ECDSA (all three curves) and
RSA host keys. A --config line such as "PubkeyAcceptedAlgorithms +ssh-dss"
adds to either.

Shell use:
    sshd_fixture.py start [--address auto|IP] [--dir DIR] [--keys KEYDIR]
                          [--force-command CMD | --no-force-command]
                          [--config LINE]... [--env NAME=VALUE]...
                          [--authorized-key PUBFILE]... [--timeout SECONDS]
                          [--defaults] [--watch-pid PID]
        prints the server's facts as one JSON line and leaves sshd running;
        with --watch-pid it is also stopped (and DIR removed) when PID ends
    sshd_fixture.py run OPTIONS AS FOR start
        prints the facts, then stops sshd when its standard input closes (the
        C++ fixtures' way: their process holds the pipe, however it ends)
    sshd_fixture.py stop (--dir DIR | --pid PID)
    sshd_fixture.py keys [--fresh] KEYDIR
        fills KEYDIR with keys that later starts can reuse (--keys KEYDIR);
        --fresh empties KEYDIR first (ctest's "test_keys" step does, once
        per run, into RUX_TEST_KEYS)

Python use:
    with sshd_fixture.start(environment={...}) as server:
        server.address, server.user_key, server.log_text() ...
"""

import argparse
import contextlib
import fcntl
import json
import os
import random
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SSHD = "/usr/sbin/sshd"
SSH_KEYGEN = "/usr/bin/ssh-keygen"
PYTHON = "/usr/bin/python3"
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIMULATOR = os.path.join(REPO, "sim", "ruxsim")
DEFAULT_FORCE_COMMAND = "%s -S %s" % (PYTHON, shlex.quote(SIMULATOR))

# Serialises the pick-an-address-and-bind step among fixture users on this
# machine; servers started by other means are handled by retrying.
START_LOCK = os.path.join(tempfile.gettempdir(), "rux-sshd-fixture.lock")

# name in the key directory -> ssh-keygen arguments
KEYS = {
    "ssh_host_rsa_key": ["-t", "rsa", "-b", "2048"],
    "ssh_host_dsa_key": ["-t", "dsa"],
    "ssh_host_ed25519_key": ["-t", "ed25519"],
    "ssh_host_ecdsa256_key": ["-t", "ecdsa", "-b", "256"],
    "ssh_host_ecdsa384_key": ["-t", "ecdsa", "-b", "384"],
    "ssh_host_ecdsa521_key": ["-t", "ecdsa", "-b", "521"],
    "id_dsa": ["-t", "dsa", "-m", "PEM"],
}

# Host key types each kind of server serves, by their file names'
# ssh_host_<type>_key.
LEGACY_HOST_KEYS = ["rsa", "dsa"]
DEFAULTS_HOST_KEYS = ["ed25519", "ecdsa256", "ecdsa384", "ecdsa521", "rsa"]

LEGACY_KEX = ("diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
              "diffie-hellman-group-exchange-sha1")

# The legacy algorithms the client's first versions spoke are off by default
# in OpenSSH 9. Caller lines come before these, and sshd keeps the first
# value it reads, so a caller's "Ciphers aes128-cbc" replaces the list below.
LEGACY_ALGORITHMS = [
    "KexAlgorithms +" + LEGACY_KEX,
    "HostKeyAlgorithms +ssh-rsa,ssh-dss",
    "PubkeyAcceptedAlgorithms +ssh-dss",
    "Ciphers +aes256-cbc,aes128-cbc,3des-cbc",
    "MACs +hmac-sha1,hmac-md5,hmac-sha1-96,hmac-md5-96",
]

# Every server's settings; none of them names an algorithm.
BASE_CONFIG = [
    "StrictModes no",
    "UsePAM no",
    "PermitRootLogin prohibit-password",
    "PasswordAuthentication no",
    "KbdInteractiveAuthentication no",
    "PrintMotd no",
    "PrintLastLog no",
    "X11Forwarding no",
    "UseDNS no",
    "LogLevel DEBUG1",
]


class FixtureError(Exception):
    pass


class Server:
    """Facts about one running server; as a context manager it stops the
    server and removes its directory at the end."""

    FIELDS = ("address", "port", "pid", "directory", "config", "log",
              "user_key", "user_key_pub", "host_key_rsa", "host_key_dsa",
              "host_key_rsa_pub", "host_key_dsa_pub", "host_key_types",
              "sim_state", "sim_log", "sim_catalogue", "force_command")

    def __init__(self, **facts):
        for name in self.FIELDS:
            setattr(self, name, facts.get(name, ""))

    def to_dict(self):
        return {name: getattr(self, name) for name in self.FIELDS}

    def log_text(self):
        return read_text(self.log)

    def sim_log_lines(self):
        return read_text(self.sim_log).splitlines()

    def ssh_command(self, command=None, options=()):
        """An OpenSSH client command line that runs command on this server."""
        # ssh keeps the first value of an option, so the caller's come first.
        return ["/usr/bin/ssh", *options, "-F", "/dev/null", "-i", self.user_key,
                "-p", str(self.port),
                "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                "-o", "PubkeyAcceptedAlgorithms=+ssh-dss",
                "-o", "HostKeyAlgorithms=+ssh-dss,ssh-rsa",
                "-o", "KexAlgorithms=+" + LEGACY_KEX,
                "root@" + self.address] + ([command] if command else [])

    def stop(self):
        stop(self.pid, self.config)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.directory, ignore_errors=True)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def tail(text, lines=25):
    return "\n".join(text.splitlines()[-lines:])


def ensure_keys(key_dir, fresh=False):
    """Generates whichever keys are missing in key_dir; safe to race. When
    fresh, key_dir is emptied first: nothing an earlier run made there (the
    C++ tests' key files too) outlives the step."""
    if fresh:
        shutil.rmtree(key_dir, ignore_errors=True)
    os.makedirs(key_dir, exist_ok=True)
    with open(os.path.join(key_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name, args in KEYS.items():
            path = os.path.join(key_dir, name)
            if not fresh and os.path.exists(path) and os.path.exists(path + ".pub"):
                continue
            for stale in (path, path + ".pub"):
                if os.path.exists(stale):
                    os.unlink(stale)
            run = subprocess.run([SSH_KEYGEN, "-q", *args, "-N", "", "-C",
                                  "ruxtest-" + name, "-f", path],
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True)
            if run.returncode != 0:
                raise FixtureError("ssh-keygen %s failed: %s"
                                   % (" ".join(args), run.stderr.strip()))


def shared_key_dir():
    """The keys ctest made for every server of its run (RUX_TEST_KEYS), or
    None outside ctest."""
    return os.environ.get("RUX_TEST_KEYS") or None


def test_key_dir(test):
    """Keys for the servers of a unittest.TestCase: ctest's shared ones, else
    a directory of the test's own, removed after it."""
    keys = shared_key_dir()
    if not keys:
        keys = tempfile.mkdtemp(prefix="ruxkeys-")
        test.addCleanup(shutil.rmtree, keys, ignore_errors=True)
    return keys


def copy_keys(key_dir, directory):
    for name in KEYS:
        for suffix in ("", ".pub"):
            target = os.path.join(directory, name + suffix)
            shutil.copyfile(os.path.join(key_dir, name + suffix), target)
            os.chmod(target, 0o600 if suffix == "" else 0o644)


def address_is_free(address, port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        # sshd binds with SO_REUSEADDR too, so old TIME_WAIT connections on
        # an address must not make us skip it.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind((address, port))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def test_network():
    """The loopback /24 the test servers live on: 127.0.0, or the one
    RUX_TEST_ADDRESS names ("127.0.5" puts them on 127.0.5.X)."""
    network = os.environ.get("RUX_TEST_ADDRESS") or "127.0.0"
    parts = network.split(".")
    if len(parts) != 3 or parts[0] != "127" or not all(
            p.isdigit() and len(p) <= 3 and int(p) <= 255 for p in parts):
        raise FixtureError("RUX_TEST_ADDRESS must name a loopback network as "
                           "127.A.B, not %r" % network)
    return network


def candidate_addresses(address, port):
    if address != "auto":
        return [address]
    # .1 is left to the demo and to whatever the machine runs there.
    pool = ["%s.%d" % (test_network(), n) for n in range(2, 255)]
    random.shuffle(pool)
    return [a for a in pool if address_is_free(a, port)]


def listen_address(address, port):
    """address:port, an IPv6 address in brackets as sshd wants it."""
    return ("[%s]:%d" if ":" in address else "%s:%d") % (address, port)


def quote_setenv(name, value):
    if any(c.isspace() or c in "\"'" for c in value):
        value = '"%s"' % value.replace('"', '\\"')
    return "%s=%s" % (name, value)


def host_key_file(directory, key_type):
    return os.path.join(directory, "ssh_host_%s_key" % key_type)


def write_config(directory, address, port, force_command, config_lines,
                 environment, defaults):
    lines = ["# Generated by sshd_fixture.py"]
    lines += list(config_lines)
    lines.append("ListenAddress %s" % listen_address(address, port))
    for key_type in DEFAULTS_HOST_KEYS if defaults else LEGACY_HOST_KEYS:
        lines.append("HostKey " + host_key_file(directory, key_type))
    lines += [
        "PidFile " + os.path.join(directory, "sshd.pid"),
        "AuthorizedKeysFile " + os.path.join(directory, "authorized_keys"),
    ]
    if not defaults:
        lines += LEGACY_ALGORITHMS
    lines += BASE_CONFIG
    # sshd honours only the first SetEnv line, so every variable goes on it.
    # SHLVL=1 makes root's bash skip its slow start-up files for each command.
    env = {"SHLVL": "1"}
    env.update(environment)
    lines.append("SetEnv " + " ".join(quote_setenv(k, v) for k, v in env.items()))
    if force_command:
        lines.append("ForceCommand " + force_command)
    path = os.path.join(directory, "sshd_config")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def process_state(pid):
    """'' when the process is gone, else its /proc state letter."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return ""


def is_running(pid):
    state = process_state(pid)
    return state not in ("", "Z", "X")


def reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass


def wait_listening(proc, address, port, log, deadline):
    """True once sshd listens; False when it exited (its log says why)."""
    marker = "Server listening on %s port %d." % (address, port)
    begun = time.monotonic()
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        if marker in read_text(log):
            return True
        # A caller may have turned the log level down; then fall back to
        # knocking on the port.
        if time.monotonic() - begun > 1.0:
            try:
                socket.create_connection((address, port), timeout=0.5).close()
                return True
            except OSError:
                pass
        time.sleep(0.01)
    return False


def launch(directory, config, address, port, log, deadline):
    """Runs sshd; returns (process, "") once it listens, else (None, log)."""
    errors = os.path.join(directory, "sshd.stderr")
    if os.path.exists(log):
        os.unlink(log)
    with open(errors, "w") as err:
        proc = subprocess.Popen([SSHD, "-D", "-f", config, "-E", log],
                                stdin=subprocess.DEVNULL, stdout=err,
                                stderr=err, start_new_session=True)
    if wait_listening(proc, address, port, log, deadline):
        return proc, ""
    if proc.poll() is None:
        stop(proc.pid, config)
    proc.wait()
    return None, read_text(log) + read_text(errors)


def start(address="auto", port=22, directory=None, key_dir=None,
          force_command=DEFAULT_FORCE_COMMAND, config_lines=(),
          environment=None, authorized_keys=(), timeout=10.0, defaults=False):
    """Starts one sshd and returns its Server facts; raises FixtureError.

    Without a directory a fresh one is made, and removed again on failure.
    With defaults sshd keeps its own algorithm lists (see the module text).
    """
    if directory is not None:
        os.makedirs(directory, exist_ok=True)
        return start_in(os.path.abspath(directory), address, port, key_dir,
                        force_command, config_lines, environment,
                        authorized_keys, timeout, defaults)
    directory = tempfile.mkdtemp(prefix="ruxsshd-")
    try:
        return start_in(directory, address, port, key_dir, force_command,
                        config_lines, environment, authorized_keys, timeout,
                        defaults)
    except BaseException:
        shutil.rmtree(directory, ignore_errors=True)
        raise


def start_in(directory, address, port, key_dir, force_command, config_lines,
             environment, authorized_keys, timeout, defaults):
    # Privilege separation needs this, and /run is empty after a boot.
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)

    if key_dir:
        ensure_keys(key_dir)
        copy_keys(key_dir, directory)
    else:
        ensure_keys(directory)

    user_key = os.path.join(directory, "id_dsa")
    with open(os.path.join(directory, "authorized_keys"), "w") as out:
        for pub in [user_key + ".pub", *authorized_keys]:
            out.write(read_text(pub).strip() + "\n")

    env = {}
    if force_command == DEFAULT_FORCE_COMMAND:
        env = {"RUXSIM_STATE": os.path.join(directory, "ruxsim-state.json"),
               "RUXSIM_LOG": os.path.join(directory, "ruxsim.log")}
    env.update(environment or {})

    log = os.path.join(directory, "sshd.log")
    deadline = time.monotonic() + timeout
    with open(START_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        candidates = candidate_addresses(address, port)
        if not candidates:
            raise FixtureError(
                "no free loopback address for port %d (is a server bound to "
                "0.0.0.0:%d?)" % (port, port))
        for candidate in candidates:
            config = write_config(directory, candidate, port, force_command,
                                  config_lines, env, defaults)
            proc, why = launch(directory, config, candidate, port, log, deadline)
            if proc:
                break
            # Someone else took the address between our probe and sshd's
            # bind: try the next one. Anything else will not get better.
            if address != "auto" or "Address already in use" not in why \
                    or time.monotonic() >= deadline:
                raise FixtureError("sshd did not start on %s:%d (directory %s);"
                                   " last log lines:\n%s"
                                   % (candidate, port, directory, tail(why)))
        else:
            raise FixtureError("every free loopback address was taken before "
                               "sshd could bind it")

    server = Server(
        address=candidate, port=port, pid=proc.pid, directory=directory,
        config=config, log=log,
        user_key=user_key, user_key_pub=user_key + ".pub",
        host_key_rsa=os.path.join(directory, "ssh_host_rsa_key"),
        host_key_dsa=os.path.join(directory, "ssh_host_dsa_key"),
        host_key_rsa_pub=os.path.join(directory, "ssh_host_rsa_key.pub"),
        host_key_dsa_pub=os.path.join(directory, "ssh_host_dsa_key.pub"),
        host_key_types=",".join(DEFAULTS_HOST_KEYS if defaults else LEGACY_HOST_KEYS),
        sim_state=env.get("RUXSIM_STATE", ""), sim_log=env.get("RUXSIM_LOG", ""),
        sim_catalogue=env.get("RUXSIM_CATALOGUE", ""), force_command=force_command or "")
    with open(os.path.join(directory, "server.json"), "w") as f:
        json.dump(server.to_dict(), f)
    return server


def stop(pid, config=None, timeout=5.0):
    """Ends the sshd with this PID (and its connection handlers) and waits.

    When config is given, the process must be an sshd started with it, so a
    recycled PID is never signalled.
    """
    pid = int(pid)
    if not is_running(pid):
        reap(pid)
        return
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            cmdline = f.read()
    except FileNotFoundError:
        return
    # sshd rewrites its title but keeps its original arguments in it.
    if exe != SSHD or (config and config.encode() not in cmdline):
        raise FixtureError("process %d is not the sshd we started" % pid)
    # The server runs in its own session, so its process group holds the
    # listener and the per-connection handlers.
    terminate(pid, os.killpg, timeout)


def terminate(pid, kill, timeout):
    """SIGTERM, then SIGKILL, through kill(pid, signal), each given timeout
    seconds for the process to end."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            kill(pid, sig)
        except ProcessLookupError:
            pass
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            reap(pid)
            if not is_running(pid):
                return
            time.sleep(0.01)


@contextlib.contextmanager
def errors_to_file(directory):
    """While a run command waits, nobody reads its error output: it goes to
    DIRECTORY/run.stderr meanwhile."""
    saved = os.dup(2)
    errors = os.open(os.path.join(directory, "run.stderr"),
                     os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    os.dup2(errors, 2)
    os.close(errors)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def hold_until_stdin_closes(directory):
    """The wait of a run command, once its facts are out: returns when the
    owner closes our standard input, or dies."""
    with errors_to_file(directory):
        while os.read(0, 4096):
            pass


def run_script_server(listen, address, port, directory, facts=None):
    """The run command of a server script of ours (asyncssh_server.py,
    hostile_server.py), in the server's own process. listen(candidate) is a
    coroutine that gives the asyncio server listening there (OSError when it
    cannot); with address "auto" the first free test address that listens
    is taken, serialised with the other fixtures by START_LOCK. Prints the
    facts (address, port, pid, directory and `facts`) as one JSON line and
    serves until standard input closes. Returns the exit status."""
    import asyncio
    import errno

    async def serve():
        server = None
        with open(START_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for candidate in candidate_addresses(address, port):
                try:
                    server = await listen(candidate)
                    break
                except OSError as e:
                    if address != "auto" or e.errno != errno.EADDRINUSE:
                        raise FixtureError("cannot listen on %s:%d: %s" % (candidate, port, e))
        if server is None:
            raise FixtureError("no free loopback address for port %d" % port)
        print(json.dumps({"address": candidate, "port": port, "pid": os.getpid(),
                          "directory": directory, **(facts or {})}), flush=True)
        # As hold_until_stdin_closes, without leaving the event loop.
        loop = asyncio.get_running_loop()
        closed = loop.create_future()

        def owner_readable():
            if not os.read(0, 4096) and not closed.done():
                closed.set_result(None)
        loop.add_reader(0, owner_readable)
        try:
            with errors_to_file(directory):
                await closed
        finally:
            server.close()

    try:
        asyncio.run(serve())
    except (FixtureError, OSError) as e:
        print("%s: %s" % (os.path.basename(sys.argv[0]), e), file=sys.stderr)
        return 1
    return 0


def run_command_line(doc, what):
    """The command line of a server script of ours: its one command "run"
    with --dir and --port; the script adds its own options to the parser
    returned second."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    sub = parser.add_subparsers(dest="action", required=True)
    run = sub.add_parser("run", help="start %s, print its facts as JSON, serve "
                                     "until standard input closes" % what)
    run.add_argument("--dir", required=True)
    run.add_argument("--port", type=int, default=22)
    return parser, run


def start_time(pid):
    """The process's start time in clock ticks, '' when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (FileNotFoundError, IndexError):
        return ""


def spawn_watcher(server, owner):
    """Stops the server when its owner dies without stopping it.

    A test that crashes or is killed by its time limit runs no destructor;
    without this its sshd would hold the address until the machine reboots.
    """
    subprocess.Popen([PYTHON, "-S", os.path.abspath(__file__), "watch",
                      "--owner", str(owner), "--owner-start", start_time(owner),
                      "--dir", server.directory],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)


def watch(owner, owner_start, directory):
    with open(os.path.join(directory, "server.json")) as f:
        facts = json.load(f)
    while is_running(facts["pid"]):
        if start_time(owner) != owner_start:
            stop(facts["pid"], facts["config"])
            if os.environ.get("RUX_KEEP_TEST_DIRS", "0") in ("", "0"):
                shutil.rmtree(directory, ignore_errors=True)
            return
        time.sleep(0.5)


def stop_directory(directory):
    with open(os.path.join(directory, "server.json")) as f:
        facts = json.load(f)
    stop(facts["pid"], facts["config"])


def add_start_options(p):
    p.add_argument("--address", default="auto")
    p.add_argument("--port", type=int, default=22)
    p.add_argument("--dir")
    p.add_argument("--keys", help="directory of keys to reuse (filled if empty)")
    p.add_argument("--force-command", default=DEFAULT_FORCE_COMMAND)
    p.add_argument("--no-force-command", action="store_true")
    p.add_argument("--config", action="append", default=[],
                   help="extra sshd_config line; overrides the defaults")
    p.add_argument("--env", action="append", default=[],
                   help="NAME=VALUE for the sessions' environment")
    p.add_argument("--authorized-key", action="append", default=[])
    p.add_argument("--timeout", type=float, default=10.0)
    p.add_argument("--defaults", action="store_true",
                   help="sshd's own algorithm lists; Ed25519, ECDSA and RSA host keys")
    p.add_argument("--watch-pid", type=int,
                   help="stop the server when this process ends")


def start_from_args(parser, args):
    env = {}
    for item in args.env:
        name, sep, value = item.partition("=")
        if not sep or not name:
            parser.error("--env wants NAME=VALUE, got %r" % item)
        env[name] = value
    return start(
        address=args.address, port=args.port, directory=args.dir,
        key_dir=args.keys,
        force_command=None if args.no_force_command else args.force_command,
        config_lines=args.config, environment=env,
        authorized_keys=args.authorized_key, timeout=args.timeout,
        defaults=args.defaults)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="action", required=True)
    add_start_options(sub.add_parser(
        "start", help="start a server, print its facts as JSON"))
    add_start_options(sub.add_parser(
        "run", help="the same, then keep the server until standard input "
                    "closes and stop it"))
    p = sub.add_parser("stop", help="stop a server")
    group = p.add_mutually_exclusive_group(required=True)
    group.add_argument("--dir")
    group.add_argument("--pid", type=int)
    p = sub.add_parser("watch")
    p.add_argument("--owner", type=int, required=True)
    p.add_argument("--owner-start", required=True)
    p.add_argument("--dir", required=True)
    p = sub.add_parser("keys", help="generate reusable keys")
    p.add_argument("--fresh", action="store_true", help="empty the directory first")
    p.add_argument("key_dir")
    args = parser.parse_args(argv)

    try:
        if args.action in ("start", "run"):
            server = start_from_args(parser, args)
            if args.watch_pid:
                spawn_watcher(server, args.watch_pid)
            print(json.dumps(server.to_dict()), flush=True)
            if args.action == "run":
                try:
                    hold_until_stdin_closes(server.directory)
                finally:
                    server.stop()
        elif args.action == "stop":
            if args.dir:
                stop_directory(args.dir)
            else:
                stop(args.pid)
        elif args.action == "watch":
            watch(args.owner, args.owner_start, args.dir)
        else:
            ensure_keys(args.key_dir, args.fresh)
    except (FixtureError, OSError) as e:
        print("sshd_fixture: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
