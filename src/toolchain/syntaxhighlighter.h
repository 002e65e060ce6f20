// Background syntax checkers: each runs an outside tool on one queued file at a time and
// turns its messages into marks. Polled only: Check never blocks.
#pragma once
#include "core/process.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TVisualInstance;

struct TMark {
    QString FileName; // compared by the host's file-name rule (SameMarkFile)
    int Line = 0; // 1-based
    QString Message; // the tool's whole output line
    int Kind = 2; // 2 error, 1 warning or notice

    bool IsFor(const QString &fileName) const;
};

// Whether two local file names name the same file for marks (case rule of the host).
bool SameMarkFile(const QString &a, const QString &b);

class TBaseSyntax {
public:
    TBaseSyntax() = default;
    virtual ~TBaseSyntax() = default;
    TBaseSyntax(const TBaseSyntax &) = delete;
    TBaseSyntax &operator=(const TBaseSyntax &) = delete;

    QStringList Files; // queue; the first entry is the one being checked
    QList<TMark> Marks; // every current mark of this checker, for every file
    TProcess Process; // the tool run of the first queued file
    QString Output; // complete lines the running tool wrote so far
    int OutputStart = 0; // where the lines not yet parsed begin in Output
    bool Busy = false; // a run was started and its end not yet collected
    // Why the last run could not start (the text names the program); empty after a start.
    QString StartError;

    // Removes every mark of FileName.
    virtual void ClearMarks(const QString &fileName);
    // Generates a designed form's files and queues them with their checkers; the base ignores it.
    virtual void AddForm(TVisualInstance *form, QStringList variables, const QString &formFile,
                         const QString &outputFolder);
    // One polling step; true when a message line was turned into a mark during this call.
    virtual bool Check() = 0;
    // Stops the running tool and empties the queue; the marks stay.
    virtual void Cancel();

    void AddFile(const QString &fileName) { Files.append(fileName); }
    // Appends unless a mark with the same line, message and kind exists.
    void AddMark(int kind, int line, const QString &message, const QString &fileName);
    int MarkCount() const { return int(Marks.size()); }
    const TMark &MarkAt(int index) const { return Marks[index]; }
    // Nothing queued and no run left to collect.
    bool Idle() const { return Files.isEmpty() && !Busy; }

    // Takes tool output as it arrives. Only whole lines reach Output, so a line a pipe
    // delivers in pieces is never parsed half; Ended flushes an unterminated last line.
    void AppendOutput(const QByteArray &bytes, bool ended);
    // Parses the lines of Output not parsed yet into marks; true when one gave a mark.
    bool ParseOutput();

protected:
    // One output line of the tool -> a mark; false when the line is not a message.
    virtual bool ParseLine(const QString &line, TMark &mark);
    // Sets up Process for checking FileName (program, arguments, folder, environment).
    virtual void PrepareRun(const QString &) {}
    // The queue step shared by the tool checkers: start a run for the first file, collect
    // its end, read what is available and parse it.
    bool RunQueue();

private:
    QByteArray m_pending; // output after the last line break
};

// javac on the first queued file, in the file's source root, with the settings' options,
// encoding and class path. Writes the class files next to the sources, as a build would.
class TJavaSyntax : public TBaseSyntax {
public:
    bool Check() override;

protected:
    bool ParseLine(const QString &line, TMark &mark) override;
    void PrepareRun(const QString &fileName) override;

private:
    QString m_runFolder;
};

// "php -l" on the first queued file: linted only, never run.
class TPHPSyntax : public TBaseSyntax {
public:
    bool Check() override;

protected:
    bool ParseLine(const QString &line, TMark &mark) override;
    void PrepareRun(const QString &fileName) override;

private:
    QString m_runFile;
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
// "." then the ";"-separated entries of the "java_class_path" setting, in host class-path form.
QString JavaClassPath(const QString &settingValue);

// javac's "FILE:LINE: KIND: text" -> mark; a relative FILE is joined to RunFolder.
bool ParseJavacLine(const QString &line, const QString &runFolder, TMark &mark);
// PHP's "PHP Label:  text in FILE on line N" -> mark. CheckedFile settles the file name when
// it stands before " on line " (a path may itself hold " in " or " on line ").
bool ParsePhpLine(const QString &line, const QString &checkedFile, TMark &mark);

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
