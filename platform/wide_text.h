// Text at the Windows boundary. Inside, the tool's text is UTF-8 on every
// platform; Windows hands names over as UTF-16 code units, which may hold a
// lone surrogate. Such a unit is written as its own three-byte sequence, so
// that a name read from the system goes back to it exactly and no file is
// missed or renamed. Nothing here maps a character to another. Pure code
// over the caller's buffers; the units are held in wchar_t, which is 16 bits
// on Windows.
#pragma once

#include <stddef.h>

// Bytes of the UTF-8 form of a code point or a lone surrogate: 1 to 4.
size_t Utf8Length(unsigned point);

// Writes the UTF-8 form of point at to; gives the end of it.
char* PutUtf8(unsigned point, char* to);

// Reads the sequence that starts text[0, size) into *point and gives its
// length in bytes, or 0 when the bytes start no sequence in its shortest
// form (a stray or missing continuation byte, an overlong form, a value past
// U+10FFFF, an end that cuts it short). A surrogate's own three-byte
// sequence gives the surrogate.
size_t GetUtf8(const char* text, size_t size, unsigned* point);

// units[0, count) as zero-terminated UTF-8 in to, which holds capacity
// bytes: a surrogate pair as one four-byte sequence, a lone surrogate as its
// own. False when it does not fit.
bool WideToUtf8(const wchar_t* units, size_t count, char* to, size_t capacity);

// The zero-terminated text as zero-terminated units in to, which holds
// capacity units, read as WideToUtf8 writes it. False when the text is not
// of that form or does not fit.
bool Utf8ToWide(const char* text, wchar_t* to, size_t capacity);

// Text to be shown, text[0, size), as units in to while they fit in
// capacity, a byte that starts no sequence as U+FFFD. Stops before a
// sequence that the end cuts short, which waits for its next bytes. Gives
// the units written and sets *used to the bytes read.
size_t Utf8ToWideShown(const char* text, size_t size, wchar_t* to,
                       size_t capacity, size_t* used);

// Replaces each surrogate pair of units[0, count) with the one unit mark, in
// place, and gives the new count: for a code page that holds no character
// past U+FFFF, where each such character is to be marked once, not once for
// each of its units.
size_t MarkPairs(wchar_t* units, size_t count, wchar_t mark);

// The length of text in UTF-16 units, as the system's path limit counts it.
size_t WideLength(const char* text);

// Bytes of the longest start of text, cut between characters, whose
// WideLength is at most units.
size_t Utf8BytesWithin(const char* text, size_t units);

// Splits a command line as the C runtime (msvcrt) does. The program name
// runs to the next quote when it starts with one, else to the first blank
// or tab. The other arguments are separated by blanks and tabs outside
// quotes; 2n backslashes before a quote give n and the quote opens or closes
// a quoted part, 2n+1 give n and a literal quote, other backslashes are
// kept; inside a quoted part, two quotes give one and close it. Writes the
// arguments zero-terminated one after another into units, which holds one
// unit more than line, and points arguments at them, at most most of them.
// Gives their number.
int SplitCommandLine(const wchar_t* line, wchar_t* units, wchar_t** arguments,
                     int most);
