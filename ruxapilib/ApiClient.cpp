/*
 * Runs commands over one Connection and keeps the appliance's command catalogue for as long as
 * that connection lasts. connect loads it, disconnect drops it, and run loads it again when it is
 * missing. Each command passes through validate, catalogue preparation, line building, exec and
 * processResponse, in that order. send only adds logging around run for the three library errors.
 */
#include "ruxapilib/ApiClient.h"

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/Command.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/ValidationException.h"

ApiClient::ApiClient(const std::string& address, const std::string& keyFilePath, const std::string& userName,
                     int defaultPort)
    : connection(address, keyFilePath, userName, defaultPort)
{
    // Runs from each constructor; once a configuration has been read, later calls return at once.
    ApiLog::configure(LoggingConfiguration);
    ApiLog::debug("Construct ApiClient");
}

ApiClient::~ApiClient()
{
    ApiLog::debug("Destruct ApiClient");
}

void ApiClient::connect()
{
    ApiLog::debug("Connecting...");
    connection.connect();
    loadCatalogue();
}

void ApiClient::disconnect()
{
    ApiLog::debug("Disconnecting...");
    connection.disconnect();
    catalogue.reset();
}

void ApiClient::loadCatalogue()
{
    // A catalogue is stored even when it came back empty or failed, so the request is made at most
    // once per connection.
    if (catalogue)
        return;
    std::string response, stdoutText, stderrText;
    connection.exec_x(CommandCatalogue::Request, response, stdoutText, stderrText,
                      CommandCatalogue::RequestTimeoutSeconds);
    catalogue = std::make_unique<CommandCatalogue>(response);
    // The session goes on, every command in the positional form, which an
    // appliance without the catalogue may still take; but the cause must not
    // pass unseen.
    const bool fromStandardError = !stderrText.empty() && response == "-1\t" + stderrText;
    if (fromStandardError || catalogue->isEmpty()) {
        std::string text = fromStandardError ? stderrText : response;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        ApiLog::error(std::string("Command catalogue request \"") + CommandCatalogue::Request + "\" failed: "
                      + (text.empty() ? "empty answer" : text) + "; every command is sent in the positional form");
    }
}

void ApiClient::send(Command& command)
{
    try {
        // Exceptions of any other type pass through without being logged.
        run(command);
    } catch (const SshException& e) {
        ApiLog::error("Ssh failure during send of command: " + command.getDisplayString() + "\n" + e.toString());
        throw;
    } catch (const ValidationException& e) {
        ApiLog::error("Command Validation failed for command: " + command.getDisplayString() + "\n" + e.toString());
        throw;
    } catch (const ParseException& e) {
        ApiLog::error("Parse failure for command: " + command.getDisplayString() + "\n" + e.toString());
        throw;
    }
}

void ApiClient::run(Command& command)
{
    command.validate();

    loadCatalogue();
    // A command with an empty name skips catalogue preparation.
    if (!command.getName().empty())
        catalogue->prepare(command);

    // The line is built before it is announced: a value that cannot be
    // sent fails here, and the log never shows it as sent.
    std::string line = command.getCommandString();
    const std::string display = command.getDisplayString();
    ApiLog::info("---> Sending: " + display);
    std::string response;
    // The call fills the command's stdoutText and stderrText; the line is passed by move because
    // it is no longer needed.
    connection.exec_x(std::move(line), response, command.stdoutText, command.stderrText, command.getTimeout());
    ApiLog::info("---> Response received for: " + display);

    command.processResponse(response);

    // The full dump is built only when debug is enabled, since toString formats the whole command
    // and its result.
    if (ApiLog::isDebugEnabled()) {
        ApiLog::debug("------------- Start Command Display -----------\n" + command.toString());
        ApiLog::debug("-------------  End Command Display  -----------");
    }
}
