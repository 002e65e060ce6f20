// A workbench without the main window, for tests of pages, file trees and debuggers: it opens
// real pages (without tabs), records what was asked of it and shows nothing.
#pragma once
#include "debuggers/debuggerbase.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"
#include "gui/workbench.h"

#include <QPointer>
#include <QWidget>
#include <memory>

// Collects what the code under test asks of its workbench, so that a test can compare the public
// fields afterwards. Creating one registers it as the global workbench and destroying it clears
// that registration. OpenPage makes real pages on the hidden Window_ and keeps them in Pages,
// which the read-only switch and SaveAll then walk. Fields such as Folder, Trees, Output and
// BrowserStarts work the other way round: a test sets them to choose what the code is told.
class TFakeWorkbench : public TWorkbench {
public:
    struct TRun {
        QString CommandLine, Folder;
    };

    TFakeWorkbench()
    {
        // The plugin is a member, not a heap object, so a Release that takes its count to zero
        // must not free it.
        m_local.KeepAlive = true;
        SetWorkbench(this);
    }
    ~TFakeWorkbench() override
    {
        // Runs before the members are destroyed: m_local is declared last and goes first, and
        // pages may still point at it.
        for (TEditorBaseFrame *page : std::as_const(Pages))
            delete page;
        if (Workbench() == this)
            SetWorkbench(nullptr);
    }

    TEditorBaseFrame *OpenPage(TFileSystemPlugin *fs, const QString &fileName,
                               const TOpenOptions &options = {}) override
    {
        // Noted before anything can fail, so repeated and failed opens are in the list too.
        Opened << fileName;
        for (TEditorBaseFrame *p : std::as_const(Pages))
            if (p->FileSystem == fs && p->FileName == fileName) {
                // The page found already has this file system, so the reference that came with the
                // call is given back.
                fs->Release();
                Active = p;
                return p;
            }
        TEditorBaseFrame *page = CreatePage(
            options.PageKind.isEmpty() ? ExtractFileExt(fileName) : options.PageKind, &Window_);
        // Set first, because creating or loading goes through the page's file system.
        page->SetFileSystem(fs);
        try {
            if (options.Create) {
                page->NewFile(fileName, options.Param);
                if (options.SaveAfterCreate)
                    page->SaveToFile(fileName);
            } else {
                page->LoadFromFile(fileName);
            }
        } catch (...) {
            // The page is not in Pages yet, so deleting it leaves no dangling entry there, and
            // Active keeps its former value.
            delete page;
            throw;
        }
        Pages << page;
        Active = page;
        return page;
    }
    TFilePlugin *LocalFileSystem() const override { return const_cast<TFilePlugin *>(&m_local); }
    QString CurrentFolder() const override { return Folder; }
    TFileSystemPlugin *CurrentFileSystem() const override { return LocalFileSystem(); }
    QList<TFileTreeFrame *> Workspaces() const override { return Trees; }
    void RunInBuildPanel(const QString &commandLine, const QString &folder, bool,
                         const QStringList &, std::function<void(TCompilerFrame *)>, bool) override
    {
        // The callback is not kept, so code that waits for it is never called back.
        Runs.push_back({commandLine, folder});
    }
    void ExecuteCommand(const TCommand &) override {}
    void ShowBuildPanel(bool show) override { PanelShown = show; }
    bool BuildPanelClosed() const override { return false; }
    void SetSyntaxText(const QString &text) override { SyntaxText = text; }
    TDebugOutput *DebugOutput() override { return Output; }
    TDebuggerBaseFrame *ActiveDebugger() const override { return Debugger.data(); }
    void SetDebugger(TDebuggerBaseFrame *debugger) override { Debugger = debugger; }
    void DebugProgram(const QString &language, const QString &program, const QString &,
                      const QStringList &) override
    {
        Debugged << language + QLatin1Char(':') + program;
    }
    void SetPagesReadOnly(bool readOnly) override
    {
        ReadOnly = readOnly;
        for (TEditorBaseFrame *p : std::as_const(Pages))
            if (p->Editor)
                p->Editor->setReadOnly(readOnly);
    }
    bool IsActivePage(const TEditorBaseFrame *page) const override { return page == Active; }
    void SaveAll() override
    {
        ++SaveAllCalls;
        for (TEditorBaseFrame *p : std::as_const(Pages))
            p->Save();
    }
    QWidget *Window() override { return &Window_; }
    // Records the address instead of starting a browser.
    bool StartBrowser(const QString &address) override
    {
        Browsed << address;
        return BrowserStarts;
    }

    QWidget Window_;
    QList<TEditorBaseFrame *> Pages;
    TEditorBaseFrame *Active = nullptr;
    QStringList Opened;
    std::vector<TRun> Runs;
    QStringList Debugged;
    QStringList Browsed;
    bool BrowserStarts = true;
    QList<TFileTreeFrame *> Trees;
    QString Folder;
    QString SyntaxText;
    bool PanelShown = false;
    bool ReadOnly = false;
    int SaveAllCalls = 0;
    TDebugOutput *Output = nullptr;
    // Becomes null by itself when the debugger frame is destroyed.
    QPointer<TDebuggerBaseFrame> Debugger;

private:
    TFilePlugin m_local;
};
