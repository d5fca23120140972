#pragma once

#include "ruxapilib/CommandCatalogue.h"
#include "ruxapilib/Connection.h"

#include <memory>
#include <string>

class Command;

// One session with an appliance: opens and closes the SSH connection,
// fetches the appliance's command catalogue once per connection and runs
// commands on it.
//
//     ApiClient session(address, keyFile, user);
//     session.connect();              // SshException 201
//     DeleteSystemCommand command("web01");
//     session.send(command);          // SshException 202, ValidationException,
//     command.getResult()->getRc();   // ParseException
//     session.disconnect();
//
// Every constructor tries to read the logging configuration
// "CppLogger.properties" from the current directory until one succeeds;
// without it the library logs nothing.
class ApiClient
{
public:
    // address as Connection takes it: a host name or an IPv4 or IPv6
    // address, optionally with its own port ("host:2222", "[::1]:2222"),
    // which wins over defaultPort.
    ApiClient(const std::string& address, const std::string& keyFilePath, const std::string& userName,
              int defaultPort = Connection::kApplianceSshPort);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Opens the session and loads the catalogue.
    void connect();
    // Closes the session; the next connection loads the catalogue again.
    void disconnect();
    // Validates the command, prepares it from the catalogue (loading it
    // first when missing), runs its command line and hands it the answer.
    // Errors are logged and rethrown; the command keeps the result it had.
    void send(Command& command);

    static constexpr const char* LoggingConfiguration = "CppLogger.properties";

private:
    void loadCatalogue();
    void run(Command& command);

    Connection connection;
    std::unique_ptr<CommandCatalogue> catalogue;
};
