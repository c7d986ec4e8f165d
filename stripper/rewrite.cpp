#include "stripper/rewrite.h"

#include "platform/platform.h"
#include "stripper/engine.h"

const char* const kBlockKeywords[kBlockKeywordCount] = {
    "state", "auto state", "simulated state", "simulated auto state",
    "event", "auto event", "simulated event", "simulated auto event"};

namespace {

void WriteSpan(void* file, const char* from, size_t length) {
  WriteBytes(*(FileHandle*)file, from, length);
}

// keyword 0 runs the function pass, any other the block pass for it.
void RewriteFile(const char* path, const char* keyword) {
  FileHandle file = OpenExclusive(path);
  if (file == 0) return;
  uint64_t size = 0;
  // Class files are counted in 32 bits; a larger file is not ours to cut.
  if (!GetSize(file, &size) || size > 0xFFFFFFFFu ||
      size + 1 > (uint64_t)(size_t)-1) {
    CloseFile(file);
    return;
  }
  size_t length = (size_t)size;
  char* bytes = (char*)AllocZeroed(length + 1);
  if (bytes == nullptr) {
    CloseFile(file);
    return;
  }
  // The file is emptied only once its whole content is in memory.
  if (ReadBytes(file, bytes, length) == length && RewindAndTruncate(file)) {
    ClassText text = {bytes, length};
    SpanSink sink = {WriteSpan, &file};
    if (keyword == nullptr)
      StripFunctionsText(text, sink);
    else
      StripBlocksText(text, keyword, sink);
  }
  FreeZeroed(bytes, length + 1);
  CloseFile(file);
}

}  // namespace

void StripFunctions(const char* path) { RewriteFile(path, nullptr); }

void StripBlocks(const char* path, const char* keyword) {
  RewriteFile(path, keyword);
}
