// The jdb dialogue without widgets or processes: the classes a Java source declares and the
// line each one covers, the commands written to jdb, and what is read back (stops, prompts).
#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One class of a source file, named as jdb names it.
struct TJavaClass {
    int StartLine = 0; // where its name stands (an anonymous class: its opening brace)
    int EndLine = 0; // where its body ends
    int Depth = 0; // 0 top level, 1 and more inside another
    QString Name; // App, App$Inner, App$1 (the first anonymous class of App)

    bool operator==(const TJavaClass &) const = default;
};
using TJavaClassList = QList<TJavaClass>;

// The classes of a source text, each after the class it lies in. Strings, text blocks,
// character literals, comments and annotations (with their arguments) are skipped, so their
// braces and words do not count; "Foo.class" is no declaration. Anonymous classes are counted
// per enclosing class from 1, in text order; an array created with "new int[] {...}" and a
// lambda body among constructor arguments are none.
TJavaClassList ParseJavaClasses(const QString &text);
// The name of the innermost class whose lines hold Line; among top-level classes the last one
// that holds it. Empty when none does.
QString ClassAtLine(const TJavaClassList &classes, int line);

// Classes parsed per source file; entries are replaced, never removed.
class TClassCache {
public:
    bool Contains(const QString &fileName) const { return m_classes.contains(fileName); }
    TJavaClassList Get(const QString &fileName) const { return m_classes.value(fileName); }
    void Set(const QString &fileName, const TJavaClassList &classes)
    {
        m_classes.insert(fileName, classes);
    }
    int Count() const { return int(m_classes.size()); }

private:
    QHash<QString, TJavaClassList> m_classes;
};

namespace JdbProtocol {

// The package jdb knows a file's classes by: its folder below SourceRoot (which ends in a
// separator) with the separators turned into dots; empty directly in the root. False for a
// file outside the root.
bool PackageOfFile(const QString &fileName, const QString &sourceRoot, QString &package);
// Package and class name joined ("p.App$1"; "App" without a package).
QString QualifiedName(const QString &package, const QString &className);

QString StopAtCommand(const QString &className, int line); // "stop at p.App:12"
QString ClearCommand(const QString &className, int line); // "clear p.App:12"
QString RunCommand();
QString ContinueCommand();
QString SuspendCommand();
QString StepCommand();
QString NextCommand();
QString StepUpCommand();
QString ExitCommand();
QString DumpCommand(const QString &expression);
QString LocalsCommand();
QString SetCommand(const QString &assignment);
// What the user typed, as one command: a line break would start another.
QString OneLine(const QString &text);
// A command as written to jdb's standard input: jdb on Linux takes LF.
QByteArray CommandBytes(const QString &command);

// A "Breakpoint hit:" or "Step completed:" line.
struct TJdbStop {
    QString ThreadName; // main
    QString ClassName; // p.App$1
    int Line = 0; // 0 when the line part is no number (a method without line information)

    bool operator==(const TJdbStop &) const = default;
};
// False for any other line, and for a stop line too short to name a thread and a location.
// jdb writes line numbers with the locale's grouping ("line=1,234"); they are read whole.
bool ParseStopLine(const QString &line, TJdbStop &stop);

// The text that ends when jdb waits at the prompt of ThreadName: a line break, the thread's
// name and "[" ("\nmain[1] ").
QString PromptMarker(const QString &threadName);
// Text ends with that prompt: the marker, a frame number, "]" and a blank, nothing after.
bool EndsWithPrompt(const QString &text, const QString &threadName);
// Text before the last prompt marker: the answer to the command written; empty without one.
QString AnswerBeforePrompt(const QString &text, const QString &threadName);

// The source file of a class jdb reported at Line: SourceRoot + the class's path up to the
// first "$" + ".java" when that exists, else the ".java" file of the package folder whose
// classes place Line in exactly that class (files not yet in Cache are read in Encoding and
// added). Empty when none matches.
QString FindClassSource(const QString &sourceRoot, const QString &className, int line,
                        TClassCache &cache, const QString &encoding);

} // namespace JdbProtocol
