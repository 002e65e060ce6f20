// The form file (".vform"): one designed form as an XML document, read and written through a
// file-system plugin. TFormDocument is what a designer page holds of its form, without widgets.
#pragma once
#include "core/visualinstance.h"

#include <QString>
#include <QStringList>
#include <memory>

class TFileSystemPlugin;

class TFormDocument {
public:
    TFormDocument() = default;
    // Frees the form, then gives back its component set.
    ~TFormDocument();
    TFormDocument(const TFormDocument &) = delete;
    TFormDocument &operator=(const TFormDocument &) = delete;

    TFileSystemPlugin *FileSystem = nullptr; // not owned
    QString FileName;
    QString OutputFolder; // "urlout": relative to the form's folder
    std::unique_ptr<TVisualInstance> Root;

    TComponentSet *Set() const { return m_set; }
    // The name the set was loaded under, as the form file names it.
    QString SetName() const { return m_setName; }
    // Takes over one use of Set (from LoadComponentSet) and gives back the old one; the form
    // goes first, since it is made of the old set's components.
    void SetComponentSet(TComponentSet *set, const QString &name);

    // After ReadFormFile: the "props_evts_missing" message when the file names types,
    // properties or events the set lacks; empty otherwise.
    QString MissingReport;
    // After ReadFormFile: values the file holds that the model refused, and font texts that
    // do not read, one message each. The form loads all the same.
    QStringList Problems;

    // The page's template variables: "encoding" (the file system's) and "filename" (the form
    // file's name up to its first ".").
    TNameValueTable Variables() const;

private:
    TComponentSet *m_set = nullptr;
    QString m_setName;
};

// The stand-in for a component name the form's set does not have: an invisible panel that
// holds whatever the file gives it and writes it back unchanged. Lives for the whole run.
TVisualComponent *PlaceholderComponent(const QString &name);

// Reads FileName through the document's file system into the document. A file that is not
// XML, names no known component set or holds no form raises VelmoraError with a message
// saying so, and the document keeps the form it had.
void ReadFormFile(TFormDocument &doc, const QString &fileName);
// The same from the document's bytes (FileName for messages only).
void ReadFormText(TFormDocument &doc, const QByteArray &xml, const QString &fileName);
// Writes the document to FileName through its file system; the old file stays whole unless
// the new one was written completely. Raises VelmoraError, also before writing anything for
// a value that XML cannot hold.
void WriteFormFile(TFormDocument &doc, const QString &fileName);
QByteArray FormFileText(const TFormDocument &doc);
