// The Java build routines behind the page and the file tree: the program run under jdb, the
// Maven goal, the archive of a folder.
#pragma once
#include "core/utils.h"

#include <QString>

class TFileSystemPlugin;

// Asks for the main class (the last one chosen, else the file's own package-qualified class)
// and starts it under jdb in the file's source root, with the breakpoints of every Java page.
// Nothing happens while a debugger is active, or when the question is cancelled; a name that is
// no class name is refused with a message.
void RunJavaProgram(const QString &fileName, const QString &sourceText);
// The Maven command for Folder and Goal; Goal is remembered in "maven_target".
TCommand RunMaven(const QString &folder, const QString &goal);
