// The record a run keeps of what it strips: one file per package, beside
// its backups (BackupClasses.journal, a name no modder gives a file,
// outside the folders the tool lists), that names each class file the
// strip changes with the stripped text's length and hash. It is written and
// flushed before the first class file is stripped and goes after the last
// backup, so that the put-back, the roll-back, the check for unfinished runs
// and the restore command can tell the run's own text from anyone's edit
// without stripping again, whatever the engine of the day would make of the
// backup.
//
// The file is text: a header line, one line per class file ("HASH LENGTH
// NAME-LENGTH NAME", the hash in 16 hex digits), and a last line that
// counts the entries and hashes every byte before it. A record that is cut
// short, or that this program did not write, fails that check as a whole:
// it is never read in part.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "stripper/text_hash.h"

struct RecordEntry {
  const char* name;  // the class file's name, as its folder lists it
  uint64_t length;   // of the stripped text
  uint64_t hash;     // HashText of the stripped text
};

struct Record {
  char* text;  // the file's bytes, which the names point into
  size_t size;
  RecordEntry* entries;
  size_t count;
};

// Writing: the record is gathered in memory, entry by entry, and written
// in one piece by FinishRecord.
struct RecordWriter {
  char* text;
  size_t size;
  size_t capacity;
  TextHash sum;  // of every byte gathered
  uint64_t count;
  bool held;  // false once memory ran out
};

enum RecordRead {
  kRecordAbsent,  // no record: no run of this version left one
  kRecordRead,    // *record holds it; ReleaseRecord frees it
  kRecordTorn,    // cut short, damaged or not this program's
  kRecordFailed,  // it could not be read; LastFailure says why
};

// Reads the record at path whole and checks it.
RecordRead ReadRecord(const char* path, Record* record);

void ReleaseRecord(Record* record);

// The entry of the class file of that name; null when it has none.
const RecordEntry* FindEntry(const Record* record, const char* name);

void StartRecord(RecordWriter* writer);
void AddRecordEntry(RecordWriter* writer, const char* name, uint64_t length,
                    uint64_t hash);
// Frees what the writer gathered, writing nothing.
void DiscardRecord(RecordWriter* writer);
// Writes the record to path (created, or emptied first) and frees what the
// writer gathered. False when the memory ran out (held is then false) or
// when the file could not be written, LastFailure saying why.
bool FinishRecord(RecordWriter* writer, const char* path);
