#include "ruxapilib/Connection.h"

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/reruvu/socket/HostAddress.h"

#include <chrono>
#include <thread>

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
    // The worker lets go of its reference just after it is seen ended; once
    // ours is the last, the client ends here, on the caller's thread, and
    // nothing of it (its log line included) outlives the caller.
    if (!execClient->WaitForWorkerEnd(kWorkerEndWaitMs))
        return;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerEndWaitMs);
    while (execClient->RefCount() > 1 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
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
