// In-place rewrite of one class source file: open the file exclusively, read
// it whole, strip it, write back what the stripping keeps.
#pragma once

#include "platform/platform.h"

enum StripResult {
  kStripped,      // stripped, or there was nothing to strip
  kStripFailed,   // left untouched; *reason says why
  kStripChanged,  // left untouched: it no longer holds its original's bytes
};

// Strips the class file at path, if it still holds the bytes of original,
// its backup: a file saved since then holds someone's work and is left as
// it is (kStripChanged).
//
// A file that cannot be opened exclusively (read-only, held by another
// process, gone), that cannot be read whole or held in memory, whose size
// does not fit a 32-bit count, or whose original cannot be read is left
// untouched (kStripFailed, *reason saying why). When the write back fails,
// the file may hold part of each text: its backup is the way back.
//
// The strip reads the replicated names from the file's text, runs the
// function pass and then the block pass over the output of the function
// pass, in memory, and rewrites the file once; a file that the passes leave
// as it was is not written. A file that starts with a UTF-16 byte order
// mark and has an even length is stripped as UTF-16: its units after the
// mark are converted to UTF-8, stripped, converted back to the same byte
// order and written after the same mark (the mark itself is never handed to
// the passes, so no removal can take it). Every other file is stripped as
// bytes, a UTF-8 mark at its start kept out of the passes' sight likewise.
//
// For a file of N bytes it holds the file's bytes and, for a file stripped
// as bytes, a second buffer of N bytes; for a UTF-16 file, two buffers of
// the size U of its UTF-8 text instead (U is at most 1.5 times N, and about
// N / 2 for text in ASCII), the stripped units being converted back into the
// file's buffer. Both hold the replicated names besides.
StripResult StripClassFile(const char* path, const char* original,
                           const char** reason);

// Whether the file at path is as a run left it, stripping original or
// putting it back: original's bytes, the bytes its strip writes, or a write
// of either stopped part-way by a kill (the stripped text over the start of
// the original; the original over the start of the stripped text, or the
// original's start alone, as copies leave them). kNo: the file was changed
// since. kFailed when either cannot be read. It holds both files and what
// StripClassFile holds for original.
Answer IsLeftByStrip(const char* path, const char* original);

// Whether the files at path and other hold the same bytes; kFailed when
// either cannot be read whole. It holds other's bytes.
Answer SameBytes(const char* path, const char* other);
