// In-place rewrite of one class source file: open the file exclusively, read
// it whole, strip it, write back what the stripping keeps.
#pragma once

// The keywords of the block passes, in the order the passes run.
enum { kBlockKeywordCount = 8 };
extern const char* const kBlockKeywords[kBlockKeywordCount];

// A file that cannot be opened exclusively (read-only, held by another
// process, gone), that cannot be read whole or held in memory, or whose
// size does not fit a 32-bit count is left untouched, and the call gives
// false with *reason saying why. When the write back fails, the file may
// hold part of each text: its backup is the way back.
//
// StripClassFile reads the replicated names from the file's content, runs
// the function pass and then the block pass for each of kBlockKeywords, in
// order, each over the output of the one before, in memory, and rewrites the
// file once. It holds two buffers of the file's size and the names.
bool StripClassFile(const char* path, const char** reason);
