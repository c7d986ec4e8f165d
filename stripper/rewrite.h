// In-place rewrite of one class source file: open the file exclusively, read
// it whole, strip it, write back what the stripping keeps.
#pragma once

// The keywords of the block passes, in the order the passes run.
enum { kBlockKeywordCount = 8 };
extern const char* const kBlockKeywords[kBlockKeywordCount];

// Each call stands alone. A file that cannot be opened exclusively (read-only,
// held by another process, gone), that cannot be read whole, whose size does
// not fit a 32-bit count or that memory cannot hold is left untouched, and
// the call gives false with *reason saying why. When the write back fails,
// the file may hold part of each text: its backup is the way back.
//
// StripClassFile runs the function pass and then the block pass for each of
// kBlockKeywords, in order, each over the output of the one before, in
// memory, and rewrites the file once: the bytes that the nine one-pass calls
// below would leave, with one write instead of nine. It holds at most two
// buffers of the file's size.
bool StripClassFile(const char* path, const char** reason);

// One pass each: the file is read, emptied and written back span by span.
void StripFunctions(const char* path);
void StripBlocks(const char* path, const char* keyword);
