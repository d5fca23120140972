/*
 * Finds the first PEM block in a key file and returns its label, its two encryption headers and
 * its decoded body. LineReader walks the bytes line by line. ReadPemBlock takes the label, skips
 * any PARAMETERS block, and then lets ReadHeaders consume the headers. The first non-header line
 * goes to DecodeBody, which Base64-decodes up to the END line.
 */
#include "ruxapilib/reruvu/sshkeys/PemArmor.h"

#include <cryptopp/base64.h>
#include <cryptopp/cryptlib.h>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kProcType = "Proc-Type: ";
constexpr std::string_view kDekInfo = "DEK-Info: ";
constexpr std::string_view kParameters = "PARAMETERS";

// Lines of the file as views into its bytes, so no copy of the key text is
// left behind.
class LineReader
{
public:
    explicit LineReader(const SecByteBlock& data)
        : m_rest(reinterpret_cast<const char*>(data.data()), data.size())
    {
    }

    bool AtEnd() const { return m_rest.empty(); }

    // Up to LF (consumed) without a CR right before it.
    std::string_view Next()
    {
        // Every reader here reports a missing BEGIN line, an unfinished header section or a
        // missing END line through this throw.
        if (m_rest.empty())
            throw CryptoPP::InvalidDataFormat("premature end of data");
        const size_t end = m_rest.find('\n');
        std::string_view line = m_rest.substr(0, end);
        // Without a LF the rest of the data is the last line and is consumed whole. A CR is
        // dropped only before a LF, so a final "ab\r" keeps its CR until NextTrimmed.
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }

    // Next() without trailing blanks and line-end characters.
    std::string_view NextTrimmed()
    {
        std::string_view line = Next();
        // Only trailing characters go, and ReadHeaders needs the leading blanks to spot folded
        // lines. A line of blanks becomes empty.
        const size_t keep = line.find_last_not_of(" \t\r\n");
        return line.substr(0, keep == std::string_view::npos ? 0 : keep + 1);
    }

    // The label of the next BEGIN line, skipping the lines before it.
    std::string NextLabel()
    {
        std::string_view line = Next();
        while (!StartsWith(line, kBegin))
            line = Next();
        line.remove_prefix(kBegin.size());
        const size_t dashes = line.find(kDashes);
        line = line.substr(0, dashes);
        // The label ends at the first "-----" and loses its trailing blanks, so "-----BEGIN EC
        // PRIVATE KEY-----" gives "EC PRIVATE KEY".
        return std::string(line.substr(0, line.find_last_not_of(" \t\r") + 1));
    }

private:
    std::string_view m_rest;
};

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads headers into block; returns the line that ended them, the body's
// first.
std::string_view ReadHeaders(LineReader& lines, PemBlock& block)
{
    for (;;) {
        const std::string_view line = lines.NextTrimmed();
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            continue;  // a folded header's continuation
        // A line without ": " ends the headers and becomes the body's first line; an empty
        // separator adds nothing to the decoder. A continuation never extends a kept value.
        if (line.find(": ") == std::string_view::npos)
            return line;
        if (StartsWith(line, kProcType)) {
            block.procType = line.substr(kProcType.size());
            block.hasProcType = true;
        } else if (StartsWith(line, kDekInfo)) {
            block.dekInfo = line.substr(kDekInfo.size());
        }
    }
}

SecByteBlock DecodeBody(LineReader& lines, std::string_view line)
{
    CryptoPP::Base64Decoder decoder;
    while (!StartsWith(line, kEnd)) {
        decoder.Put(reinterpret_cast<const byte*>(line.data()), line.size());
        line = lines.NextTrimmed();
    }
    decoder.MessageEnd();
    // After MessageEnd all output is buffered, so MaxRetrievable is the exact decoded size.
    SecByteBlock decoded(static_cast<size_t>(decoder.MaxRetrievable()));
    decoder.Get(decoded, decoded.size());
    return decoded;
}

}  // namespace

PemBlock ReadPemBlock(const SecByteBlock& data)
{
    LineReader lines(data);
    PemBlock block;
    block.label = lines.NextLabel();
    // A PARAMETERS block is read through its END line undecoded, and the next label replaces it.
    // Several such blocks in a row are all skipped.
    while (EndsWith(block.label, kParameters)) {
        while (!StartsWith(lines.NextTrimmed(), kEnd)) {
        }
        block.label = lines.NextLabel();
    }
    const std::string_view first = ReadHeaders(lines, block);
    block.body = DecodeBody(lines, first);
    return block;
}

bool HasPemBlock(const SecByteBlock& data)
{
    LineReader lines(data);
    // AtEnd is checked before each Next, so data without a BEGIN line gives false instead of
    // throwing.
    while (!lines.AtEnd())
        if (StartsWith(lines.Next(), kBegin))
            return true;
    return false;
}

}  // namespace SshKeys
