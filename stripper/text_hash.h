// A 64-bit hash of a text, fed in pieces of any size: the record of a run
// names each stripped text by its length and this hash, so that a later
// look can tell that text from any other without holding it. It guards
// against chance, not against anyone: a fast multiply-and-rotate mix of
// 8-byte words, the same value whatever pieces the text came in.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct TextHash {
  uint64_t state;
  uint64_t length;
  unsigned char pending[8];  // the bytes of an unfinished word
};

void StartHash(TextHash* hash);
void AddToHash(TextHash* hash, const void* bytes, size_t count);
uint64_t FinishHash(const TextHash* hash);

// StartHash, AddToHash and FinishHash over one piece.
uint64_t HashText(const void* bytes, size_t count);
