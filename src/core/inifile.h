// An INI file held whole in memory. Keeps comments, order and unknown keys; values are
// stored exactly as given (commas, "%", "=" and non-ASCII text survive a round trip).
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(const QString &fileName);

    // Reads the file; an absent or unreadable file gives an empty store (returns false), and
    // LoadError then says why when the file is there (a folder, a pipe, no permission).
    bool Load();
    QString LoadError() const { return m_loadError; }
    void LoadFromText(const QString &text);
    QString ToText() const;
    // Writes a new file completely, then renames it over the old one. Raises VelmoraError.
    void Save() const;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName) { m_fileName = fileName; }

    // Section and key names compare without regard to case.
    QString ReadString(const QString &section, const QString &key,
                       const QString &def = QString()) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    bool ValueExists(const QString &section, const QString &key) const;
    void DeleteKey(const QString &section, const QString &key);
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;
    // Key/value pairs of a section in file order.
    QList<QPair<QString, QString>> Pairs(const QString &section) const;

private:
    struct Line {
        QString raw; // the line as read, for comments and blank lines
        QString key; // empty for non key lines
        QString value;
    };
    struct Section {
        QString name; // empty for the lines before the first header
        std::vector<Line> lines;
    };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    static int findKey(const Section &s, const QString &key);

    QString m_fileName;
    QString m_loadError;
    std::vector<Section> m_sections;
};
