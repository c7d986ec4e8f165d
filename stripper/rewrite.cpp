#include "stripper/rewrite.h"

#include <string.h>

#include "platform/platform.h"
#include "stripper/engine.h"

const char* const kBlockKeywords[kBlockKeywordCount] = {
    "state", "auto state", "simulated state", "simulated auto state",
    "event", "auto event", "simulated event", "simulated auto event"};

namespace {

const char kTooLarge[] = "the file is 4 GiB or larger";
const char kNoMemory[] = "not enough memory to hold the file";

// Reads the whole of an open file into the first of two zero-filled buffers
// of its length plus a terminating zero, allocated as one block of
// *blockSize bytes. Null, with nothing allocated and *reason set, when the
// size does not fit a 32-bit count (a larger file is not ours to cut), the
// memory cannot be had or the file cannot be read whole.
char* ReadWholeFile(FileHandle file, size_t* length, size_t* blockSize,
                    const char** reason) {
  uint64_t size = 0;
  if (!GetSize(file, &size)) {
    *reason = LastFailure();
    return nullptr;
  }
  if (size > 0xFFFFFFFFu) {
    *reason = kTooLarge;
    return nullptr;
  }
  if ((size + 1) * 2 > (uint64_t)(size_t)-1) {
    *reason = kNoMemory;
    return nullptr;
  }
  *length = (size_t)size;
  *blockSize = (*length + 1) * 2;
  char* bytes = (char*)AllocZeroed(*blockSize);
  if (bytes == nullptr) {
    *reason = kNoMemory;
    return nullptr;
  }
  if (ReadBytes(file, bytes, *length) != *length) {
    *reason = LastFailure();
    FreeZeroed(bytes, *blockSize);
    return nullptr;
  }
  return bytes;
}

// A null keyword runs the function pass, any other the block pass for it.
void RunPass(const char* keyword, ClassText text, const ReplicatedNames& names,
             SpanSink sink) {
  if (keyword == nullptr)
    StripFunctionsText(text, names, sink);
  else
    StripBlocksText(text, keyword, names, sink);
}

// Gathers a pass's kept spans into a buffer. A span that is the whole input
// is not copied: the pass changed nothing, and its input serves as output.
struct KeptText {
  const char* input;
  size_t inputSize;
  char* bytes;
  size_t size;
};

void KeepSpan(void* context, const char* from, size_t length) {
  KeptText* kept = (KeptText*)context;
  if (from != kept->input || length != kept->inputSize)
    memcpy(kept->bytes + kept->size, from, length);
  kept->size += length;
}

}  // namespace

bool StripClassFile(const char* path, const char** reason) {
  FileHandle file = OpenExclusive(path);
  if (file == 0) {
    *reason = LastFailure();
    return false;
  }
  size_t length = 0;
  size_t blockSize = 0;
  char* in = ReadWholeFile(file, &length, &blockSize, reason);
  if (in == nullptr) {
    CloseFile(file);
    return false;
  }
  // The names come from the content as read, before any pass; the passes
  // overwrite that buffer, so the names are kept apart.
  const size_t namesSize = MeasureReplicatedNames(ClassText{in, length});
  void* namesStorage = namesSize == 0 ? nullptr : AllocZeroed(namesSize);
  if (namesSize != 0 && namesStorage == nullptr) {
    *reason = kNoMemory;
    FreeZeroed(in, blockSize);
    CloseFile(file);
    return false;
  }
  const ReplicatedNames names =
      namesSize == 0 ? kNoNames
                     : ReadReplicatedNames(ClassText{in, length}, namesStorage);
  char* const block = in;
  char* out = in + length + 1;
  size_t size = length;
  for (int pass = 0; pass <= kBlockKeywordCount; ++pass) {
    KeptText kept = {in, size, out, 0};
    SpanSink sink = {KeepSpan, &kept};
    RunPass(pass == 0 ? nullptr : kBlockKeywords[pass - 1], ClassText{in, size},
            names, sink);
    // Every removal drops at least the two braces of a block and adds at
    // most one ';', so keeping as many bytes as the input had means keeping
    // the input as it is.
    if (kept.size == size) continue;
    out[kept.size] = 0;
    out = in;
    in = kept.bytes;
    size = kept.size;
  }
  // The backup is whole on disk, so the file need not be emptied first; a
  // file that the passes left as it was is not written at all.
  bool written = size == length || ReplaceContent(file, in, size);
  if (!written) *reason = LastFailure();
  if (namesStorage != nullptr) FreeZeroed(namesStorage, namesSize);
  FreeZeroed(block, blockSize);
  CloseFile(file);
  return written;
}
