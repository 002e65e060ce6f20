// Line parsers of the checkers: one output line of a tool in, a mark or nothing out. They know
// nothing of processes or widgets, so they are tested as lines in, marks out.
#pragma once
#include "toolchain/checkmarks.h"

#include <QString>

// What a parser may need to know of the run whose lines it reads.
struct TCheckContext {
    QString File; // the checked file
    QString Folder; // where the tool runs; empty: the IDE's own folder
};

class TLineParser {
public:
    virtual ~TLineParser() = default;
    // A run begins; earlier runs are forgotten.
    virtual void Reset(const TCheckContext &context) = 0;
    // One output line, without its line break; false when it is no message.
    virtual bool ParseLine(const QString &line, TMark &mark) = 0;
};

// javac's "FILE:LINE: KIND: text" -> mark; a relative FILE is joined to RunFolder.
bool ParseJavacLine(const QString &line, const QString &runFolder, TMark &mark);
// PHP's "PHP Label:  text in FILE on line N" -> mark. CheckedFile settles the file name when
// it stands before " on line " (a path may itself hold " in " or " on line ").
bool ParsePhpLine(const QString &line, const QString &checkedFile, TMark &mark);

class TJavacParser final : public TLineParser {
public:
    void Reset(const TCheckContext &context) override { m_runFolder = context.Folder; }
    bool ParseLine(const QString &line, TMark &mark) override
    {
        return ParseJavacLine(line, m_runFolder, mark);
    }

private:
    QString m_runFolder;
};

class TPhpParser final : public TLineParser {
public:
    void Reset(const TCheckContext &context) override { m_checkedFile = context.File; }
    bool ParseLine(const QString &line, TMark &mark) override
    {
        return ParsePhpLine(line, m_checkedFile, mark);
    }

private:
    QString m_checkedFile;
};
