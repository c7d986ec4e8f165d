// UTF-16 class files: finding their byte order, and converting their code
// units to UTF-8 for the stripping passes and back. Pure code over the
// caller's buffers, free of platform calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum Utf16Order { kNotUtf16, kLittleEndian, kBigEndian };

// The byte order mark that a UTF-16 file starts with.
const size_t kUtf16MarkSize = 2;

// The byte order of a file that starts with FF FE (little-endian) or FE FF
// (big-endian) and has an even length; kNotUtf16 for every other file, which
// is stripped as bytes.
Utf16Order FindUtf16Order(const char* bytes, size_t size);

// The length of the UTF-8 form of the code units units[0, size) (size even,
// no mark), as ConvertToUtf8 writes it. 64 bits wide: it may pass a 32-bit
// count.
uint64_t MeasureUtf8(const char* units, size_t size, Utf16Order order);

// Writes the UTF-8 form of units[0, size) into to, which holds
// MeasureUtf8(units, size, order) bytes, and gives its length. A surrogate
// pair becomes one four-byte sequence; a lone surrogate becomes its own
// three-byte sequence, so that ConvertToUtf16 gives the units back exactly.
size_t ConvertToUtf8(const char* units, size_t size, Utf16Order order,
                     char* to);

// Writes the code units of the UTF-8 text[0, size) into to, which holds
// capacity bytes, in the given byte order, and sets *written to their length
// in bytes. The text is read as ConvertToUtf8 writes it: each sequence in
// its shortest form, surrogates included, each sequence giving its own units.
// False, with to holding part of the units, when a sequence is not of that
// form (a stray or missing continuation byte, an overlong form, a value past
// U+10FFFF) or the units do not fit.
bool ConvertToUtf16(const char* text, size_t size, Utf16Order order, char* to,
                    size_t capacity, size_t* written);
