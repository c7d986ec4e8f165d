// In-place rewrite of one class source file: open the file exclusively, read
// it whole, strip it, write back what the stripping keeps.
#pragma once

// The keywords of the block passes, in the order the passes run.
enum { kBlockKeywordCount = 8 };
extern const char* const kBlockKeywords[kBlockKeywordCount];

// Each call stands alone. A file that cannot be opened exclusively (read-only,
// held by another process, gone), that cannot be read whole, or whose size
// does not fit a 32-bit count is left untouched, silently.
//
// StripClassFile runs the function pass and then the block pass for each of
// kBlockKeywords, in order, each over the output of the one before, in
// memory, and rewrites the file once: the bytes that the nine one-pass calls
// below would leave, with one write instead of nine. It holds at most two
// buffers of the file's size.
void StripClassFile(const char* path);

// One pass each: the file is read, emptied and written back span by span.
void StripFunctions(const char* path);
void StripBlocks(const char* path, const char* keyword);
