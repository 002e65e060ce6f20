// "velmora --jar FOLDER TARGET" and "velmora --war FOLDER TARGET": the file tree's archive
// commands without a window, for scripts and builds.
#pragma once
#include <QString>
#include <QTextStream>

// Stages FOLDER as the tree's jar (war) command does, with the packed class path and the
// manifest merge of the settings, runs the jar tool in the staging folder, copies its output to
// Out and removes the staging folder. TARGET may be relative to the current folder. Returns the
// jar tool's exit code, 1 with a message on Err when staging or the tool failed, 2 for a usage
// error. Reads the Java settings: start the settings store first.
int RunArchiveCommand(bool isJar, const QStringList &arguments, QTextStream &out, QTextStream &err);
