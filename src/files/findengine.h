// The search behind find in files: walks a folder tree of any file system one directory entry
// per step and collects every place where a text occurs, with its file, line and line text.
// On the local disk, worker threads read and search the files the walk hands them.
#pragma once
#include "files/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <limits>
#include <memory>

struct TLineSelected {
    QString FileName; // full name
    QString LineText; // the whole line, as searched (lower case when case is ignored)
    int Line = 0; // 1-based

    bool operator==(const TLineSelected &) const = default;
};

// A file or folder the walk could not read; the walk goes on without it.
struct TSkippedFile {
    QString FileName;
    QString Message;

    bool operator==(const TSkippedFile &) const = default;
};

// The extensions field when the setting is empty.
QString DefaultFindExtensions();
// "TXT|md" -> ".txt", ".md"; blank words add nothing.
QStringList ParseExtensions(const QString &text);
// Grid texts of a hit: "name.txt:12", and the line without surrounding blanks, tabs and CRs.
QString HitCaption(const TLineSelected &hit);
QString HitDisplayText(const TLineSelected &hit);

// Finds every occurrence of one text in whole files: the bytes are decoded once and searched
// with a skipping matcher; line numbers are counted only up to each hit. UTF-8 files are
// searched as bytes, in place, when that gives the same hits as the decoded text.
class TTextSearcher {
public:
    TTextSearcher(const QString &text, bool caseSensitive, const QString &encoding);
    TTextSearcher(const TTextSearcher &) = delete;
    TTextSearcher &operator=(const TTextSearcher &) = delete;

    // Appends one hit per occurrence, overlapping ones and several in one line included, until
    // `hits` holds `most`. Raises VelmoraError when the bytes are not valid in the encoding.
    void Search(const QByteArray &bytes, const QString &fileName, QList<TLineSelected> &hits,
                qsizetype most = std::numeric_limits<qsizetype>::max()) const;
    // Whether Search may run on several threads at once: the shared converters of other
    // encodings are for one thread only.
    bool ThreadSafe() const { return m_utf8; }

private:
    QString decode(const QByteArray &bytes) const;
    void searchBytes(const char *haystack, qsizetype size, const QString &fileName,
                     QList<TLineSelected> &hits, qsizetype most) const;
    void searchText(const QString &text, const QString &fileName, QList<TLineSelected> &hits,
                    qsizetype most) const;

    QString m_text; // as searched
    bool m_caseSensitive;
    QString m_encoding;
    bool m_utf8 = false;
    QString m_invalidUtf8; // the decoder's own message, taken once on the creating thread
    bool m_byteSearch = false;
    // Characters whose lower case is ASCII ('İ' -> "i̇", Kelvin sign -> "k") defeat the ASCII
    // folding of the byte search; files holding one go through the decoded text instead.
    bool m_needleFoldsFromWide = false;
    QByteArray m_needle; // UTF-8, for the byte search
    QStringMatcher m_textMatcher;
};

// The local disk's listing for the walk: what TFilePlugin::ListDir gives (unsorted, hidden
// names left out) but only names and folder bits, from the directory entries' own types, with a
// stat only for links and where the file system tells no type. A folder that cannot be read
// raises VelmoraError, where ListDir gives an empty list.
TDirList ListLocalFolder(const QString &folder);

class TSearchPool;

// The walk: Start lists the folder, each Step takes one directory entry (a sub-folder is
// entered, a file with a wanted extension is read and searched), Run goes to the end.
// On the local disk with UTF-8 text, worker threads walk instead: they list the folders and
// read and search the files, earliest in walk order first; each Step takes in what they have
// finished, and their results join Hits, Skipped and Order in walk order, so the results are
// the same as without workers.
class TFindEngine {
public:
    TFindEngine();
    TFindEngine(const TFindEngine &) = delete;
    TFindEngine &operator=(const TFindEngine &) = delete;
    ~TFindEngine();

    // fs is borrowed and must outlive the walk. Clears earlier results. False when there is
    // nothing to walk: an empty text, or a folder that cannot be listed (noted in Skipped).
    bool Start(TFileSystemPlugin *fs, const QString &folder, const QString &text,
               const QStringList &extensions, bool caseSensitive, bool subFolders);
    // One directory entry, or with workers what they have finished since; false once the walk
    // has ended and every file is searched.
    bool Step();
    // Steps for about `milliseconds` (one step for 0, and one with workers); false as Step.
    bool Advance(int milliseconds);
    void Run();
    // Ends the walk at once and joins the workers; what was taken in stays.
    void Stop();
    bool Running() const { return !Folders.isEmpty() || m_pool; }
    bool Threaded() const { return m_pool != nullptr; }

    // Threads listing local folders and reading and searching their files; 0 walks step-wise.
    // Read by Start.
    int Workers = DefaultWorkers();
    static int DefaultWorkers();
    // Places the workers may list ahead of what Step has taken in. Read by Start.
    qsizetype MostPending = 16384;
    // Hits at which the search ends, noted in Skipped after the last: a search for a letter
    // over a large tree would otherwise fill the memory. Read by Start.
    qsizetype MostHits = 1000000;

    QStringList Extensions; // ".txt", lower case
    QList<TLineSelected> Hits; // in the order found
    QList<TSkippedFile> Skipped; // in the order met
    // Both in walk order: the index of a hit, or -1 - the index of a skipped entry.
    QList<int> Order;
    // Without workers: the listings being walked, innermost last, the folder of the innermost
    // and the position in it.
    QList<TDirList> Folders;
    QString WalkFolder;
    int Index = 0;
    int FilesSearched = 0;

private:
    void enter(const QString &folder);
    void searchFile(const QString &fileName, qint64 size);
    void skip(const QString &fileName, const QString &message);
    // Takes in what the workers finished, in walk order; true once they have nothing left.
    bool collect();
    // Whether Hits is full; then notes so and ends the walk.
    bool endWhenFull();
    void endWorkers();

    TFileSystemPlugin *m_fs = nullptr;
    bool m_subFolders = true;
    QString m_top; // the folder searched
    qsizetype m_mostHits = 0;
    std::unique_ptr<TTextSearcher> m_searcher;
    QStringList m_folderNames; // parallel to Folders
    QStringList m_canonicalNames; // the same resolved, on the local disk
    QList<int> m_parentIndex; // where each parent listing goes on
    QByteArray m_buffer; // reused for every file
    std::unique_ptr<TSearchPool> m_pool; // while workers walk
};
