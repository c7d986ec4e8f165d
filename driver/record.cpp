#include "driver/record.h"

#include <string.h>

#include "platform/platform.h"
#include "stripper/text_hash.h"

namespace {

const char kHeader[] = "build record 1\n";
const size_t kHeaderSize = sizeof kHeader - 1;
// A record larger than this is no record of ours: a package of that many
// class files could not be listed within the path limits it would need.
const uint64_t kLargestRecord = 64u << 20;

// Reads a decimal number of at most 19 digits that ends at a blank (or, with
// newline, at a line end), skipping that separator.
bool ReadNumber(const char** at, const char* end, char separator,
                uint64_t* number) {
  const char* p = *at;
  uint64_t value = 0;
  int digits = 0;
  for (; p < end && *p >= '0' && *p <= '9' && digits < 19; ++p, ++digits)
    value = value * 10 + (uint64_t)(*p - '0');
  if (digits == 0 || p == end || *p != separator) return false;
  // Written without leading zeros: a record reads back as it was written.
  if (digits > 1 && **at == '0') return false;
  *at = p + 1;
  *number = value;
  return true;
}

// Sixteen lower-case hex digits, then the separator.
bool ReadHash(const char** at, const char* end, char separator,
              uint64_t* hash) {
  const char* p = *at;
  if (end - p < 17 || p[16] != separator) return false;
  uint64_t value = 0;
  for (int i = 0; i < 16; ++i, ++p) {
    const int digit = *p >= '0' && *p <= '9'   ? *p - '0'
                      : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                                               : -1;
    if (digit < 0) return false;
    value = (value << 4) | (uint64_t)digit;
  }
  *at = p + 1;
  *hash = value;
  return true;
}

// A plain name that the class folder could list: no separator, no zero
// byte, not "." or "..". Anything else would take the tool elsewhere.
bool IsPlainName(const char* name, size_t length) {
  if (length == 0 || length >= kPathBufferSize) return false;
  if ((length == 1 && name[0] == '.') ||
      (length == 2 && name[0] == '.' && name[1] == '.'))
    return false;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == 0 || IsPathCharacter(name[i])) return false;
  return true;
}

// One entry line, its name left ending in its line end.
bool ReadEntry(const char** at, const char* end, RecordEntry* entry) {
  const char* p = *at;
  uint64_t nameLength = 0;
  if (!ReadHash(&p, end, ' ', &entry->hash) ||
      !ReadNumber(&p, end, ' ', &entry->length) ||
      !ReadNumber(&p, end, ' ', &nameLength) ||
      nameLength >= (uint64_t)(end - p) || p[nameLength] != '\n' ||
      !IsPlainName(p, (size_t)nameLength))
    return false;
  entry->name = p;
  *at = p + nameLength + 1;
  return true;
}

bool AtLastLine(const char* at, const char* end) {
  return end - at >= 4 && memcmp(at, "end ", 4) == 0;
}

// Writes value in decimal, or in 16 hex digits, and a separator after it;
// gives the bytes written.
size_t FormatNumber(char* out, uint64_t value, bool hex, char separator) {
  char digits[20];
  size_t count = 0;
  const unsigned base = hex ? 16 : 10;
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0 || (hex && count < 16));
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = separator;
  return count + 1;
}

void AddText(RecordWriter* writer, const char* bytes, size_t length) {
  if (!writer->held) return;
  if (writer->size + length > writer->capacity) {
    size_t capacity = writer->capacity * 2 + length + 4096;
    char* grown = (char*)AllocZeroed(capacity);
    if (grown == nullptr) {
      writer->held = false;
      return;
    }
    if (writer->text != nullptr) {
      memcpy(grown, writer->text, writer->size);
      FreeZeroed(writer->text, writer->capacity);
    }
    writer->text = grown;
    writer->capacity = capacity;
  }
  memcpy(writer->text + writer->size, bytes, length);
  writer->size += length;
  AddToHash(&writer->sum, bytes, length);
}

// Checks the record in text[0, size), which a zero byte follows, and fills
// *record with its entries, pointing into text, which it then owns. False,
// with nothing allocated, when the text is not a whole record or its
// entries cannot be held.
bool ParseRecord(char* text, size_t size, Record* record) {
  const char* const end = text + size;
  if (size < kHeaderSize || memcmp(text, kHeader, kHeaderSize) != 0)
    return false;
  // Entry lines start with a hex digit, never with "end ": names are read
  // by their length, whatever bytes they hold.
  const char* at = text + kHeaderSize;
  RecordEntry entry;
  size_t read = 0;
  while (at < end && !AtLastLine(at, end)) {
    if (!ReadEntry(&at, end, &entry)) return false;
    ++read;
  }
  // The last line counts the entries and hashes everything before it.
  const char* const last = at;
  uint64_t count = 0;
  uint64_t sum = 0;
  at += 4;
  if (last == end || !ReadNumber(&at, end, ' ', &count) ||
      !ReadHash(&at, end, '\n', &sum) || at != end || count != read ||
      sum != HashText(text, (size_t)(last - text)))
    return false;
  const size_t entriesSize = read * sizeof(RecordEntry);
  RecordEntry* entries = nullptr;
  if (read > 0 && (entries = (RecordEntry*)AllocZeroed(entriesSize)) == nullptr)
    return false;
  at = text + kHeaderSize;
  for (size_t i = 0; i < read; ++i) {
    ReadEntry(&at, end, &entries[i]);
    // The name's line end becomes its terminator.
    text[at - 1 - text] = 0;
  }
  record->text = text;
  record->size = size;
  record->entries = entries;
  record->count = read;
  return true;
}

}  // namespace

RecordRead ReadRecord(const char* path, Record* record) {
  const Answer exists = EntryExists(path);
  if (exists != kYes) return exists == kNo ? kRecordAbsent : kRecordFailed;
  FileHandle file = OpenForReading(path);
  if (file == 0) return kRecordFailed;
  uint64_t size = 0;
  RecordRead result = kRecordFailed;
  char* text = nullptr;
  const bool sized = GetSize(file, &size);
  if (sized && size > kLargestRecord) {
    result = kRecordTorn;
  } else if (sized &&
             (text = (char*)AllocZeroed((size_t)size + 1)) != nullptr &&
             ReadBytes(file, text, (size_t)size) == (size_t)size) {
    result =
        ParseRecord(text, (size_t)size, record) ? kRecordRead : kRecordTorn;
  }
  CloseFile(file);
  if (result != kRecordRead && text != nullptr)
    FreeZeroed(text, (size_t)size + 1);
  return result;
}

void ReleaseRecord(Record* record) {
  if (record->entries != nullptr)
    FreeZeroed(record->entries, record->count * sizeof(RecordEntry));
  if (record->text != nullptr) FreeZeroed(record->text, record->size + 1);
  record->entries = nullptr;
  record->text = nullptr;
  record->count = 0;
}

const RecordEntry* FindEntry(const Record* record, const char* name) {
  for (size_t i = 0; i < record->count; ++i)
    if (strcmp(record->entries[i].name, name) == 0) return &record->entries[i];
  return nullptr;
}

void StartRecord(RecordWriter* writer) {
  writer->text = nullptr;
  writer->size = 0;
  writer->capacity = 0;
  writer->count = 0;
  writer->held = true;
  StartHash(&writer->sum);
  AddText(writer, kHeader, kHeaderSize);
}

void AddRecordEntry(RecordWriter* writer, const char* name, uint64_t length,
                    uint64_t hash) {
  char line[64];
  const size_t nameLength = strlen(name);
  size_t head = FormatNumber(line, hash, true, ' ');
  head += FormatNumber(line + head, length, false, ' ');
  head += FormatNumber(line + head, nameLength, false, ' ');
  AddText(writer, line, head);
  AddText(writer, name, nameLength);
  AddText(writer, "\n", 1);
  ++writer->count;
}

void DiscardRecord(RecordWriter* writer) {
  if (writer->text != nullptr) FreeZeroed(writer->text, writer->capacity);
  writer->text = nullptr;
}

bool FinishRecord(RecordWriter* writer, const char* path) {
  char line[64] = "end ";
  size_t length = 4;
  length += FormatNumber(line + length, writer->count, false, ' ');
  length += FormatNumber(line + length, FinishHash(&writer->sum), true, '\n');
  AddText(writer, line, length);
  bool written = false;
  if (writer->held) {
    FileHandle file = CreateForWriting(path);
    written = file != 0 && ReplaceContent(file, writer->text, writer->size);
    if (file != 0) CloseFile(file);
  }
  DiscardRecord(writer);
  return written;
}
