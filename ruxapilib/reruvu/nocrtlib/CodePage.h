#pragma once

#include <string>

// Code page identifiers, and how they map to the system's converter (iconv).
constexpr unsigned kCodePageUtf7 = 65000;
constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kCodePageUcs2 = 1200;
constexpr unsigned kCodePageUcs4 = 65501;   // private identifier
constexpr unsigned kCodePageAscii = 65502;  // private identifier, 7-bit ASCII

// The process's multi-byte ("ANSI") code page: the encoding of the user's
// locale (LC_ALL / LC_CTYPE / LANG), read once without touching the
// process's own locale. An unset locale ("C", plain ASCII) counts as UTF-8,
// a superset that loses nothing.
unsigned AnsiCodePage();

// The iconv name of a code page ("UTF-8", "ISO-8859-1", else "CP<id>").
std::string CodePageCharset(unsigned codePage);
