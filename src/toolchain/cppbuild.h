// The C/C++ build routines behind the pages and the file tree: make in the build panel, the
// workspace's Makefile, the built program under the debugger.
#pragma once
#include <QString>

class TFileSystemPlugin;

// Runs make with Target for a folder or file (the workspace's Makefile first) in the build
// panel. Raises VelmoraError when make cannot start.
void RunMake(const QString &folder, const QString &target, TFileSystemPlugin *fs,
             bool jumpReadOnly);
// Starts the program of the workspace's Makefile under the debugger (asks for it when none is
// named).
void RunCppProgram(const QString &fileName, const QString &folder, TFileSystemPlugin *fs);
// Generates the Makefile (once) and Makefile.dep of a workspace; the report says what was
// written. Raises VelmoraError when they cannot be written.
QString WriteWorkspaceMakefile(TFileSystemPlugin *fs, const QString &root);
