"""Tests of the appliance simulator, run as the SSH server would run it."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from importlib.machinery import SourceFileLoader
from importlib.util import module_from_spec, spec_from_loader

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUXSIM = os.path.join(REPO, "sim", "ruxsim")
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import sshd_fixture  # noqa: E402

# The program has no .py suffix, so it is loaded by hand for its tables.
ruxsim = module_from_spec(spec_from_loader("ruxsim", SourceFileLoader("ruxsim", RUXSIM)))
ruxsim.__loader__.exec_module(ruxsim)


class Sim:
    """One simulated appliance: its own state, log and catalogue."""

    def __init__(self, directory, catalogue=None):
        self.state = os.path.join(directory, "state.json")
        self.log = os.path.join(directory, "commands.log")
        self.catalogue = catalogue or os.path.join(REPO, "sim", "catalogue.tsv")

    def env(self, line):
        env = dict(os.environ, RUXSIM_STATE=self.state, RUXSIM_LOG=self.log,
                   RUXSIM_CATALOGUE=self.catalogue, SSH_ORIGINAL_COMMAND=line)
        return env

    def run(self, line):
        p = subprocess.run([RUXSIM], env=self.env(line), capture_output=True,
                           timeout=30)
        return p.stdout.decode(), p.stderr.decode(), p.returncode

    def row(self, line):
        """The answer row's fields; fails on anything but one row."""
        out, err, _ = self.run(line)
        self.last_err = err
        assert out.endswith("\n") and out.count("\n") == 1, repr(out)
        return out[:-1].split("\t")

    def log_lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def stored(self):
        with open(self.state, encoding="utf-8") as f:
            return json.load(f)


def named(op, **values):
    return op + "".join(' --%s "%s"' % kv for kv in values.items())


def positional(op, count, **at):
    values = [""] * count
    for index, value in at.items():
        values[int(index[1:])] = value
    return op + " " + ",".join(values)


class SimTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ruxsim-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.sim = Sim(self.dir)

    def given(self, *lines):
        for line in lines:
            self.assertEqual(self.sim.row(line)[0], "0", line)


class CatalogueTest(SimTestCase):
    def test_default_catalogue_announces_every_operation_named(self):
        out, err, status = self.sim.run("getCommandFormat")
        self.assertEqual((err, status), ("", 0))
        rows = [line.split("\t") for line in out.splitlines()]
        self.assertEqual([r[0] for r in rows], list(ruxsim.OPERATIONS))
        for name, code, params in rows:
            self.assertEqual(code, "2", name)
            self.assertTrue(params.endswith(",help"), name)
        announced = ruxsim.announced_parameters(out)
        for name, op in ruxsim.OPERATIONS.items():
            self.assertEqual(announced[name], op.named, name)
        self.assertEqual(len(announced["AddSystem"]), 54)
        self.assertEqual(len(announced["UpdateSystem"]), 54)
        self.assertEqual(len(announced["AddAccount"]), 44)

    def test_positional_catalogue_differs_only_in_the_code(self):
        named_rows = self.sim.run("getCommandFormat")[0].splitlines()
        self.sim.catalogue = os.path.join(REPO, "sim", "catalogue-positional.tsv")
        rows = self.sim.run("getCommandFormat")[0].splitlines()
        self.assertEqual([r.replace("\t1\t", "\t2\t", 1) for r in rows], named_rows)

    def test_custom_catalogue_is_sent_verbatim_and_limits_named_parameters(self):
        path = os.path.join(self.dir, "cat.tsv")
        text = "# not sent\r\nDeleteSystem\t3\tsystemname ,help\r\nTestSystem\t2\thelp\r\n"
        with open(path, "w", newline="") as f:
            f.write(text)
        self.sim.catalogue = path
        self.assertEqual(self.sim.run("getCommandFormat")[0], text.split("\n", 1)[1])
        self.given(named("AddSystem", systemname="web01", networkaddress="a",
                         platformname="Linux"),
                   named("UpdateSystem", systemname="web01", description="x"))
        self.assertEqual(self.sim.row(named("TestSystem", systemname="web01")),
                         ["3", "Unknown parameter for TestSystem: systemname"])
        self.assertEqual(self.sim.row("TestSystem web01")[0], "0")
        self.assertEqual(self.sim.row(named("DeleteSystem", systemname="web01"))[0], "0")

    def test_missing_catalogue_is_reported_on_stderr(self):
        self.sim.catalogue = os.path.join(self.dir, "absent.tsv")
        out, err, status = self.sim.run("getCommandFormat")
        self.assertEqual((out, status), ("", 2))
        self.assertIn("cannot read catalogue", err)


class CommandLineTest(SimTestCase):
    def test_positional_forms_need_exactly_their_value_count(self):
        counts = {"AddSystem": 34, "UpdateSystem": 35, "AddAccount": 19,
                  "UpdateAccount": 19, "Retrieve": 4, "DeleteSystem": 1,
                  "TestSystem": 1, "CheckPassword": 2, "ForceReset": 2,
                  "DeleteAccount": 2, "Approve": 2}
        for op, count in counts.items():
            with self.subTest(op=op):
                for wrong in (count - 1, count + 1):
                    if wrong < 1:
                        continue
                    self.assertEqual(self.sim.row(positional(op, wrong)),
                                     ["6", "Wrong number of values for %s: "
                                      "expected %d, got %d" % (op, count, wrong)])
                # The right count gets past the syntax to the operation.
                self.assertNotEqual(self.sim.row(positional(op, count))[0], "6")

    def test_both_forms_store_the_same_values(self):
        self.given(named("AddSystem", systemname="web01", networkaddress="10.0.0.5",
                         platformname="Linux", systemautoflag="Y", changetime="07:05",
                         portnumber="2222", description="front end", timeout="30"),
                   positional("AddSystem", 34, v0="web02", v1="10.0.0.5", v3="Linux",
                              v6="Y", v9="07:05", v11="2222", v14="front end",
                              v18="30"))
        systems = self.sim.stored()["systems"]
        self.assertEqual(systems["web01"]["settings"], systems["web02"]["settings"])
        self.assertEqual(systems["web01"]["settings"]["description"], "front end")

    def test_positional_layouts_put_values_where_the_client_writes_them(self):
        self.given(named("AddSystem", systemname="web01", networkaddress="a",
                         platformname="Linux"),
                   positional("UpdateSystem", 35, v0="web01", v1="web02", v2="b"),
                   positional("AddAccount", 19, v0="web02", v1="root", v2="pw",
                              v7="2030/01/31", v18="admin"))
        system = self.sim.stored()["systems"]["web02"]
        self.assertEqual(system["settings"]["networkaddress"], "b")
        self.assertEqual(system["accounts"]["root"]["password"], "pw")
        self.assertEqual(system["accounts"]["root"]["settings"],
                         {"nextchangedate": "2030/01/31", "description": "admin"})
        # Retrieve's positional form carries the time before the reason text.
        self.assertEqual(self.sim.row("Retrieve web02,root,5,why"), ["0", "pw"])
        self.assertEqual(self.sim.row("Retrieve web02,root,why,5")[0], "5")

    def test_named_values_keep_blanks_commas_and_quotes(self):
        password = 'a "b", --c d'
        self.given(named("AddSystem", systemname="web01", networkaddress="a",
                         platformname="Linux"),
                   named("AddAccount", systemname="web01", accountname="root",
                         password=password))
        self.assertEqual(self.sim.row(named("Retrieve", systemname="web01",
                                            accountname="root")), ["0", password])

    def test_malformed_lines_are_refused(self):
        cases = [
            ('DeleteSystem --systemname web01', "2"),
            ('DeleteSystem --systemname "web01', "2"),
            ('DeleteSystem --systemname "a" --systemname "b"', "2"),
            ('DeleteSystem --systemname "a"x', "2"),
            (named("DeleteSystem", systemname="a", accountname="b"), "3"),
            ("DeleteSystem", "4"),
            ("DeleteSystem ", "4"),
            (named("AddSystem", systemname="s", networkaddress="a"), "4"),
            (named("AddSystem", systemname="s", networkaddress="a",
                   platformname="L", timeout="3x"), "5"),
            (named("AddSystem", systemname="s", networkaddress="a",
                   platformname="L", systemautoflag="Invalid Flag Value"), "5"),
            (named("AddSystem", systemname="s", networkaddress="a",
                   platformname="L", changetime="7:05"), "5"),
            (named("AddAccount", systemname="s", accountname="a",
                   nextchangedate="2030-01-31"), "5"),
            (named("AddPwdRequest", systemname="s", accountname="a",
                   forusername="u", requestedreleasedate="2030/01/31"), "5"),
            (named("SetAccessPolicy", accesspolicyname="P", action="GRANT",
                   username="u"), "5"),
        ]
        for line, rc in cases:
            with self.subTest(line=line):
                fields = self.sim.row(line)
                self.assertEqual(fields[0], rc)
                self.assertEqual(len(fields), 2)
                # An ID reader must never mistake an error text for an ID.
                self.assertFalse(fields[1][:1].isdigit() or fields[1][:1] == "-")
        self.assertFalse(os.path.exists(self.sim.state))

    def test_unknown_operation_answers_on_stderr_only(self):
        out, err, status = self.sim.run("Frobnicate web01")
        self.assertEqual(out, "")
        self.assertEqual(err, "ruxsim: unknown operation 'Frobnicate'\n")
        self.assertEqual(status, 2)
        self.assertEqual(self.sim.log_lines(), ["Frobnicate web01"])

    def test_log_holds_every_line_exactly(self):
        lines = ["getCommandFormat", named("TestSystem", systemname="x y"),
                 "AddSystem web01,,,", "Nope", positional("Approve", 2)]
        for line in lines:
            self.sim.run(line)
        self.assertEqual(self.sim.log_lines(), lines)
        self.assertEqual(os.stat(self.sim.log).st_mode & 0o777, 0o600)


class StateTest(SimTestCase):
    SYSTEM = named("AddSystem", systemname="web01", networkaddress="10.0.0.5",
                   platformname="Linux")
    ACCOUNT = named("AddAccount", systemname="web01", accountname="root",
                    password="first")

    def test_systems(self):
        self.assertEqual(self.sim.row(self.SYSTEM), ["0", "1001", "System web01 added"])
        self.assertEqual(self.sim.row(self.SYSTEM), ["10", "System web01 already exists"])
        self.assertEqual(self.sim.row("TestSystem web01"),
                         ["0", "Connection to web01 (10.0.0.5) succeeded"])
        self.assertEqual(self.sim.row(named("UpdateSystem", systemname="web01",
                                            networkaddress="10.0.0.9")),
                         ["0", "1001", "System web01 updated"])
        self.assertEqual(self.sim.row("TestSystem web01")[1],
                         "Connection to web01 (10.0.0.9) succeeded")
        self.assertEqual(self.sim.row(named("UpdateSystem", systemname="nope")),
                         ["11", "System nope not found"])
        self.assertEqual(self.sim.row("DeleteSystem web01"), ["0", "System web01 deleted"])
        self.assertEqual(self.sim.row("DeleteSystem web01"), ["11", "System web01 not found"])
        self.assertEqual(self.sim.row(self.SYSTEM)[1], "1002")

    def test_rename_moves_accounts_and_refuses_taken_names(self):
        self.given(self.SYSTEM, self.ACCOUNT,
                   named("AddSystem", systemname="web02", networkaddress="a",
                         platformname="Linux"))
        self.assertEqual(self.sim.row(positional("UpdateSystem", 35, v0="web01",
                                                 v1="web02"))[0], "10")
        self.given(positional("UpdateSystem", 35, v0="web01", v1="web03"))
        self.assertEqual(self.sim.row("Retrieve web03,root,,"), ["0", "first"])
        self.assertEqual(self.sim.row("TestSystem web01")[0], "11")

    def test_accounts_and_passwords(self):
        self.given(self.SYSTEM)
        self.assertEqual(self.sim.row(named("AddAccount", systemname="nope",
                                            accountname="root"))[0], "11")
        self.assertEqual(self.sim.row(named("AddAccount", systemname="web01",
                                            accountname="svc")),
                         ["0", "1001-1", "Account svc added to system web01"])
        self.assertEqual(self.sim.row(self.ACCOUNT)[1], "1001-2")
        self.assertEqual(self.sim.row(self.ACCOUNT)[0], "13")
        for op in ("CheckPassword", "Retrieve"):
            self.assertEqual(self.sim.row(named(op, systemname="web01", accountname="svc")),
                             ["15", "No password stored for svc on system web01"])
        self.assertEqual(self.sim.row("Retrieve web01,root,,"), ["0", "first"])
        self.assertEqual(self.sim.row(named("UpdateAccount", systemname="web01",
                                            accountname="root", password="second")),
                         ["0", "1001-2", "Account root on system web01 updated"])
        # An update without a password keeps the stored one.
        self.given(named("UpdateAccount", systemname="web01", accountname="root",
                         description="db owner"))
        self.assertEqual(self.sim.row("Retrieve web01,root,,"), ["0", "second"])
        self.assertEqual(self.sim.row("CheckPassword web01,root")[0], "0")
        self.given("ForceReset web01,root")
        reset = self.sim.row("Retrieve web01,root,,")[1]
        self.assertNotIn(reset, ("", "second"))
        self.assertEqual(self.sim.row("DeleteSystem web01"),
                         ["14", "System web01 still has 2 account(s)"])
        self.given("DeleteAccount web01,root", "DeleteAccount web01,svc")
        self.assertEqual(self.sim.row("DeleteAccount web01,root"),
                         ["12", "Account root not found on system web01"])
        self.given("DeleteSystem web01")

    def test_requests(self):
        request = named("AddPwdRequest", systemname="web01", accountname="root",
                        forusername="jdoe", requestnotes="patching")
        self.assertEqual(self.sim.row(request)[0], "11")
        self.given(self.SYSTEM, self.ACCOUNT)
        self.assertEqual(self.sim.row(request),
                         ["0", "5001", "Request 5001 for root on system web01 "
                          "is awaiting approval"])
        self.assertEqual(self.sim.row(request)[1], "5002")
        self.assertEqual(self.sim.row(named("Approve", requestid="5001", comment="ok")),
                         ["0", "Request 5001 approved"])
        self.assertEqual(self.sim.row("Approve 5001,ok"),
                         ["17", "Request 5001 is already approved"])
        self.assertEqual(self.sim.row("Approve 42,ok"), ["16", "Request 42 not found"])
        stored = self.sim.stored()["requests"]
        self.assertEqual((stored["5001"]["status"], stored["5001"]["comment"],
                          stored["5001"]["forusername"]), ("approved", "ok", "jdoe"))
        self.assertEqual(stored["5002"]["status"], "pending")

    def test_access_policies(self):
        def policy(action, account="root"):
            return named("SetAccessPolicy", accesspolicyname="Admins", action=action,
                         systemname="web01", accountname=account, username="jdoe")
        self.given(self.SYSTEM, self.ACCOUNT)
        self.assertEqual(self.sim.row(policy("ADD")),
                         ["0", "Policy Admins now grants user jdoe access to root@web01"])
        self.assertEqual(self.sim.row(policy("ADD"))[0], "18")
        self.assertEqual(self.sim.row(policy("ADD", "nobody"))[0], "12")
        self.assertEqual(self.sim.row(policy("drop")),
                         ["0", "Policy Admins no longer grants user jdoe access to "
                          "root@web01"])
        self.assertEqual(self.sim.row(policy("DROP"))[0], "19")
        self.given(policy("ADD"), "DeleteAccount web01,root")
        self.assertEqual(self.sim.stored()["policies"], [])

    def test_unreadable_state_is_reported_and_left_alone(self):
        with open(self.sim.state, "w") as f:
            f.write("{broken")
        fields = self.sim.row(self.SYSTEM)
        self.assertEqual(fields[0], "99")
        self.assertIn("state file", fields[1])
        with open(self.sim.state) as f:
            self.assertEqual(f.read(), "{broken")

    def test_concurrent_commands_lose_nothing(self):
        lines = [named("AddSystem", systemname="s%02d" % i, networkaddress="a",
                       platformname="Linux") for i in range(12)]
        procs = [subprocess.Popen([RUXSIM], env=self.sim.env(line),
                                  stdout=subprocess.PIPE, text=True)
                 for line in lines]
        ids = sorted(p.communicate(timeout=60)[0].split("\t")[1] for p in procs)
        self.assertEqual(ids, [str(1001 + i) for i in range(12)])
        self.assertEqual(len(self.sim.stored()["systems"]), 12)
        self.assertEqual(sorted(self.sim.log_lines()), lines)


class ThroughSshTest(unittest.TestCase):
    def test_commands_arrive_unchanged_through_sshd(self):
        keys = sshd_fixture.test_key_dir(self)
        catalogue = os.path.join(REPO, "sim", "catalogue-positional.tsv")
        with sshd_fixture.start(key_dir=keys,
                                environment={"RUXSIM_CATALOGUE": catalogue}) as server:
            def ssh(line):
                return subprocess.run(server.ssh_command(line), capture_output=True,
                                      text=True, timeout=60)
            answer = ssh("getCommandFormat")
            self.assertEqual(answer.returncode, 0, answer.stderr)
            self.assertTrue(answer.stdout.startswith("AddSystem\t1\tsystemname, "))
            line = named("AddSystem", systemname="web 01", networkaddress="10.0.0.5",
                         platformname="Linux", description='say "hi"')
            added = ssh(line)
            self.assertEqual(added.stdout, "0\t1001\tSystem web 01 added\n")
            unknown = ssh("Frobnicate")
            self.assertEqual((unknown.stdout, unknown.stderr),
                             ("", "ruxsim: unknown operation 'Frobnicate'\n"))
            self.assertEqual(server.sim_log_lines(),
                             ["getCommandFormat", line, "Frobnicate"])
            self.assertTrue(server.sim_state.startswith(server.directory))


if __name__ == "__main__":
    unittest.main()
