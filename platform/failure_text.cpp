#include <string.h>

#include "platform/platform.h"

void TrimFailureText(char* text) {
  size_t length = strlen(text);
  while (length > 0 && strchr(" \t.\r\n", text[length - 1]) != nullptr)
    --length;
  text[length] = 0;
}
