// Helpers for tests of the debugger front ends: the output panel recorded, and the input
// dialogs answered from a queue.
#pragma once
#include "debuggers/debuggerbase.h"

#include <QString>
#include <deque>
#include <vector>

// The output panel's part in a session, recorded.
struct RecordingOutput : TDebugOutput {
    void StartExternal() override { ++starts; }
    void AddOutput(const QString &t) override { text += t; }
    void EndExternal() override { ++ends; }
    int starts = 0;
    int ends = 0;
    QString text;
};

// For fixtures: answerInputs() makes the debuggers' input dialogs take their answers from
// inputs, in order (cancelled when it is empty), and record their prompts.
class DebuggerInputs {
protected:
    void answerInputs()
    {
        TDebuggerBaseFrame::SetInputQueryHandler(
            [this](const QString &, const QString &prompt, QString &value) {
                prompts.push_back(prompt);
                if (inputs.empty())
                    return false;
                value = inputs.front();
                inputs.pop_front();
                return true;
            });
    }

    std::deque<QString> inputs;
    std::vector<QString> prompts;
};
