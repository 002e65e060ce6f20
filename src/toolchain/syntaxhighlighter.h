// Background syntax checkers: each runs an outside tool on one queued file at a time and
// turns its messages into marks. Polled only: Check never blocks.
#pragma once
#include "toolchain/checkmarks.h"
#include "toolchain/checkparsers.h"
#include "toolchain/checkrunner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TVisualInstance;

// A checker: a runner with its parser for the tool, and the marks they found. A checker made
// with the default constructor runs no tool; its queue is its own to work through.
class TBaseSyntax {
public:
    TBaseSyntax();
    virtual ~TBaseSyntax();
    TBaseSyntax(const TBaseSyntax &) = delete;
    TBaseSyntax &operator=(const TBaseSyntax &) = delete;

    // The queue; the first entry is the one being checked.
    const QStringList &Files() const { return m_runner.Queue(); }
    // Every current mark of this checker, for every file.
    const TMarkStore &Marks() const { return m_marks; }
    // The tool run of the first queued file.
    const TProcess &Process() const { return m_runner.Process(); }
    // The lines the tool wrote in the current or last run.
    const QString &Output() const { return m_runner.Output(); }
    // Why the last run could not start (the text names the program); empty after a start.
    const QString &StartError() const { return m_runner.StartError(); }

    // Removes every mark of FileName.
    virtual void ClearMarks(const QString &fileName);
    // Generates a designed form's files and queues them with their checkers; the base ignores it.
    virtual void AddForm(TVisualInstance *form, QStringList variables, const QString &formFile,
                         const QString &outputFolder);
    // One polling step; true when a message line was turned into a mark since the last step.
    virtual bool Check() = 0;
    // Stops the running tool and empties the queue; the marks stay.
    virtual void Cancel();

    void AddFile(const QString &fileName) { m_runner.AddFile(fileName); }
    // Appends unless a mark with the same line, message and kind exists.
    void AddMark(int kind, int line, const QString &message, const QString &fileName);
    int MarkCount() const { return m_marks.Count(); }
    const TMark &MarkAt(int index) const { return m_marks.At(index); }
    // Nothing queued and no run left to collect.
    bool Idle() const { return m_runner.Idle(); }
    // A run was started and its end not yet collected.
    bool Busy() const { return m_runner.Busy(); }

protected:
    // A checker that runs a tool: its parser, and the tool's command for a file.
    TBaseSyntax(std::unique_ptr<TLineParser> parser, TCheckRunner::TSetup setup);
    // The queue step of the tool checkers (TCheckRunner::Poll).
    bool RunQueue() { return m_runner.Poll(); }

private:
    TMarkStore m_marks;
    std::unique_ptr<TLineParser> m_parser;
    TCheckRunner m_runner;
};

// javac on the first queued file, in the file's source root, with the settings' options,
// encoding and class path. Writes the class files next to the sources, as a build would.
class TJavaSyntax : public TBaseSyntax {
public:
    TJavaSyntax();
    bool Check() override { return RunQueue(); }
};

// "php -l" on the first queued file: linted only, never run.
class TPHPSyntax : public TBaseSyntax {
public:
    TPHPSyntax();
    bool Check() override { return RunQueue(); }
};

// One queued form check: the generated files and the checker of each.
class TAggreg {
public:
    struct TCheck {
        QString Entry; // generated name, ":" and the generated file's path
        TBaseSyntax *Checker; // the language checker that checks that file
    };
    QList<TCheck> Checks;
};

// Checks designed forms through their generated files; holds no marks of its own.
class TVFormSyntax : public TBaseSyntax {
public:
    ~TVFormSyntax() override;

    void ClearMarks(const QString &fileName) override;
    void AddForm(TVisualInstance *form, QStringList variables, const QString &formFile,
                 const QString &outputFolder) override;
    bool Check() override;
    void Cancel() override;

    // The second half of AddForm: FileTable holds the generator's name=ending lines. Every
    // file whose ending has a checker is cleared of marks and queued with that checker; the
    // form is queued with their TAggreg (possibly empty).
    void QueueGenerated(const QString &formFile, const QString &outputFolder,
                        const QStringList &fileTable);
    // The TAggreg of queue entry Index (of Files), or nullptr.
    const TAggreg *AggregAt(int index) const;

private:
    void clearQueue();
    std::vector<std::unique_ptr<TAggreg>> m_aggregs; // beside Files, entry by entry
};

// Package name declared in Java source text ("" when none); comments before it are skipped.
QString JavaPackageName(const QString &source);
// The folder the file's package hangs from, without a trailing separator: the file's folder
// less one level per word of the package it declares (read in the "encoding" setting).
QString JavaSourceRoot(const QString &fileName);

// The global checkers, in polling order; they live for the whole run.
QList<TBaseSyntax *> &Checkers();
// The checker of a file extension (with dot, any case), or nullptr.
TBaseSyntax *CheckerForExtension(const QString &ext);
// Registers the checker that handles these extensions (lower case, with dot).
void RegisterChecker(TBaseSyntax *checker, const QStringList &extensions);
void UnregisterChecker(TBaseSyntax *checker);
// The Java, PHP and form checkers, created and registered in that order (once).
void CreateCheckers();
// Unregisters and frees them; tools still running are stopped.
void DestroyCheckers();
