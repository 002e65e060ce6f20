// The dialogue with an add-on's debugger as data: its settings, the commands built from them
// and what a line of its output means. Widget-free.
#pragma once
#include <QString>
#include <QStringList>

namespace AddonProtocol {
// A name=value setting; empty when missing.
QString Setting(const QStringList &settings, const QString &key);
// "unix": LF; anything else: CR LF.
QString LineEnding(const QString &value);
// The file's name without its folder, ":" and the line: a.lua:12.
QString Location(const QString &fileName, int line);
// Every "%" of the template replaced by Value.
QString Fill(const QString &templ, const QString &value);

struct TLineMatch {
    bool PassedOver = false; // a marker line without a usable location
    bool MarkerStop = false; // File and Line from behind the marker
    QString File;
    bool LineStop = false; // Line from the number that begins it; the next line is the prompt
    int Line = 0;
    bool Exit = false;
};
// What output line Line means. Next: the line after it (null when none yet); HaveCurrentFile:
// a file is known from an earlier stop.
TLineMatch ClassifyLine(const QString &line, const QString *next, const QString &hunt,
                        const QString &prompt, const QString &exitText, bool haveCurrentFile);

// Keeps output as lines the way the output panel shows them: text without a line break
// continues the last line.
class TTranscript {
public:
    void Add(const QString &text);
    const QStringList &Lines() const { return m_lines; }

private:
    QStringList m_lines;
    bool m_open = false; // the last line has no break yet
};
} // namespace AddonProtocol
