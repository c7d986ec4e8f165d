/*
 * Tidies system failure messages: trims trailing blanks and full stops, and fills each "%n" insert
 * with a path or drops it along with one blank.
 */
#include <string.h>

#include "platform/platform.h"

void TrimFailureText(char* text) {
  size_t length = strlen(text);
  while (length > 0 && strchr(" \t.\r\n", text[length - 1]) != nullptr)
    --length;
  text[length] = 0;
}

void FillFailureInserts(const char* message, const char* path, char* out,
                        size_t size) {
  size_t used = 0;
  const char* c = message;
  while (*c != 0 && used + 1 < size) {
    if (c[0] != '%' || c[1] < '1' || c[1] > '9') {
      out[used++] = *c++;
      continue;
    }
    // "%" and a number, maybe followed by a format between '!'s.
    for (++c; *c >= '0' && *c <= '9'; ++c) {
    }
    // If the closing '!' is missing, c stays on the first '!' and the rest is copied as plain
    // text.
    const char* format = *c == '!' ? strchr(c + 1, '!') : nullptr;
    if (format != nullptr) c = format + 1;
    if (path != nullptr) {
      for (const char* p = path; *p != 0 && used + 1 < size; ++p)
        out[used++] = *p;
    } else if (used > 0 && out[used - 1] == ' ') {
      // Without a path, "file %1 failed" becomes "file failed".
      --used;
    } else if (used == 0 && *c == ' ') {
      ++c;
    }
  }
  out[used] = 0;
}
