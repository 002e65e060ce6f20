// Zip archives through minizip: listing, and extraction that never writes outside its folder.
#include "core/ziparchive.h"

#include "core/encodings.h"
#include "core/errors.h"
#include "core/safefile.h"
#include "core/translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

#include <unzip.h>

namespace {

// Both the read buffer and the largest piece a sink gets at once; 1048576 bytes fit the unsigned
// length and the int result of unzReadCurrentFile.
constexpr qint64 kBlock = 1 << 20;

// Owns one minizip handle and turns its error codes into VelmoraError. The handle has a single
// current entry, moved by forEach and by anyone using get(); read() works on whichever entry is
// current.
class TUnzip {
public:
    explicit TUnzip(const QString &fileName)
        : m_name(fileName), m_file(unzOpen64(QFile::encodeName(fileName).constData()))
    {
        // A throw from the constructor skips the destructor; nothing leaks because there is no
        // handle yet.
        if (!m_file)
            fail();
    }
    ~TUnzip()
    {
        if (m_file)
            unzClose(m_file);
    }
    // A copy would close the same handle a second time.
    TUnzip(const TUnzip &) = delete;
    TUnzip &operator=(const TUnzip &) = delete;

    [[noreturn]] void fail() const
    {
        throw VelmoraError(TranslateOr("zip_nread", "%s could not be read as a zip archive.",
                                       {QDir::toNativeSeparators(m_name)}));
    }
    unzFile get() const { return m_file; }

    // Walks the entries; Visit gets each one's header and may read its data.
    template<typename Visit>
    void forEach(Visit visit)
    {
        int rc = unzGoToFirstFile(m_file);
        // An archive without entries is a valid, empty one.
        if (rc == UNZ_END_OF_LIST_OF_FILE)
            return;
        while (rc == UNZ_OK) {
            unz_file_info64 info{};
            QByteArray raw(4096, '\0');
            if (unzGetCurrentFileInfo64(m_file, &info, raw.data(), uLong(raw.size()), nullptr, 0,
                                        nullptr, 0)
                != UNZ_OK)
                fail();
            // size_filename is the stored length, not the copied one: a 9-byte name is cut to 9,
            // dropping the zero padding, and a 5000-byte one gives its first 4096 bytes.
            raw.truncate(qsizetype(std::min<uLong>(info.size_filename, uLong(raw.size()))));
            // Visit may call read(): that opens and closes the entry without leaving it, so the
            // step to the next one still starts from here.
            visit(info, raw);
            rc = unzGoToNextFile(m_file);
        }
        if (rc != UNZ_END_OF_LIST_OF_FILE)
            fail();
    }

    // The current entry's data, passed on in blocks.
    template<typename Sink>
    void read(Sink sink)
    {
        if (unzOpenCurrentFile(m_file) != UNZ_OK)
            fail();
        QByteArray block(kBlock, '\0');
        // The loop ends on 0 at the end of the data or on a negative error code. The code is
        // judged only after the entry is closed, so a failed read closes it too.
        int n = 0;
        while ((n = unzReadCurrentFile(m_file, block.data(), unsigned(block.size()))) > 0)
            sink(block.constData(), qint64(n));
        // The CRC is checked when the entry is closed.
        if (unzCloseCurrentFile(m_file) != UNZ_OK || n < 0)
            fail();
    }

private:
    QString m_name;
    unzFile m_file;
};

// Zip names are UTF-8 when the archive says so (jar tools do); older tools wrote code page
// 437.
QString decodeName(const QByteArray &raw, uLong flag)
{
    if (flag & (1u << 11))
        return QString::fromUtf8(raw);
    // Without the flag, valid UTF-8 still wins: the bytes C3 A9 give "é", while a lone 82 is an
    // error here and becomes "é" through code page 437. hasError() means something only after the
    // decoding above it.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    try {
        return DecodeText(raw, QStringLiteral("ibm437"));
    } catch (const VelmoraError &) {
        // Latin-1 has a character for every byte, so this last resort cannot fail.
        return QString::fromLatin1(raw);
    }
}

// The high byte of the version names the host system, and for Unix the upper half of the
// attributes is the file mode. Version 0x0314 gives host 3; attributes 0xA1FF0000 give mode
// 0120777, which masks to 0120000, a link. A plain file's 0100644 masks to 0100000.
bool isLink(const unz_file_info64 &info)
{
    constexpr uLong kUnixHost = 3;
    constexpr uLong kTypeMask = 0170000;
    constexpr uLong kLink = 0120000;
    return (info.version >> 8) == kUnixHost && ((info.external_fa >> 16) & kTypeMask) == kLink;
}

QString normalised(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

// What the first pass learns about an entry, so that the writing pass can go straight to Pos
// without decoding or checking names again. LinkTarget is filled for links only.
struct TPlanned {
    TZipEntry Entry;
    QString Path; // relative, normalised, without a trailing "/"
    QString LinkTarget;
    unz64_file_pos Pos{};
};

} // namespace

// Reads headers only and checks no name, so the list may hold entries that ExtractZip refuses.
QList<TZipEntry> ListZip(const QString &zipFile)
{
    TUnzip zip(zipFile);
    QList<TZipEntry> entries;
    zip.forEach([&](const unz_file_info64 &info, const QByteArray &raw) {
        TZipEntry e;
        e.Name = decodeName(raw, info.flag);
        e.IsFolder = e.Name.endsWith(QLatin1Char('/')) || e.Name.endsWith(QLatin1Char('\\'));
        e.IsLink = !e.IsFolder && isLink(info);
        e.Size = qint64(info.uncompressed_size);
        entries.append(e);
    });
    return entries;
}

// Works on the name before QDir::cleanPath, which would fold "a/../b" into "b" and hide the ".."
// part. Whole parts are compared, so "a..b" passes.
QString ZipEntryNameProblem(const QString &name)
{
    const QString n = normalised(name);
    if (n.isEmpty())
        return QStringLiteral("empty name");
    if (n.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute name");
    if (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter())
        return QStringLiteral("drive name");
    for (const QString &part : n.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return QStringLiteral("\"..\" in the name");
    for (QChar c : n)
        if (c.unicode() < 32)
            return QStringLiteral("control character in the name");
    return {};
}

// Runs three passes: plan every taken entry, check the planned paths against links, then write.
// Refusals come from the first two, before the folder is touched; an error in the third leaves the
// entries already written.
void ExtractZip(const QString &zipFile, const QString &folder,
                const std::function<bool(const QString &)> &take)
{
    TUnzip zip(zipFile);
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    auto refuse = [&](const QString &entry, const QString &why) {
        throw VelmoraError(TranslateOr(
            "zip_entry_refused",
            "%s holds the entry %s, which would be written outside %s (%s); nothing was "
            "extracted.",
            {QDir::toNativeSeparators(zipFile), entry, QDir::toNativeSeparators(root), why}));
    };

    // Every name first: a refused archive writes nothing.
    QList<TPlanned> plan;
    QHash<QString, bool> links; // relative paths that will be links
    zip.forEach([&](const unz_file_info64 &info, const QByteArray &raw) {
        TPlanned p;
        p.Entry.Name = decodeName(raw, info.flag);
        // Asked before the checks, so an entry that is not taken cannot refuse the archive. Take
        // sees the decoded name with its backslashes unchanged.
        if (take && !take(p.Entry.Name))
            return;
        const QString problem = ZipEntryNameProblem(p.Entry.Name);
        if (!problem.isEmpty())
            refuse(p.Entry.Name, problem);
        // cleanPath turns "./a//b/" into "a/b". The trailing slash is lost, so the folder test
        // below looks at the name instead.
        QString path = QDir::cleanPath(normalised(p.Entry.Name));
        p.Entry.IsFolder = normalised(p.Entry.Name).endsWith(QLatin1Char('/'));
        p.Entry.IsLink = !p.Entry.IsFolder && isLink(info);
        p.Entry.Size = qint64(info.uncompressed_size);
        if (path == QLatin1String(".")) // "./": the folder itself
            return;
        p.Path = path;
        if (unzGetFilePos64(zip.get(), &p.Pos) != UNZ_OK)
            zip.fail();
        if (p.Entry.IsLink) {
            QByteArray target;
            zip.read([&](const char *data, qint64 size) {
                // The size is tested before each append, so the first block is kept whole and
                // later ones are dropped once 4096 bytes are there. read() still runs to the end
                // and so checks the CRC.
                if (target.size() < 4096)
                    target.append(data, size);
            });
            p.LinkTarget = QFile::decodeName(target);
            // The target counts from the link's own folder. For a link "a/b/l", "../../c" resolves
            // to "c" and stays inside; "../../../c" resolves to "../c" and is refused.
            const QString parent = QFileInfo(path).path();
            const QString resolved = QDir::cleanPath(
                (parent == QLatin1String(".") ? QString() : parent + QLatin1Char('/'))
                + p.LinkTarget);
            if (p.LinkTarget.startsWith(QLatin1Char('/')) || resolved == QLatin1String("..")
                || resolved.startsWith(QLatin1String("../")))
                refuse(p.Entry.Name, QStringLiteral("a link to ") + p.LinkTarget);
            links.insert(path, true);
        }
        plan.append(p);
    });
    // No entry may be written through a link: one of the archive's own, or one already there.
    for (const TPlanned &p : std::as_const(plan)) {
        // Grows part by part: "a/b/c.txt" tests "a", then "a/b". The last part is left out because
        // a link there is replaced when writing. This needs the full set of links, as an archive
        // may store a link after the entries below it.
        QString prefix;
        const QStringList parts = p.Path.split(QLatin1Char('/'));
        for (int i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + parts[i];
            if (links.contains(prefix) || QFileInfo(root + QLatin1Char('/') + prefix).isSymLink())
                refuse(p.Entry.Name, QStringLiteral("a path through the link ") + prefix);
        }
    }

    // Then the writing, in the archive's order.
    for (const TPlanned &p : std::as_const(plan)) {
        // minizip takes a non-const pointer, and the plan is const here.
        unz64_file_pos pos = p.Pos;
        if (unzGoToFilePos64(zip.get(), &pos) != UNZ_OK)
            zip.fail();
        const QString target = root + QLatin1Char('/') + p.Path;
        if (p.Entry.IsFolder) {
            if (!QDir().mkpath(target))
                throw VelmoraError(TranslateOr("folder_ncreated", "Could not create the folder %s.",
                                               {QDir::toNativeSeparators(target)}));
            continue;
        }
        // An archive may hold "a/b.txt" without an entry for "a/".
        const QString parent = QFileInfo(target).path();
        if (!QDir().mkpath(parent))
            throw VelmoraError(TranslateOr("folder_ncreated", "Could not create the folder %s.",
                                           {QDir::toNativeSeparators(parent)}));
        // A link standing where the entry goes is replaced, never written through.
        if (QFileInfo(target).isSymLink())
            QFile::remove(target);
        if (p.Entry.IsLink) {
            if (!QFile::link(p.LinkTarget, target))
                throw VelmoraError(TranslateOr("cannot_overwrite", "Could not write the file", {})
                                   + QStringLiteral(": ") + QDir::toNativeSeparators(target));
            continue;
        }
        // The data goes to a temporary file until the commit. If read() raises, out is destroyed
        // uncommitted and a file already at the target keeps its content.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw VelmoraError(out.errorString() + QStringLiteral(": ")
                               + QDir::toNativeSeparators(target));
        zip.read([&](const char *data, qint64 size) { out.write(data, size); });
        CommitSaveFile(out);
    }
}
