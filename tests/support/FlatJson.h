#pragma once

// Reads the one-line JSON object of strings and numbers that the server
// fixture scripts print about a server they started.

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

namespace ruxtest {

class FlatJson {
public:
    explicit FlatJson(const std::string& text) : text_(text)
    {
        skip('{');
        while (peek() != '}') {
            std::string key = string();
            skip(':');
            values_[key] = peek() == '"' ? string() : bare();
            if (peek() == ',')
                ++pos_;
        }
    }

    const std::string& at(const std::string& key) const
    {
        auto found = values_.find(key);
        if (found == values_.end())
            throw std::runtime_error("fixture output lacks \"" + key + "\": " + text_);
        return found->second;
    }

private:
    char peek()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        if (pos_ >= text_.size())
            fail();
        return text_[pos_];
    }
    void skip(char c)
    {
        if (peek() != c)
            fail();
        ++pos_;
    }
    [[noreturn]] void fail() const
    {
        throw std::runtime_error("unreadable fixture output: " + text_);
    }
    std::string bare()
    {
        size_t end = text_.find_first_of(",}", pos_);
        if (end == std::string::npos)
            fail();
        std::string value = text_.substr(pos_, end - pos_);
        pos_ = end;
        return value;
    }
    std::string string()
    {
        skip('"');
        std::string value;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c != '\\') {
                value += c;
                continue;
            }
            if (pos_ >= text_.size())
                fail();
            char e = text_[pos_++];
            switch (e) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'u': {
                // Paths are ASCII; anything wider is not ours to decode.
                unsigned code = std::stoul(text_.substr(pos_, 4), nullptr, 16);
                if (code > 0x7f)
                    fail();
                value += static_cast<char>(code);
                pos_ += 4;
                break;
            }
            default: value += e;
            }
        }
        skip('"');
        return value;
    }

    std::string text_;
    size_t pos_ = 0;
    std::map<std::string, std::string> values_;
};

}  // namespace ruxtest
