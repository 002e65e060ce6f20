// Splits an SQL script into statements: ";" ends one unless "SET TERM" chose another
// terminator, comments and quoted texts are skipped over, COMMIT is a step of its own, and the
// #IFDEF family chooses lines by names defined before or in the script.
#pragma once
#include <QList>
#include <QSet>
#include <QString>

struct TScriptStatement {
    QString Text; // without its terminator, blanks trimmed
    int Line = 0; // 1-based line where the statement starts
    bool Commit = false; // a COMMIT: the runner commits and keeps the transaction open

    bool operator==(const TScriptStatement &) const = default;
};

// Raises VelmoraError for an #ELSE or #ENDIF without its #IFDEF, and for an #IFDEF left open.
// Defines are names in force at the start (compared ignoring case).
QList<TScriptStatement> SplitScript(const QString &script, const QSet<QString> &defines = {});
