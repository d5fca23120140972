/*
 * Turns an error code into a one-line text. SystemText() asks the system first: gai_strerror() for
 * a listed negative resolver code, or strerror_r() for a positive code that glibc names.
 * ErrorTextOf() trims that text, or falls back to kFallback and then to a formatted message.
 * WinErrorMessage() ties the two steps together and puts errno back as it found it.
 */
#include "ruxapilib/reruvu/nocrtlib/WinErrorMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <netdb.h>

static_assert(EAI_NONAME < 0 && EAI_AGAIN < 0 && EAI_SYSTEM < 0,
              "resolver codes are told apart from errno values by their sign");

namespace {

struct Text {
    int code;
    const char* text;
};

// Consulted only when the system gave no text. The first entry with a matching code wins.
const Text kFallback[] = {
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {14, "Not enough storage is available to complete this operation."},
    {86, "The specified network password is not correct."},
    {2221, "The user name could not be found."},
    {2226, "This operation is only allowed on the primary domain controller of the domain."},
    {2245, "The password does not meet the password policy requirements. Check the minimum "
           "password length, password complexity and password history requirements."},
    {2351, "This computer name is invalid."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer "
            "argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "A non-blocking socket operation could not be completed immediately."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation "
            "in progress."},
    {10048, "Only one usage of each socket address (protocol/network address/port is normally "
            "permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while "
            "the operation was in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10057, "A request to send or receive data was disallowed because the socket is not "
            "connected and (when sending on a datagram socket using a sendto call no address was "
            "supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already "
            "been shut down in that direction with a previous shutdown call."},
    {10060, "A connection attempt failed because the connected party did not properly respond "
            "after a period of time, or established connection failed because connected host has "
            "failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {11001, "No such host is known."},
};

// Resolver codes gai_strerror() knows; for others it answers a generic text.
const int kResolverCodes[] = {
    EAI_BADFLAGS, EAI_NONAME, EAI_AGAIN,     EAI_FAIL,        EAI_FAMILY,       EAI_SOCKTYPE,
    EAI_SERVICE,  EAI_MEMORY, EAI_SYSTEM,    EAI_OVERFLOW,    EAI_NODATA,       EAI_ADDRFAMILY,
    EAI_INPROGRESS, EAI_CANCELED, EAI_NOTCANCELED, EAI_ALLDONE, EAI_INTR,        EAI_IDN_ENCODE,
};

// The system's text for code, or null when it has none.
const char* SystemText(int code, char (&buffer)[256])
{
    // Negative numbers are resolver codes. An unlisted one gets null here, so it reaches the
    // fallback steps instead of a generic resolver text.
    if (code < 0) {
        for (const int known : kResolverCodes)
            if (known == code)
                return gai_strerror(code);
        return nullptr;
    }
    // strerrorname_np() gives null for an errno value glibc does not name, where strerror_r()
    // would produce an "Unknown error" text. Returning null lets the fallback table answer
    // instead.
    if (!strerrorname_np(code))
        return nullptr;
    // The GNU strerror_r() returns the text's address, either in buffer or in a static string, so
    // its result is used rather than buffer itself.
    return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace

NoCrtString ErrorTextOf(const char* systemText, int code)
{
    if (systemText) {
        NoCrtString text(systemText);
        // Stops early if the copy failed to allocate, returning the marked string for the caller's
        // AllocFailed() check.
        while (!text.AllocFailed() && !text.empty() &&
               (text[text.length() - 1] == '\r' || text[text.length() - 1] == '\n'))
            text.pop_back();
        return text;
    }
    for (const Text& entry : kFallback)
        if (entry.code == code)
            return NoCrtString(entry.text);
    // 64 bytes are enough for any int: "Error errorCode " is 16 characters, up to 11 digits
    // follow, and " received." adds 10, 37 in all.
    char text[64];
    std::snprintf(text, sizeof text, "Error errorCode %d received.", code);
    return NoCrtString(text);
}

NoCrtString WinErrorMessage(int code)
{
    // The lookups and the allocation of the result may set errno.
    const int savedErrno = errno;  // callers often still need theirs
    // The buffer lives here, so the pointer SystemText() returns stays valid until ErrorTextOf()
    // has copied it.
    char buffer[256];
    NoCrtString text = ErrorTextOf(SystemText(code, buffer), code);
    errno = savedErrno;
    return text;
}
