#pragma once

#include "ruxapilib/RuxSshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"

#include <string>

// The SSH connection to one appliance: owns the exec client, configured for
// the address (port 22 unless it or the caller names another) with the user
// name and key file, and passes the session's calls on to it. Failures are
// SshException (201 connecting, 202 running a command).
class Connection
{
public:
    // The appliance's command interface listens on the SSH port.
    static constexpr int kApplianceSshPort = 22;

    // address: a host name, an IPv4 or IPv6 address, optionally with a
    // port as HostAddress::Parse reads it ("host:port", "[::1]:port"); a
    // port in the address wins over defaultPort. A text Parse refuses is
    // taken as a host name, which then fails to resolve. Opens nothing yet.
    Connection(const std::string& address, const std::string& keyFilePath, const std::string& userName,
               int defaultPort = kApplianceSshPort);
    // Tells the worker to end the session and its thread, and waits for
    // that (Shutdown, WaitForWorkerEnd) at most kWorkerEndWaitMs.
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void connect();
    void disconnect();
    // commandText is taken over, so a line holding a secret is not copied.
    void exec_x(std::string commandText, std::string& response, std::string& stdoutText,
                std::string& stderrText, int timeoutSeconds);

    // How long the destructor waits for the worker to end. A process that
    // exits while its worker still runs tears down what the worker uses
    // (the log above all) under it; ending a session needs no answer from
    // the server, so a healthy worker ends within milliseconds.
    static constexpr int kWorkerEndWaitMs = 2000;

private:
    RefPtr<ThreadFinal<RuxSshExecClient>> execClient;
};
