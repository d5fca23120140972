#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cstddef>
#include <string>

// Conversions between the encodings of StringExt.h. They never fail: an
// invalid source gives an empty target, a character the target cannot hold
// becomes the default character ('?' when defaultChar is 0).
//
// Every conversion first wipes the target's previous text (its whole buffer,
// since it may have held a passphrase), then writes the new text into a
// buffer sized in advance, so no copy of either text is left unwiped. They
// build no intermediate strings.
//
// The UTF-8 rules skip a leading mark of the source and need the source to be
// valid; a UTF-8 target gets a mark only when the source begins with U+FEFF.

// Multi-byte code page of the target / source, through the system converter.
// A character the code page cannot hold becomes the default character, except
// for UTF-7 and UTF-8 targets, which get U+FFFD; malformed source bytes become
// U+FFFD. An unknown code page gives an empty target.
void ConvertString(const ucs2string& from, dbcsstring& to, char defaultChar = 0);
void ConvertString(const dbcsstring& from, ucs2string& to);

// One code point per 16-bit unit (a surrogate pair stays two code points).
void ConvertString(const ucs2string& from, ucs4string& to);
// Code points from U+10000 up become the default character.
void ConvertString(const ucs4string& from, ucs2string& to, char16_t defaultChar = 0);

// 1 to 6 bytes per code point; code points from 2^31 up become the default
// character.
void ConvertString(const ucs4string& from, utf8string& to, char defaultChar = 0);
void ConvertString(const utf8string& from, ucs4string& to);
// A surrogate pair becomes two 3-byte sequences.
void ConvertString(const ucs2string& from, utf8string& to);
void ConvertString(const utf8string& from, ucs2string& to, char16_t defaultChar = 0);

// ASCII bytes are copied; every other character becomes one default
// character.
void ConvertString(const utf8string& from, ascstring& to, char defaultChar = 0);
void ConvertString(const ucs2string& from, ascstring& to, char defaultChar = 0);
void ConvertString(const ascstring& from, ucs2string& to);

// By code page identifier: kCodePageUtf8 follows the UTF-8 rules above,
// kCodePageAscii the ASCII rules, any other the multi-byte code page rules.
void WideToCodePage(const ucs2string& from, unsigned codePage, std::string& to,
                    char defaultChar = 0);
void CodePageToWide(const char* from, std::size_t length, unsigned codePage, ucs2string& to,
                    char16_t defaultChar = 0);
