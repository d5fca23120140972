#include "ruxapilib/Connection.h"

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/reruvu/socket/HostAddress.h"

Connection::Connection(const std::string& address, const std::string& keyFilePath, const std::string& userName,
                       int defaultPort)
    : execClient(new ThreadFinal<RuxSshExecClient>())
{
    ApiLog::debug("Construct Connection(" + address + ", " + keyFilePath + ", " + userName + ")");
    execClient->SetTraceLevel(0);
    HostAddress server;
    std::string malformed;
    if (!HostAddress::Parse(address, defaultPort, server, malformed))
        server = HostAddress::FromText(address, defaultPort);
    execClient->SetServer(server);
    execClient->SetUserName(userName);
    execClient->SetKeyFilePath(keyFilePath);
}

Connection::~Connection()
{
    ApiLog::debug("Destruct Connection");
    execClient->Shutdown();
    // The worker has let go of the client once it is seen ended; ours is
    // then the last reference, so the client ends here, on the caller's
    // thread, and nothing of it (its log line included) outlives the caller.
    execClient->WaitForWorkerEnd(kWorkerEndWaitMs);
}

void Connection::connect()
{
    execClient->connect_x();
}

void Connection::disconnect()
{
    execClient->disconnect_x();
}

void Connection::exec_x(std::string commandText, std::string& response, std::string& stdoutText,
                        std::string& stderrText, int timeoutSeconds)
{
    execClient->exec_x(std::move(commandText), response, stdoutText, stderrText, timeoutSeconds);
}
