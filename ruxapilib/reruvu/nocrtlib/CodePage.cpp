/*
 * Maps code page numbers to iconv charset names and back through one table, with "CP<id>" as the
 * fallback in both directions. AnsiCodePage reads the user's LC_CTYPE codeset once, through a
 * separate locale object, and caches it.
 */
#include "ruxapilib/reruvu/nocrtlib/CodePage.h"

#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <locale.h>

namespace {

struct Charset {
    unsigned codePage;
    const char* name;
};

// Identifiers whose iconv name is not "CP<id>". The first entry of a name is
// the one a locale's codeset maps back to.
const Charset kCharsets[] = {
    {kCodePageUtf8, "UTF-8"},       {kCodePageUtf7, "UTF-7"},
    {kCodePageAscii, "ASCII"},      {20127, "ASCII"},
    {kCodePageUcs2, "UTF-16LE"},    {1201, "UTF-16BE"},
    {28591, "ISO-8859-1"},          {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},          {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},          {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},          {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},          {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},         {20866, "KOI8-R"},
    {21866, "KOI8-U"},              {20932, "EUC-JP"},
    {51949, "EUC-KR"},              {54936, "GB18030"},
    {936, "GBK"},                   {950, "BIG5"},
    {932, "SHIFT_JIS"},
};

unsigned CodePageOfCharset(const char* name)
{
    // The ASCII entries are skipped here, so a locale that reports "ASCII" falls through to UTF-8.
    for (const Charset& c : kCharsets)
        if (c.codePage != kCodePageAscii && c.codePage != 20127 && strcasecmp(c.name, name) == 0)
            return c.codePage;
    // "cp1252" gives 1252; "CP", "CP12x" and "CP0" are rejected and give UTF-8.
    if (strncasecmp(name, "CP", 2) == 0) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(name + 2, &end, 10);
        if (end != name + 2 && *end == '\0' && id > 0 && id < 65536)
            return static_cast<unsigned>(id);
    }
    return kCodePageUtf8;
}

unsigned LocaleCodePage()
{
    // "" reads LC_CTYPE from the environment into a separate object and leaves the process's own
    // locale untouched.
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!user)
        return kCodePageUtf8;
    // The codeset string belongs to the locale, so it is read before freelocale.
    const unsigned codePage = CodePageOfCharset(nl_langinfo_l(CODESET, user));
    freelocale(user);
    return codePage;
}

}  // namespace

unsigned AnsiCodePage()
{
    // Computed on the first call only; later changes to the environment are not seen.
    static const unsigned codePage = LocaleCodePage();
    return codePage;
}

std::string CodePageCharset(unsigned codePage)
{
    // The first matching entry wins: 28591 gives "ISO-8859-1", and 1252, which is not in the
    // table, gives "CP1252".
    for (const Charset& c : kCharsets)
        if (c.codePage == codePage)
            return c.name;
    return "CP" + std::to_string(codePage);
}
