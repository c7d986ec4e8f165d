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

// The text a strip writes, as the run's record names it: its length and
// HashText.
struct StrippedText {
  uint64_t length;
  uint64_t hash;
};

// What StripClassFile would write over the file at path, measured in
// memory: *changes false when the strip leaves the file as it is.
// kStripFailed, *reason saying why, when the file cannot be read or
// stripped. It holds what StripClassFile holds.
StripResult MeasureStrip(const char* path, StrippedText* stripped,
                         bool* changes, const char** reason);

// Whether the file at path holds exactly the recorded text; kFailed when
// it cannot be read. Only a file of the recorded length is read.
Answer HoldsStrippedText(const char* path, const StrippedText& recorded);

// What a run may have left of a class file, for IsLeftByStrip.
enum LeftBy {
  // A run that is still alive: its strips and copies were whole, so the
  // file holds its original's bytes or exactly the recorded text.
  kWholeWrites,
  // A run that a kill stopped: also a write of either stopped part-way
  // (the stripped text over the start of the original; the original over
  // the start of the stripped text, or the original's start alone).
  kStoppedWrites,
  // The same, for a run that kept no record: the original is stripped
  // again, and the stripped text is what this version makes of it.
  kStoppedUnrecorded,
};

// Whether the file at path is as a run left it, stripping original or
// putting it back; recorded is the record's entry for it, null when the
// strip changes nothing (or, with kStoppedUnrecorded, unknown). A write
// stopped part-way is judged against the stripped text that this version
// makes of the original when that text is the recorded one; when the
// engine strips differently now, only the stripped text written whole over
// the original, before the cut after it, is still told from an edit. kNo:
// the file was changed since. kFailed when either file cannot be read; a
// file that holds the recorded text is told without reading the original.
// It holds both files and, for a stopped run, what StripClassFile holds for
// original.
Answer IsLeftByStrip(const char* path, const char* original,
                     const StrippedText* recorded, LeftBy how);

// Whether the files at path and other hold the same bytes; kFailed when
// either cannot be read whole. It holds other's bytes.
Answer SameBytes(const char* path, const char* other);
