// The placeholders of add-on command and new-file templates: %global.name%, %param.name%,
// quoted literals, .extractdir/.extractname and the ask question. Widget-free; the question is
// asked through a handler the window sets.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class TPrLanguage;

// Asks for one line: Prompt (translated), Value preset and returned; false when cancelled.
using TAddonAskFn = std::function<bool(const QString &prompt, QString &value)>;
void SetAddonAskHandler(TAddonAskFn fn);

// The settings value of an add-on parameter; its default when none is stored.
QString ParamValue(const TPrLanguage *language, const QString &name);

// name=value lists.
QString VariableValue(const QStringList &variables, const QString &name);
void SetVariable(QStringList &variables, const QString &name, const QString &value);

// The template with every placeholder replaced, for texts (new files). Empty when a question
// was cancelled. Variables must hold "fullname"; "dirsep", "pathsep" and "defext" are added.
QString ExpandCommand(const TPrLanguage *language, const QString &templ, QStringList &variables);
// The same for a command: the template's plain text is split into arguments (blanks part them,
// double quotes group), and the value of a placeholder always stays inside the argument it
// stands in, whatever blanks or quotes it holds. Empty arguments are left out. Empty when a
// question was cancelled.
QStringList ExpandCommandArguments(const TPrLanguage *language, const QString &templ,
                                   QStringList &variables);
// A command line that TProcess splits back into exactly these (non-empty) arguments.
QString JoinCommandLine(const QStringList &arguments);
