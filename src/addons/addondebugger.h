// The add-on debugger: runs the command-line debugger an add-on names and talks to it with the
// add-on's command texts, shows the dialogue in the output panel and follows stops in the editor.
#pragma once
#include "addons/addonprotocol.h"
#include "debuggers/debuggerbase.h"

#include <QStringDecoder>
#include <QStringList>

class TPrLanguage;

class TAddonDebuggerFrame : public TDebuggerBaseFrame {
    Q_OBJECT
public:
    explicit TAddonDebuggerFrame(QWidget *owner, TDebugOutput *output = nullptr);

    const QStringList *Definitions = nullptr; // the add-on's, not owned
    QString CurrentFile;
    QStringList PendingCommands;
    QString LineEnding = QStringLiteral("\r\n");

    void SetDefinitions(const QStringList *settings);
    // Starts the debugger in Folder (the source root); nothing while it runs. Raises
    // VelmoraError when it cannot start, after the frame has left the window.
    void Start(const QStringList &arguments, const QString &folder,
               const QStringList &environment = {});
    void SendStart();
    void FlushPendingCommands();
    void AddBreakpoint(const QString &fileName, int line, const QString &sourceText) override;
    void RemoveBreakpoint(const QString &fileName, int line) override;
    // The answer to the command just written, read directly (not shown); empty when the
    // prompt did not come within 3 s.
    QString ReadUntilPrompt();
    // Shows what arrives until the debugger's prompt, for at most 3 s, and returns it.
    QString WaitForPrompt();
    void RefreshWatch();
    void ParseOutput();
    // Name under the source root, then depth first in its sub-folders; empty when not found.
    QString FindSourceFile(const QString &name) const;
    // The dialogue so far, as lines.
    const QStringList &OutputLines() const { return m_transcript.Lines(); }

    void BtnPauseClick() override;
    void BtnWatchClick() override;
    void BtnSetValueClick() override;
    void BtnRunClick() override;
    void BtnStepOutClick() override;
    void BtnStepOverClick() override;
    void BtnStepInClick() override;
    void BtnStopClick() override;
    void TimerTimer() override;

private:
    QString setting(const char *key) const;
    // A setting's text and the line ending; a setting that is empty sends nothing.
    void send(const QString &command);
    void sendSetting(const char *key);
    void show(const QString &text);
    void showStop(const QString &path, int line);

    AddonProtocol::TTranscript m_transcript;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

// Starts the add-on's debugger on a file with the breakpoints of the add-on's pages; nothing
// happens without an add-on, when a template question was cancelled or while a debugger runs.
void StartAddonDebugger(const QString &fullName, TPrLanguage *addon);
