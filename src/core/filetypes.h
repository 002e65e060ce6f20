// The file kinds: for each extension the editor page, icon, highlighter, checker and part in
// generated Makefiles. Read from "filetypes.ini" beside the program (a copy is built in);
// language add-ons put their kinds in front at start-up.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

struct TFileKind {
    QString Name; // the section's label
    QStringList Extensions; // with the dot, lower case
    QString Page; // text, web, cpp, java, form, addon
    QString Icon; // web, text, java, cpp, form, lock, other
    QString Highlighter; // none, cpp, java, html, php, css, xml
    QString Checker; // java, php, vform; empty: none
    QString Makefile; // source, header; empty: no part in Makefiles
    QString Addon; // the language add-on that added the kind
    QString IconFile; // an add-on's own icon
    int IconIndex = -1; // an add-on's icon in the image list: -1 not loaded yet, -2 none
};

class TFileKinds {
public:
    // Parses the text of a kinds file; false with Error set (naming the section and key) when
    // it is not a valid table, and the kinds are then left as they were.
    bool LoadFromText(const QString &text);
    QString Error() const { return m_error; }

    // The kind of an extension (with the dot, any case); the fallback kind when none names it.
    const TFileKind &ForExtension(const QString &extension) const;
    TFileKind &ForExtension(const QString &extension);
    // Add-on kinds come before the table's, so an add-on may claim any extension.
    void AddInFront(const TFileKind &kind);
    // Takes away every kind an add-on added (before the add-ons are read again).
    void RemoveAddonKinds();
    // Every extension whose kind has this checker.
    QStringList ExtensionsWithChecker(const QString &checker) const;
    const QList<TFileKind> &Kinds() const { return m_kinds; }

private:
    QList<TFileKind> m_kinds;
    TFileKind m_fallback;
    QString m_error;
};

// The table in force. On first use it reads "filetypes.ini" beside the program, else the copy
// built into the program (FileKindsError() then says why).
TFileKinds &FileKinds();
QString FileKindsError();
// The built-in copy of "filetypes.ini".
QString BuiltInFileKindsText();
