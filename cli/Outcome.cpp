#include "cli/Outcome.h"

#include "cli/Json.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

namespace {

// The keys, punctuation and numbers of an object, and what one byte of text
// can become in it (\u00XX).
const std::size_t kJsonFrame = 512;
const std::size_t kJsonExpansion = 6;

std::string jsonOrNull(const std::optional<std::string>& text)
{
    return text ? jsonString(*text) : "null";
}

std::string jsonOrNull(const std::optional<int>& number)
{
    return number ? std::to_string(*number) : "null";
}

}  // namespace

Outcome::~Outcome()
{
    WipeString(text);
    if (password)
        WipeString(*password);
}

std::string Outcome::toJson() const
{
    // Room for everything at once, so that no buffer holding the password
    // is outgrown and left behind; each byte takes at most six characters.
    const std::size_t room = kJsonFrame + kJsonExpansion * (text.size() + (password ? password->size() : 0));
    std::string json;
    json.reserve(room);
    json += "{\"operation\": " + jsonOrNull(operation);
    json += std::string(", \"ok\": ") + (status == ANSWERED ? "true" : "false");
    json += ", \"rc\": " + jsonOrNull(rc);
    json += ", \"message\": " + jsonOrNull(message);
    json += ", \"id\": " + jsonOrNull(id);
    if (retrieval) {
        json += ", \"password\": ";
        std::string secret = jsonOrNull(password);
        json += secret;
        WipeString(secret);
    }
    json += ", \"error\": ";
    if (error)
        json += "{\"type\": " + jsonString(error->type) + ", \"reasonCode\": " + jsonOrNull(error->reasonCode)
                + ", \"message\": " + jsonString(error->message) + "}";
    else
        json += "null";
    json += "}\n";
    return json;
}

std::string withoutLineEnd(std::string message)
{
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    if (!message.empty() && message.back() == '\r')
        message.pop_back();
    return message;
}
