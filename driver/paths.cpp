/*
 * Builds every path a run works with by appending pieces into fixed buffers, refusing any result
 * that would pass the platform's path limit rather than cutting it. ReadRunFolders reads the
 * current folder and its parent once. MakePackagePaths then derives each package's folders and
 * files from that parent through PackagePath, LocalPath and EditorPathBeside, which all go through
 * Append and leave their buffer empty on failure. Folder identities let two spellings of one
 * folder be compared.
 */
#include "driver/paths.h"

#include <string.h>

#include "driver/output.h"
#include "platform/platform.h"

namespace {

// Appends text to out[*length], turning '\\' into the platform's separator
// when asked. False when the result would reach the platform's limit.
bool Append(char* out, size_t* length, const char* text, bool separators) {
  size_t add = strlen(text);
  // The limit is checked in the platform's own path length, plus one for the terminator, while the
  // copy below counts bytes of text.
  if (PathLength(out) + PathLength(text) + 1 > PathLimit()) return false;
  for (size_t i = 0; i < add; ++i) {
    char c = text[i];
    // Only pieces passed with separators true are rewritten; parent, package and name keep any
    // backslash they hold.
    out[*length + i] = (separators && c == '\\') ? PathSeparator() : c;
  }
  *length += add;
  out[*length] = 0;
  return true;
}

bool Fail(char* out) {
  // Earlier pieces are dropped, so a failed builder never leaves a partial path that could name
  // another file.
  out[0] = 0;
  return false;
}

}  // namespace

bool CutAfterLastSeparator(const char* dir, char separator, char* out,
                           size_t size) {
  const char* last = strrchr(dir, separator);
  if (last == nullptr) return false;
  // The separator is kept: in "C:\Game\System" the last one is at index 7, so the 8 bytes
  // "C:\Game\" are copied.
  size_t length = (size_t)(last - dir) + 1;
  // One byte more for the terminator.
  if (length + 1 > size) return false;
  memcpy(out, dir, length);
  out[length] = 0;
  return true;
}

bool ReadRunFolders(char* current, char* parent) {
  // Cleared first so the parent is empty whenever reading the current folder fails.
  parent[0] = 0;
  // Sized in bytes: a path within the platform's limit may take up to three
  // bytes of UTF-8 for each of its characters.
  if (!GetCurrentDir(current, kPathBufferSize)) {
    current[0] = 0;
    ReportCurrentFolder();
    return false;
  }
  // A current folder with no separator gives false here without a message, unlike the read failure
  // above.
  return CutAfterLastSeparator(current, PathSeparator(), parent,
                               kPathBufferSize);
}

bool PackagePath(char* out, const char* parent, const char* package,
                 const char* suffix, const char* name) {
  size_t length = 0;
  out[0] = 0;
  if (!Append(out, &length, parent, false) ||
      !Append(out, &length, package, false) ||
      !Append(out, &length, suffix, true) || !Append(out, &length, name, false))
    return Fail(out);
  return true;
}

namespace {

// parent + the editor folder + package + ".u".
bool EditorPathBeside(char* out, const char* parent, const char* package) {
  size_t length = 0;
  out[0] = 0;
  if (!Append(out, &length, parent, false) ||
      !Append(out, &length, kEditorFolderName, false) ||
      !Append(out, &length, "\\", true) ||
      !Append(out, &length, package, false) ||
      !Append(out, &length, ".u", false))
    return Fail(out);
  return true;
}

// Walks on past every entry that is no file.
bool WalkOnUnlessFile(const FolderEntry* entry, void*) {
  return !entry->isFile;
}

}  // namespace

Answer HoldsFiles(const char* folder) {
  return WalkFolder(folder, WalkOnUnlessFile, nullptr);
}

bool LocalPath(char* out, const char* package, const char* suffix) {
  size_t length = 0;
  out[0] = 0;
  if (!Append(out, &length, package, false) ||
      !Append(out, &length, suffix, false))
    return Fail(out);
  return true;
}

bool MakePackagePaths(PackagePaths* paths, const char* parent,
                      const char* package) {
  paths->package = package;
  // Each builder runs only if those before it succeeded, so on failure the earlier paths stay
  // filled and the failed one is empty. The editor path must come before delivery, which is built
  // from it.
  return PackagePath(paths->classes, parent, package, "\\Classes") &&
         PackagePath(paths->backups, parent, package, "\\BackupClasses") &&
         PackagePath(paths->temps, parent, package,
                     "\\BackupClasses.partial") &&
         PackagePath(paths->record, parent, package,
                     "\\BackupClasses.journal") &&
         LocalPath(paths->built, package, ".u") &&
         LocalPath(paths->saved, package, "Save.u") &&
         EditorPathBeside(paths->editor, parent, package) &&
         LocalPath(paths->delivery, paths->editor, ".partial");
}

bool FilePath(char* out, const char* folder, const char* name) {
  // With an empty package, name follows folder directly and the suffix gives the single separator.
  return PackagePath(out, folder, "", "\\", name);
}

KnownFolder IdentifyFolder(const char* path) {
  KnownFolder folder;
  // Only known tells whether identity may be compared.
  folder.known = GetFolderIdentity(path, &folder.identity);
  return folder;
}

bool SameKnownFolder(const KnownFolder& a, const KnownFolder& b) {
  // Two unknown folders never compare equal, so a folder whose identity cannot be told is never
  // taken as named twice or as locked already.
  return a.known && b.known && SameFolder(a.identity, b.identity);
}
