#pragma once

// ruxprobe's command mode: runs one command on the server through the
// library's exec client (the path ruxcli takes), so that a connection, a
// login and the data path can be checked, and timed, without an appliance.

#include <string>

struct ProbeExecOptions
{
    std::string host;
    int port = 22;
    int traceLevel = 0;
    std::string user, keyFile, command;
    // Empty: the engine's default list.
    std::string ciphers, macs, compressions;
};

// Writes the command's standard output and standard error to ours once it
// has ended, and returns its exit status (1 when it gave none). A failure
// of the session prints "error: " and why on standard output and returns 1.
// The server's host key is checked against the known_hosts file the
// library uses ($RUX_KNOWN_HOSTS, else ~/.ssh/known_hosts).
int RunProbeCommand(const ProbeExecOptions& options);
