#include "stripper/rewrite.h"

#include <stdint.h>
#include <string.h>

#include "platform/platform.h"
#include "stripper/engine.h"
#include "stripper/utf16.h"

namespace {

const char kTooLarge[] = "the file is 4 GiB or larger";
const char kNoMemory[] = "not enough memory to hold the file";
const char kNotConvertible[] =
    "its stripped text does not convert back to its UTF-16 units";

// Reads the whole of an open file into a zero-filled buffer of its length
// plus a terminating zero. Null, with nothing allocated and *reason set,
// when the size does not fit a 32-bit count (a larger file is not ours to
// cut), the memory cannot be had or the file cannot be read whole.
char* ReadWholeFile(FileHandle file, size_t* length, const char** reason) {
  uint64_t size = 0;
  if (!GetSize(file, &size)) {
    *reason = LastFailure();
    return nullptr;
  }
  if (size > 0xFFFFFFFFu) {
    *reason = kTooLarge;
    return nullptr;
  }
  if (size + 1 > (uint64_t)(size_t)-1) {
    *reason = kNoMemory;
    return nullptr;
  }
  *length = (size_t)size;
  char* bytes = (char*)AllocZeroed(*length + 1);
  if (bytes == nullptr) {
    *reason = kNoMemory;
    return nullptr;
  }
  if (ReadBytes(file, bytes, *length) != *length) {
    *reason = LastFailure();
    FreeZeroed(bytes, *length + 1);
    return nullptr;
  }
  return bytes;
}

// The backup is whole on disk, so the file need not be emptied first.
bool WriteBack(FileHandle file, const char* bytes, size_t size,
               const char** reason) {
  if (ReplaceContent(file, bytes, size)) return true;
  *reason = LastFailure();
  return false;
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

typedef void (*PassFn)(ClassText text, const ReplicatedNames& names,
                       SpanSink sink);

// Runs a pass over (*text)[0, *size) into *spare. When it changed the text,
// the two buffers swap and *size becomes the output's length; a zero byte
// follows the output.
void RunPass(PassFn pass, const ReplicatedNames& names, char** text,
             char** spare, size_t* size) {
  KeptText kept = {*text, *size, *spare, 0};
  pass(ClassText{*text, *size}, names, SpanSink{KeepSpan, &kept});
  // Every removal drops at least the two braces of a block and adds at most
  // one ';', so keeping as many bytes as the input had means keeping the
  // input as it is.
  if (kept.size == *size) return;
  kept.bytes[kept.size] = 0;
  *spare = *text;
  *text = kept.bytes;
  *size = kept.size;
}

// Strips text[0, *size), which a zero byte follows, in memory: reads its
// replicated names, then runs the function pass and the block pass over its
// output, with spare (*size + 1 bytes) as the other buffer. Gives the buffer
// that holds the result, which a zero byte follows, and sets *size to its
// length; null, with *reason set, when the names cannot be held.
char* StripText(char* text, char* spare, size_t* size, const char** reason) {
  const ClassText original = {text, *size};
  const size_t namesSize = MeasureReplicatedNames(original);
  void* namesStorage = namesSize == 0 ? nullptr : AllocZeroed(namesSize);
  if (namesSize != 0 && namesStorage == nullptr) {
    *reason = kNoMemory;
    return nullptr;
  }
  const ReplicatedNames names =
      namesSize == 0 ? kNoNames : ReadReplicatedNames(original, namesStorage);
  RunPass(StripFunctionsText, names, &text, &spare, size);
  RunPass(StripBlocksText, names, &text, &spare, size);
  if (namesStorage != nullptr) FreeZeroed(namesStorage, namesSize);
  return text;
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const size_t kUtf8MarkSize = sizeof kUtf8Mark - 1;

// Strips a file read as bytes[0, length) as it is, but for a UTF-8 mark at
// its start, which the passes do not see, so that a removal at the start of
// the text cannot take it. A file that the passes left as it was is not
// written at all.
bool StripBytes(FileHandle file, char* bytes, size_t length,
                const char** reason) {
  const size_t mark =
      length >= kUtf8MarkSize && memcmp(bytes, kUtf8Mark, kUtf8MarkSize) == 0
          ? kUtf8MarkSize
          : 0;
  char* spare = (char*)AllocZeroed(length + 1);
  if (spare == nullptr) {
    *reason = kNoMemory;
    return false;
  }
  // Whichever buffer ends up holding the text has the mark before it.
  memcpy(spare, bytes, mark);
  size_t size = length - mark;
  const char* stripped = StripText(bytes + mark, spare + mark, &size, reason);
  const bool done = stripped != nullptr &&
                    (size == length - mark ||
                     WriteBack(file, stripped - mark, size + mark, reason));
  FreeZeroed(spare, length + 1);
  return done;
}

// Strips a UTF-16 file read as bytes[0, length): its units after the mark
// as UTF-8 text, in the first of two buffers of that text's size; the
// stripped text, which holds no more units than the file, is converted back
// into the file's own buffer, after its mark. A file that the passes left
// as it was is not written at all.
bool StripUtf16(FileHandle file, char* bytes, size_t length, Utf16Order order,
                const char** reason) {
  char* const units = bytes + kUtf16MarkSize;
  const size_t unitsSize = length - kUtf16MarkSize;
  const uint64_t textSize = MeasureUtf8(units, unitsSize, order);
  if (textSize + 1 > (uint64_t)((size_t)-1 / 2)) {
    *reason = kNoMemory;
    return false;
  }
  const size_t blockSize = ((size_t)textSize + 1) * 2;
  char* text = (char*)AllocZeroed(blockSize);
  if (text == nullptr) {
    *reason = kNoMemory;
    return false;
  }
  ConvertToUtf8(units, unitsSize, order, text);
  size_t size = (size_t)textSize;
  const char* stripped = StripText(text, text + size + 1, &size, reason);
  bool done = stripped != nullptr;
  if (done && size != textSize) {
    size_t written = 0;
    done = ConvertToUtf16(stripped, size, order, units, unitsSize, &written);
    if (!done)
      *reason = kNotConvertible;
    else
      done = WriteBack(file, bytes, kUtf16MarkSize + written, reason);
  }
  FreeZeroed(text, blockSize);
  return done;
}

}  // namespace

bool StripClassFile(const char* path, const char** reason) {
  FileHandle file = OpenExclusive(path);
  if (file == 0) {
    *reason = LastFailure();
    return false;
  }
  size_t length = 0;
  char* bytes = ReadWholeFile(file, &length, reason);
  if (bytes == nullptr) {
    CloseFile(file);
    return false;
  }
  const Utf16Order order = FindUtf16Order(bytes, length);
  const bool done = order == kNotUtf16
                        ? StripBytes(file, bytes, length, reason)
                        : StripUtf16(file, bytes, length, order, reason);
  FreeZeroed(bytes, length + 1);
  CloseFile(file);
  return done;
}
