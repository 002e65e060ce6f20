// Generated Makefiles of C/C++ folder trees (the quoted-include scan, Makefile, Makefile.dep)
// and the helpers that find a project's Makefile, the program it builds and the make command.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class TFileSystemPlugin;

// The C/C++ settings the generated Makefile and the make/gdb command lines depend on.
struct TCppToolSettings {
    QString GccDir; // "gcc_dir": folder of gcc, make and gdb; empty means the PATH
    QString GccFlags; // "gcc_flags": the CFLAGS line
    QString GccIncludes; // "gcc_includes": include folders separated by ";"
    static TCppToolSettings FromSettings();
};

// One scanned file of a generation: Name relative to the generation folder with "/" as
// separator; Includes its quoted includes, each prefixed by Name's folder, not normalised.
struct TDependency {
    QString Name;
    QStringList Includes;
    bool operator==(const TDependency &o) const = default;
};
using TDependencyList = QList<TDependency>;

// What a generation did, for messages.
struct TMakefileResult {
    QString MakefileName;
    QString DependencyFileName;
    bool MakefileWritten = false; // false: a Makefile was there and was left alone
    int Sources = 0;
    int Headers = 0;
    // Scanned files, folders and included names that are not in Makefile.dep because their
    // names cannot be written there safely (see MakefileWord), relative to the folder.
    QStringList LeftOut;
};

// ".c", ".cc", ".cpp" in any case: files that get an object rule.
bool IsCppSource(const QString &name);
// Sources and ".h", ".hh", ".hpp": files the scan reads.
bool IsCppScanned(const QString &name);
// "sub/x.cpp" -> "sub/x.o": up to and including the last dot, then "o".
QString ObjectName(const QString &relativeName);

// The dependencies of one file's text. Only the exact word "#include" followed by a quoted
// name counts; angle brackets, comments and strings are skipped.
QStringList ScanIncludes(const QString &text, const QString &relativeName);
// Every source and header under Folder, in the plugin's listing order, folders scanned where
// they are listed. Raises VelmoraError when a file cannot be read. Files and folders whose
// own names hold a backslash, which this program takes for a separator, are not scanned but
// added to LeftOut.
TDependencyList ScanFolderIncludes(TFileSystemPlugin *fs, const QString &folder,
                                   QStringList *leftOut = nullptr);

// The list as Makefile.dep needs it: every include name normalised ("sub/../a.h" is "a.h"),
// each once; a source's value holds every scanned header it reaches through other headers
// too, depth first in the order of mention, so a change anywhere below rebuilds it.
TDependencyList ReachedDependencies(const TDependencyList &deps);

// Included names that are neither scanned files nor files under Folder (headers found through
// the include folders, system headers in quotes), each once, in order of first mention.
QStringList MissingDependencies(TFileSystemPlugin *fs, const QString &folder,
                                const TDependencyList &deps);

// A relative name ("/" separators) as Makefile.dep writes it, in rules and in the OBJS list
// that the link and clean commands hand to the shell; empty when no form is safe in both.
// Encoding is the one the file is written in, empty for UTF-8.
QString MakefileWord(const QString &name, const QString &encoding = QString());
// The scanned files, includes and missing names MakefileDepText leaves out because
// MakefileWord cannot write them, each once, in order of first mention.
QStringList UnwritableNames(const TDependencyList &deps, const QStringList &missing = {},
                            const QString &encoding = QString());

// The Makefile skeleton and the dependency file, every line ending in CR LF. Missing
// dependencies get empty rules at the end, as gcc -MP does: make would otherwise stop with
// "No rule to make target", and it rebuilds what includes them instead. A file with an
// unwritable name gets neither a rule nor an object; an unwritable include is dropped.
QString MakefileText(const TCppToolSettings &settings);
QString MakefileDepText(const TDependencyList &deps, const QStringList &missing = {},
                        const QString &encoding = QString());

// Writes Folder's Makefile when it has none and always rewrites Makefile.dep, through the
// plugin in its encoding. The whole tree is scanned before anything is written, so a failed
// read (VelmoraError) leaves both files as they were. Sources and Headers count what
// Makefile.dep holds; what it leaves out is in LeftOut.
TMakefileResult GenerateMakefile(TFileSystemPlugin *fs, const QString &folder);
TMakefileResult GenerateMakefile(TFileSystemPlugin *fs, const QString &folder,
                                 const TCppToolSettings &settings);

// The nearest folder above FileName (FileName's own folder first) holding a file "Makefile",
// without a trailing separator ("/" for the root); empty when there is none.
QString FindMakefileFolder(const QString &fileName, TFileSystemPlugin *fs);
// EXECUTABLE_NAME of a Makefile ("#" starts a comment); empty when the file or the line is
// missing. Raises VelmoraError when the file exists but cannot be read.
QString ReadExecutableName(const QString &makefileName, TFileSystemPlugin *fs);
// The program a generated Makefile builds when nobody changed it.
QString DefaultExecutableName();

// The file name up to its first dot is "makefile" in any case (Makefile.win yes, GNUmakefile no).
bool IsMakefileName(const QString &fileName);

// mingw32-make, mingw64-make or make in GccDir (checked on the local disk), else make from PATH.
QString MakeProgram(const QString &gccDir);

struct TMakeCommand {
    QString Program;
    QStringList Arguments;
    QString Folder;
    // The workspace folder holds the Makefile: run there with message jumps writable.
    bool InWorkspace = false;
    // Program (quoted when it holds a blank) and arguments, for TProcess::setCommandLine.
    QString CommandLine() const;
};

// The make run for a caller's folder or file. A Makefile in the workspace folder wins; else a
// makefile page runs in its own folder (with -f when make would not pick its name itself);
// else the nearest folder at or above FolderOrFile that holds a Makefile, else FolderOrFile
// itself when it is a folder or its folder when it is a file. Target may hold several words.
TMakeCommand MakeCommand(const QString &workspaceFolder, const QString &folderOrFile,
                         const QString &target, TFileSystemPlugin *fs, const QString &gccDir);
