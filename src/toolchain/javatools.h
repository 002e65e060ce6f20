// The Java settings as the tools need them, and the command lines of jdb and Maven; no
// widgets, so the rules are tested without a display.
#pragma once
#include "core/utils.h"

#include <QList>
#include <QString>
#include <QStringList>

// "java_class_path": entries separated by ";", an entry holding a blank, ";" or a double quote
// is enclosed in double quotes (a quote inside written twice).
QStringList JavaClassPathEntries(const QString &settingValue);
QString JavaClassPathSetting(const QStringList &entries);
// "jar_packed": "|True" or "|False" per class-path entry; entry i is packed when word i equals
// "true" in any case. Count flags, missing words false.
QList<bool> JarPackedFlags(const QString &settingValue, int count);
QString JarPackedSetting(const QList<bool> &flags);
// "CLASSPATH=" + "." and the entries in the host's class-path form.
QString JavaClassPathVariable(const QString &classPathSetting);

// A tool of the JDK: bin/NAME of "jdk_home", else of JAVA_HOME, when it is there; else NAME
// from the PATH.
QString JdkTool(const QString &name);

// A letter, digit, '_' or '$'.
bool IsJavaIdentifierChar(QChar c);

// Dot-separated Java identifiers ("p.App", "App$1"); anything else jdb would take for an
// option or a connector argument.
bool IsJavaClassName(const QString &name);

// The class a Java file runs as: its package, a dot and the file's name up to its first dot.
QString DefaultMainClass(const QString &fileName, const QString &sourceText);
// The folder the file's package hangs from (without a trailing separator), from its text.
QString JavaSourceRootOf(const QString &fileName, const QString &sourceText);

struct TJdbCommand {
    QString Program;
    QStringList Arguments;
    QStringList Environment; // NAME=VALUE over the IDE's environment
    QString Shown; // as the panel shows it
};
// jdb on MainClass with the class path of the settings. The run options of "jdk_run_opts"
// (blank-separated) go to the debugged program's VM through jdb's launching connector; jdb's
// "-J" would hand them to jdb's own VM instead.
TJdbCommand JdbCommand(const QString &mainClass);

// mvn with Goal (split like a command line, never by a shell) in Folder: M2_HOME's bin/mvn
// when that variable is set, else mvn from the PATH.
TCommand MavenCommand(const QString &folder, const QString &goal);
