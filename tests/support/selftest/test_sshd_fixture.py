"""The fixture's recovery from an address taken between probe and bind."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import sshd_fixture  # noqa: E402


class AddressRaceTest(unittest.TestCase):
    def test_start_moves_on_when_another_server_took_the_address(self):
        keys = sshd_fixture.test_key_dir(self)
        with sshd_fixture.start(key_dir=keys, force_command=None) as first:
            probe = sshd_fixture.candidate_addresses
            # As if the first server had bound its address just after our probe.
            sshd_fixture.candidate_addresses = \
                lambda address, port: [first.address] + probe(address, port)
            self.addCleanup(setattr, sshd_fixture, "candidate_addresses", probe)
            with sshd_fixture.start(key_dir=keys, force_command="echo second") as second:
                self.assertNotEqual(second.address, first.address)
                run = subprocess.run(second.ssh_command("ignored"), capture_output=True,
                                     text=True, timeout=60)
                self.assertEqual(run.stdout, "second\n", run.stderr)


if __name__ == "__main__":
    unittest.main()
