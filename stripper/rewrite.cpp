#include "stripper/rewrite.h"

#include <stdint.h>
#include <string.h>

#include "platform/platform.h"
#include "stripper/engine.h"
#include "stripper/text_hash.h"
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

// The stripped content of a file, and the buffer besides the file's own
// that it may lie in.
struct Stripped {
  const char* bytes;
  size_t size;
  bool changed;  // false: the content is the file's as it was
  char* block;
  size_t blockSize;
};

void ReleaseStripped(Stripped* stripped) {
  if (stripped->block != nullptr)
    FreeZeroed(stripped->block, stripped->blockSize);
  stripped->block = nullptr;
}

// Strips a file's content bytes[0, length) as it is, but for a UTF-8 mark
// at its start, which the passes do not see, so that a removal at the start
// of the text cannot take it. bytes is the passes' scratch.
bool StripBytes(char* bytes, size_t length, Stripped* out,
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
  out->block = spare;
  out->blockSize = length + 1;
  // Whichever buffer ends up holding the text has the mark before it.
  memcpy(spare, bytes, mark);
  size_t size = length - mark;
  const char* stripped = StripText(bytes + mark, spare + mark, &size, reason);
  if (stripped == nullptr) return false;
  out->bytes = stripped - mark;
  out->size = size + mark;
  out->changed = size != length - mark;
  return true;
}

// Strips the content bytes[0, length) of a UTF-16 file: its units after the
// mark as UTF-8 text, in the first of two buffers of that text's size; the
// stripped text, which holds no more units than the file, is converted back
// into the file's own buffer, after its mark.
bool StripUtf16(char* bytes, size_t length, Utf16Order order, Stripped* out,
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
  out->block = text;
  out->blockSize = blockSize;
  ConvertToUtf8(units, unitsSize, order, text);
  size_t size = (size_t)textSize;
  const char* stripped = StripText(text, text + size + 1, &size, reason);
  if (stripped == nullptr) return false;
  out->bytes = bytes;
  out->size = length;
  out->changed = size != textSize;
  if (!out->changed) return true;
  size_t written = 0;
  if (!ConvertToUtf16(stripped, size, order, units, unitsSize, &written)) {
    *reason = kNotConvertible;
    return false;
  }
  out->size = kUtf16MarkSize + written;
  return true;
}

// What a strip writes for a file that holds bytes[0, length), which a zero
// byte follows; bytes is scratch. The caller releases *out either way.
bool StripContent(char* bytes, size_t length, Stripped* out,
                  const char** reason) {
  out->block = nullptr;
  const Utf16Order order = FindUtf16Order(bytes, length);
  return order == kNotUtf16 ? StripBytes(bytes, length, out, reason)
                            : StripUtf16(bytes, length, order, out, reason);
}

// Reads a whole file, opened for reading, as ReadWholeFile does.
char* ReadFileAt(const char* path, size_t* length, const char** reason) {
  FileHandle file = OpenForReading(path);
  if (file == 0) {
    *reason = LastFailure();
    return nullptr;
  }
  char* bytes = ReadWholeFile(file, length, reason);
  CloseFile(file);
  return bytes;
}

// Whether the file at path holds bytes[0, length) and nothing more; kFailed
// when it cannot be read.
Answer HoldsBytes(const char* path, const char* bytes, size_t length) {
  FileHandle file = OpenForReading(path);
  uint64_t size = 0;
  if (file == 0 || !GetSize(file, &size)) {
    if (file != 0) CloseFile(file);
    return kFailed;
  }
  Answer same = size == length ? kYes : kNo;
  char chunk[1 << 14];
  for (size_t at = 0; same == kYes && at < length; at += sizeof chunk) {
    const size_t count =
        length - at < sizeof chunk ? length - at : sizeof chunk;
    if (ReadBytes(file, chunk, count) != count)
      same = kFailed;
    else if (memcmp(chunk, bytes + at, count) != 0)
      same = kNo;
  }
  CloseFile(file);
  return same;
}

}  // namespace

Answer SameBytes(const char* path, const char* other) {
  const char* reason = nullptr;
  size_t length = 0;
  char* bytes = ReadFileAt(other, &length, &reason);
  if (bytes == nullptr) return kFailed;
  const Answer same = HoldsBytes(path, bytes, length);
  FreeZeroed(bytes, length + 1);
  return same;
}

StripResult StripClassFile(const char* path, const char* original,
                           const char** reason) {
  FileHandle file = OpenExclusive(path);
  if (file == 0) {
    *reason = LastFailure();
    return kStripFailed;
  }
  size_t length = 0;
  char* bytes = ReadWholeFile(file, &length, reason);
  if (bytes == nullptr) {
    CloseFile(file);
    return kStripFailed;
  }
  // Only the bytes the original holds are stripped: a file saved since it
  // was backed up holds someone's work.
  StripResult result = kStripped;
  const Answer same = HoldsBytes(original, bytes, length);
  if (same == kFailed) {
    *reason = LastFailure();
    result = kStripFailed;
  } else if (same == kNo) {
    result = kStripChanged;
  }
  Stripped stripped = {nullptr, 0, false, nullptr, 0};
  if (result == kStripped) {
    if (!StripContent(bytes, length, &stripped, reason)) {
      result = kStripFailed;
    } else if (stripped.changed &&
               !ReplaceContent(file, stripped.bytes, stripped.size)) {
      // The backup is whole on disk, so the file need not be emptied first.
      *reason = LastFailure();
      result = kStripFailed;
    }
  }
  ReleaseStripped(&stripped);
  FreeZeroed(bytes, length + 1);
  CloseFile(file);
  return result;
}

StripResult MeasureStrip(const char* path, StrippedText* stripped,
                         bool* changes, const char** reason) {
  size_t length = 0;
  char* bytes = ReadFileAt(path, &length, reason);
  if (bytes == nullptr) return kStripFailed;
  Stripped out = {nullptr, 0, false, nullptr, 0};
  const bool measured = StripContent(bytes, length, &out, reason);
  if (measured) {
    *changes = out.changed;
    stripped->length = out.size;
    stripped->hash = HashText(out.bytes, out.size);
  }
  ReleaseStripped(&out);
  FreeZeroed(bytes, length + 1);
  return measured ? kStripped : kStripFailed;
}

Answer HoldsStrippedText(const char* path, const StrippedText& recorded) {
  FileHandle file = OpenForReading(path);
  uint64_t size = 0;
  if (file == 0 || !GetSize(file, &size)) {
    if (file != 0) CloseFile(file);
    return kFailed;
  }
  Answer same = size == recorded.length ? kYes : kNo;
  if (same == kYes) {
    TextHash hash;
    StartHash(&hash);
    char chunk[1 << 14];
    for (uint64_t left = size; same == kYes && left > 0;) {
      const size_t count = left < sizeof chunk ? (size_t)left : sizeof chunk;
      if (ReadBytes(file, chunk, count) != count) same = kFailed;
      AddToHash(&hash, chunk, count);
      left -= count;
    }
    if (same == kYes && FinishHash(&hash) != recorded.hash) same = kNo;
  }
  CloseFile(file);
  return same;
}

Answer IsLeftByStrip(const char* path, const char* original,
                     const StrippedText* recorded, LeftBy how) {
  const char* reason = nullptr;
  size_t length = 0;
  char* current = ReadFileAt(path, &length, &reason);
  if (current == nullptr) return kFailed;
  // The recorded text, which a put-back meets for every stripped file, is
  // told without reading the original.
  if (recorded != nullptr && length == recorded->length &&
      HashText(current, length) == recorded->hash) {
    FreeZeroed(current, length + 1);
    return kYes;
  }
  size_t originalLength = 0;
  char* bytes = ReadFileAt(original, &originalLength, &reason);
  if (bytes == nullptr) {
    FreeZeroed(current, length + 1);
    return kFailed;
  }
  // How far the file starts as the original does, and from where on it ends
  // as the original does, at the same places.
  size_t head = 0;
  while (head < length && head < originalLength && current[head] == bytes[head])
    ++head;
  size_t tail = length;
  if (length == originalLength)
    while (tail > 0 && current[tail - 1] == bytes[tail - 1]) --tail;
  Answer left = kNo;
  Stripped stripped = {nullptr, 0, false, nullptr, 0};
  if (head == length && (head == originalLength || how != kWholeWrites)) {
    // The original (after a kill also its start, a copy of it stopped).
    left = kYes;
  } else if (how == kWholeWrites ||
             (how == kStoppedWrites && recorded == nullptr)) {
    // A live run wrote nothing else; a file whose strip changes nothing
    // was never written.
    left = kNo;
  } else if (!StripContent(bytes, originalLength, &stripped, &reason)) {
    left = kFailed;
  } else if (how == kStoppedWrites &&
             (stripped.size != recorded->length ||
              HashText(stripped.bytes, stripped.size) != recorded->hash)) {
    // The engine strips differently now: of the writes stopped part-way,
    // the record alone tells the stripped text written whole over the
    // original, not yet cut after it.
    if (length == originalLength && recorded->length <= length &&
        tail <= recorded->length &&
        HashText(current, (size_t)recorded->length) == recorded->hash)
      left = kYes;
  } else {
    size_t strippedHead = 0;
    while (strippedHead < stripped.size && strippedHead < length &&
           current[strippedHead] == stripped.bytes[strippedHead])
      ++strippedHead;
    // The stripped text (or the original copied over its start, as a put
    // back stopped part-way leaves it); or the stripped text written over
    // the start of the original, as a strip stopped part-way leaves it.
    if ((length == stripped.size &&
         memcmp(current + head, stripped.bytes + head, length - head) == 0) ||
        (length == originalLength && strippedHead >= tail))
      left = kYes;
  }
  ReleaseStripped(&stripped);
  FreeZeroed(bytes, originalLength + 1);
  FreeZeroed(current, length + 1);
  return left;
}
