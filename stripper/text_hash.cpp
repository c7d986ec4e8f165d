#include "stripper/text_hash.h"

#include <string.h>

namespace {

const uint64_t kMultiplier1 = 0x9E3779B185EBCA87ull;
const uint64_t kMultiplier2 = 0xC2B2AE3D27D4EB4Full;
const uint64_t kMultiplier3 = 0x165667B19E3779F9ull;

uint64_t Rotate(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// Little-endian on every platform, so that a record reads the same
// wherever it was written.
uint64_t LoadWord(const unsigned char* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
  return word;
}

uint64_t MixWord(uint64_t state, uint64_t word) {
  state ^= Rotate(word * kMultiplier2, 31) * kMultiplier1;
  return Rotate(state, 27) * kMultiplier1 + kMultiplier3;
}

}  // namespace

void StartHash(TextHash* hash) {
  hash->state = kMultiplier3;
  hash->length = 0;
}

void AddToHash(TextHash* hash, const void* bytes, size_t count) {
  const unsigned char* next = (const unsigned char*)bytes;
  size_t pending = (size_t)(hash->length % 8);
  hash->length += count;
  if (pending != 0) {
    const size_t take = count < 8 - pending ? count : 8 - pending;
    memcpy(hash->pending + pending, next, take);
    next += take;
    count -= take;
    if (pending + take < 8) return;
    hash->state = MixWord(hash->state, LoadWord(hash->pending));
  }
  for (; count >= 8; next += 8, count -= 8)
    hash->state = MixWord(hash->state, LoadWord(next));
  memcpy(hash->pending, next, count);
}

uint64_t FinishHash(const TextHash* hash) {
  // The unfinished word, zero-padded, and the length: texts that differ
  // only by trailing zero bytes differ in length.
  unsigned char last[8] = {0};
  memcpy(last, hash->pending, (size_t)(hash->length % 8));
  uint64_t state = MixWord(hash->state, LoadWord(last));
  state = MixWord(state, hash->length);
  // Every bit of the state reaches every bit of the result.
  state ^= state >> 33;
  state *= kMultiplier2;
  state ^= state >> 29;
  state *= kMultiplier3;
  return state ^ (state >> 32);
}

uint64_t HashText(const void* bytes, size_t count) {
  TextHash hash;
  StartHash(&hash);
  AddToHash(&hash, bytes, count);
  return FinishHash(&hash);
}
