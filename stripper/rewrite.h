// In-place rewrite of one class source file by one stripping pass: open the
// file exclusively, read it whole, empty it, write back what the pass keeps.
#pragma once

// The keywords of the block passes, in the order the passes run.
enum { kBlockKeywordCount = 8 };
extern const char* const kBlockKeywords[kBlockKeywordCount];

// Each call stands alone. A file that cannot be opened exclusively (read-only,
// held by another process, gone), that cannot be read whole, or whose size
// does not fit a 32-bit count is left untouched, silently.
void StripFunctions(const char* path);
void StripBlocks(const char* path, const char* keyword);
