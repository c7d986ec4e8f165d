// Paths the tool builds. Every builder writes into a buffer of
// kPathBufferSize bytes and fails, leaving the buffer empty, when the result
// would not fit the platform's path limit: a path is never cut short, since a
// cut path can name another file. HoldsFiles asks of a folder the one
// question the checks and the restore share.
#pragma once

#include <stddef.h>

#include "platform/platform.h"

// The editor's package folder name, fixed per deliverable ("Tarnel2" or
// "Tarnel"), without separator.
extern const char kEditorFolderName[];

// dir cut just after its last separator; false when dir has none.
bool CutAfterLastSeparator(const char* dir, char separator, char* out,
                           size_t size);

// The current folder into current and its parent, ending in a separator,
// into parent: the folders every path of the run is built from, read once.
// A current folder that cannot be read is reported here.
bool ReadRunFolders(char* current, char* parent);

// parent + package + suffix + name. The suffix is written with '\\' and
// takes the platform's separator; the package and name are used as typed.
bool PackagePath(char* out, const char* parent, const char* package,
                 const char* suffix, const char* name = "");

// package + suffix, relative to the current folder ("P.u", "PSave.u").
bool LocalPath(char* out, const char* package, const char* suffix);

// Every path the staging phases use for one package, built once per run from
// the parent folder. The package name is the caller's and must outlive it.
struct PackagePaths {
  const char* package;
  // The package's folders Classes, BackupClasses and
  // BackupClasses.partial. Backups are written to the last first, under a
  // name that no modder would give a folder of their own, since the tool
  // deletes what it finds there.
  char classes[kPathBufferSize];
  char backups[kPathBufferSize];
  char temps[kPathBufferSize];
  // The run's record of what it strips, in the package folder beside
  // them: BackupClasses.journal.
  char record[kPathBufferSize];
  char built[kPathBufferSize];   // P.u, in the current folder
  char saved[kPathBufferSize];   // PSave.u, in the current folder
  char editor[kPathBufferSize];  // the editor folder + package + ".u"
  // The stripped build on its way to the editor: editor + ".partial".
  char delivery[kPathBufferSize];
};

// Fills paths for package from parent (as ReadRunFolders gives it); false
// when any of them would not fit.
bool MakePackagePaths(PackagePaths* paths, const char* parent,
                      const char* package);

// folder + the platform's separator + name.
bool FilePath(char* out, const char* folder, const char* name);

// Whether folder exists and holds at least one file; kFailed when it cannot
// be listed.
Answer HoldsFiles(const char* folder);

// A folder's identity, when it could be told.
struct KnownFolder {
  FolderIdentity identity;
  bool known;
};

// The identity of the folder at path; unknown when it cannot be told.
KnownFolder IdentifyFolder(const char* path);

// True when both are known and are one folder, however their paths spell
// it: the one comparison behind "named twice" and a lock held already.
bool SameKnownFolder(const KnownFolder& a, const KnownFolder& b);
