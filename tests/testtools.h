// Small helpers shared by tests that run real tools.
#pragma once
#include "app/process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct RunResult {
    int code = -1; // -1: crashed or could not start
    QByteArray output;
};

// Runs a tool to its end (bounded) through the program's one process wrapper.
inline RunResult runTool(const QString &program, const QStringList &args, const QString &folder,
                         int timeoutMs = 180000)
{
    TProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingFolder(folder);
    RunResult r;
    if (!p.start()) {
        r.output = p.errorText().toUtf8();
        return r;
    }
    p.waitForOutput(timeoutMs, r.output, [](const QByteArray &) { return false; });
    if (!p.waitFinished(1000))
        p.kill();
    r.output += p.readAvailable();
    r.code = p.crashed() ? -1 : p.exitCode();
    return r;
}
