#include "driver/paths.h"

#include <string.h>

#include "driver/output.h"
#include "platform/platform.h"

namespace {

// Appends text to out[*length], turning '\\' into the platform's separator
// when asked. False when the result would reach the platform's limit.
bool Append(char* out, size_t* length, const char* text, bool separators) {
  size_t add = strlen(text);
  if (PathLength(out) + PathLength(text) + 1 > PathLimit()) return false;
  for (size_t i = 0; i < add; ++i) {
    char c = text[i];
    out[*length + i] = (separators && c == '\\') ? PathSeparator() : c;
  }
  *length += add;
  out[*length] = 0;
  return true;
}

bool Fail(char* out) {
  out[0] = 0;
  return false;
}

}  // namespace

bool CutAfterLastSeparator(const char* dir, char separator, char* out,
                           size_t size) {
  const char* last = strrchr(dir, separator);
  if (last == nullptr) return false;
  size_t length = (size_t)(last - dir) + 1;
  if (length + 1 > size) return false;
  memcpy(out, dir, length);
  out[length] = 0;
  return true;
}

bool ParentDir(char* out) {
  char current[kPathBufferSize];
  if (!GetCurrentDir(current, sizeof current)) {
    ReportCurrentFolder();
    return Fail(out);
  }
  if (!CutAfterLastSeparator(current, PathSeparator(), out, kPathBufferSize))
    return Fail(out);
  return true;
}

namespace {

// parent + package + suffix + name.
bool PathBeside(char* out, const char* parent, const char* package,
                const char* suffix, const char* name = "") {
  size_t length = 0;
  out[0] = 0;
  if (!Append(out, &length, parent, false) ||
      !Append(out, &length, package, false) ||
      !Append(out, &length, suffix, true) || !Append(out, &length, name, false))
    return Fail(out);
  return true;
}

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

}  // namespace

bool PackagePath(char* out, const char* package, const char* suffix,
                 const char* name) {
  char parent[kPathBufferSize];
  if (!ParentDir(parent)) return Fail(out);
  return PathBeside(out, parent, package, suffix, name);
}

bool EditorPackagePath(char* out, const char* package) {
  char parent[kPathBufferSize];
  if (!ParentDir(parent)) return Fail(out);
  return EditorPathBeside(out, parent, package);
}

bool LocalPath(char* out, const char* package, const char* suffix) {
  size_t length = 0;
  out[0] = 0;
  if (!Append(out, &length, package, false) ||
      !Append(out, &length, suffix, false))
    return Fail(out);
  return true;
}

const char kTempFolderSuffix[] = "\\BackupClasses.partial";

bool MakePackagePaths(PackagePaths* paths, const char* parent,
                      const char* package) {
  paths->package = package;
  return PathBeside(paths->classes, parent, package, "\\Classes") &&
         PathBeside(paths->backups, parent, package, "\\BackupClasses") &&
         PathBeside(paths->temps, parent, package, kTempFolderSuffix) &&
         LocalPath(paths->built, package, ".u") &&
         LocalPath(paths->saved, package, "Save.u") &&
         EditorPathBeside(paths->editor, parent, package) &&
         LocalPath(paths->delivery, paths->editor, ".partial");
}

bool FilePath(char* out, const char* folder, const char* name) {
  return PathBeside(out, folder, "", "\\", name);
}
