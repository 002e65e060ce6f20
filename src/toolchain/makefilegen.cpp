// Generated Makefiles of C/C++ folder trees and the helpers around a project's Makefile.
// Works through the file-system plugin only, so it serves the local disk and remote trees alike.
#include "toolchain/makefilegen.h"
#include "core/encodings.h"
#include "core/errors.h"
#include "core/filetypes.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/strparser.h"
#include "core/translate.h"
#include "core/utils.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString MakefileName = QStringLiteral("Makefile");
const QString DepFileName = QStringLiteral("Makefile.dep");

// Deeper than any real source tree; stops a plugin whose listing never ends (a link cycle on
// a remote system) before the stack does.
constexpr int MaxFolderDepth = 64;

// A translation may be missing (command line use without a language); the message must still
// say something.
QString Message(const char *key, const QString &arg, const char *englishFormat)
{
    QString text = TranslateFmt(QString::fromLatin1(key), {arg});
    if (text.isEmpty())
        text = QString::fromLatin1(englishFormat).arg(arg);
    return text;
}

QString slashes(const QString &s) { return Platform::ToHostSeparators(s); }

QString lowerExt(const QString &name) { return ExtractFileExt(name).toLower(); }

// Parent folder without a trailing separator; "/" for entries of the root, "" for a bare name.
QString folderOf(const QString &path)
{
    const QChar sep = Platform::PathSeparator();
    QString p = path;
    while (p.size() > 1 && p.endsWith(sep))
        p.chop(1);
    const int i = p.lastIndexOf(sep);
    if (i < 0)
        return QString();
    return i == 0 ? QString(sep) : p.left(i);
}

bool hasBlank(const QString &s)
{
    for (QChar c : s)
        if (c.isSpace())
            return true;
    return false;
}

// The command line is split without a shell: a name with a blank must stay one argument.
QString quotedIfNeeded(const QString &s) { return hasBlank(s) ? QuoteName(s) : s; }

bool isLocalDisk(TFileSystemPlugin *fs) { return dynamic_cast<TFilePlugin *>(fs) != nullptr; }

// Whether Folder's listing shows Name as a folder; false when it cannot be listed.
bool listedAsFolder(TFileSystemPlugin *fs, const QString &folder, const QString &name)
{
    TDirList list;
    try {
        list = fs->ListDir(folder, false);
    } catch (const VelmoraError &) {
        return false;
    }
    const Qt::CaseSensitivity cs = fs->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    bool dir = false;
    for (const TDirEntry &e : list)
        if (e.Name.compare(name, cs) == 0)
            dir = dir || e.IsDir();
    fs->FreeList(list);
    return dir;
}

// The tokenizer's FindFirstOf for one fixed list of words, remembering where each word occurs
// next: the text never changes and Position only moves forward, so an occurrence stays the
// first one until Position passes it. Searching afresh from Position on every call made long
// files with many comments and strings quadratic (minutes for 20,000 lines).
class TWordFinder {
public:
    explicit TWordFinder(const QStringList &words) : m_words(words), m_next(words.size(), Stale) {}

    int FindFirstOf(TStrParser &p)
    {
        if (p.Eof)
            return -1;
        int best = -1;
        int bestPos = -1;
        for (int i = 0; i < m_words.size(); ++i) {
            const int pos = next(p, i);
            // As in the tokenizer: a later word wins only when it ends before the best one.
            if (pos >= 0 && (best < 0 || pos + int(m_words[i].size()) <= bestPos)) {
                best = i;
                bestPos = pos;
            }
        }
        if (best < 0)
            p.Eof = true;
        else
            p.Position = bestPos + int(m_words[best].size());
        return best;
    }

private:
    static constexpr int None = -1; // no occurrence up to the end of the text
    static constexpr int Stale = -2; // not searched yet

    int next(const TStrParser &p, int i)
    {
        int &n = m_next[i];
        if (n != None && n < p.Position)
            n = int(p.Text.indexOf(m_words[i], p.Position));
        return n;
    }

    QStringList m_words;
    QList<int> m_next;
};

struct FolderScan {
    TFileSystemPlugin *fs;
    QStringList *leftOut;
    TDependencyList deps;
    QSet<QString> seen; // canonical local folders already scanned: links into the tree count once

    void scan(const QString &folder, const QString &relative, int depth)
    {
        if (depth > MaxFolderDepth)
            throw VelmoraError(
                Message("folder_too_deep", folder, "The folder tree is nested too deeply: %1"));
        if (isLocalDisk(fs)) {
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            if (!canonical.isEmpty() && !firstVisit(canonical))
                return;
        }
        TDirList list = fs->ListDir(folder, false);
        try {
            for (const TDirEntry &e : list) {
                const QString path = JoinPath(folder, e.Name);
                const QString rel = relative + e.Name;
                // Turned into a separator below, the name would stand for another file.
                if (e.Name.contains(QLatin1Char('\\'))) {
                    if (leftOut && (e.IsDir() || IsCppScanned(e.Name)))
                        *leftOut << rel + QLatin1String(e.IsDir() ? "/" : "");
                    continue;
                }
                if (e.IsDir()) {
                    scan(path, rel + QLatin1Char('/'), depth + 1);
                } else if (IsCppScanned(e.Name)) {
                    const QString text = readSource(path);
                    const QString name = slashes(rel);
                    deps.append({name, ScanIncludes(text, name)});
                }
            }
        } catch (...) {
            fs->FreeList(list);
            throw;
        }
        fs->FreeList(list);
    }

    // Include names are ASCII in practice: a source in another encoding than the plugin's is
    // still scanned (its bytes as Latin-1) rather than stopping the whole generation.
    QString readSource(const QString &path)
    {
        QByteArray bytes;
        try {
            auto stream = fs->OpenFile(path, TFileSystemPlugin::fmOpenRead);
            bytes = ReadAllBytes(*stream);
        } catch (const VelmoraError &e) {
            if (e.message().contains(path))
                throw;
            throw VelmoraError(path + QStringLiteral(": ") + e.message());
        }
        try {
            return DecodeText(bytes, fs->Encoding);
        } catch (const VelmoraError &) {
            return QString::fromLatin1(bytes);
        }
    }

    bool firstVisit(const QString &canonical)
    {
        if (seen.contains(canonical))
            return false;
        seen.insert(canonical);
        return true;
    }
};

} // namespace

TCppToolSettings TCppToolSettings::FromSettings()
{
    return {ReadSetting(QStringLiteral("gcc_dir")), ReadSetting(QStringLiteral("gcc_flags")),
            ReadSetting(QStringLiteral("gcc_includes"))};
}

bool IsCppSource(const QString &name)
{
    return FileKinds().ForExtension(lowerExt(name)).Makefile == QLatin1String("source");
}

bool IsCppScanned(const QString &name)
{
    return !FileKinds().ForExtension(lowerExt(name)).Makefile.isEmpty();
}

QString ObjectName(const QString &relativeName)
{
    return relativeName.left(relativeName.lastIndexOf(QLatin1Char('.')) + 1) + QLatin1Char('o');
}

QStringList ScanIncludes(const QString &text, const QString &relativeName)
{
    static const QStringList words = {QStringLiteral("#include"), QStringLiteral("//"),
                                      QStringLiteral("/*"), QStringLiteral("\"")};
    static const QStringList openers = {QStringLiteral("\""), QStringLiteral("<")};
    // Escapes are listed before the plain quote: a later word wins only when it ends before
    // the earlier word's occurrence, so with the quote first the quote inside \" would win and
    // end the string there.
    static const QStringList stringEnds = {QStringLiteral("\\\\"), QStringLiteral("\\\""),
                                           QStringLiteral("\"")};
    const QString folderPart = relativeName.left(relativeName.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList deps;
    TStrParser p(text);
    TWordFinder wordFinder(words), openerFinder(openers), stringEndFinder(stringEnds);
    while (!p.Eof) {
        switch (wordFinder.FindFirstOf(p)) {
        case 0:
            if (openerFinder.FindFirstOf(p) == 0) {
                QString part;
                p.ReadUntil(QStringLiteral("\""), part);
                // An unterminated name, or one across lines, is no file name and would break
                // the Makefile's line structure.
                if (p.Eof)
                    break;
                part.chop(1);
                if (!part.isEmpty() && !part.contains(QLatin1Char('\n'))
                    && !part.contains(QLatin1Char('\r')))
                    deps << folderPart + part;
            }
            break;
        case 1:
            p.Skip(QStringLiteral("\n"));
            break;
        case 2:
            p.Skip(QStringLiteral("*/"));
            break;
        case 3: {
            int k;
            do
                k = stringEndFinder.FindFirstOf(p);
            while (k == 0 || k == 1);
            break;
        }
        default:
            break;
        }
    }
    return deps;
}

TDependencyList ScanFolderIncludes(TFileSystemPlugin *fs, const QString &folder,
                                   QStringList *leftOut)
{
    FolderScan scan{fs, leftOut, {}, {}};
    scan.scan(folder, QString(), 0);
    return scan.deps;
}

TDependencyList ReachedDependencies(const TDependencyList &deps)
{
    QHash<QString, QStringList> direct; // by normalised name
    for (const TDependency &d : deps) {
        QStringList includes;
        for (const QString &inc : d.Includes) {
            const QString name = QDir::cleanPath(slashes(inc));
            if (!includes.contains(name))
                includes << name;
        }
        direct.insert(QDir::cleanPath(slashes(d.Name)), includes);
    }
    TDependencyList out;
    out.reserve(deps.size());
    for (const TDependency &d : deps) {
        const QString self = QDir::cleanPath(slashes(d.Name));
        if (!IsCppSource(d.Name)) {
            out.append({d.Name, direct.value(self)});
            continue;
        }
        // Depth first in the order of mention; a header cycle ends at a name already taken.
        QStringList reached;
        QSet<QString> seen{self};
        std::vector<std::pair<const QStringList *, qsizetype>> stack;
        const QStringList top = direct.value(self);
        stack.emplace_back(&top, 0);
        while (!stack.empty()) {
            auto &[list, next] = stack.back();
            if (next >= list->size()) {
                stack.pop_back();
                continue;
            }
            const QString &name = (*list)[next++];
            if (seen.contains(name))
                continue;
            seen.insert(name);
            reached << name;
            const auto it = direct.constFind(name);
            if (it != direct.constEnd())
                stack.emplace_back(&it.value(), 0);
        }
        out.append({d.Name, reached});
    }
    return out;
}

QString MakefileText(const TCppToolSettings &settings)
{
    // g++ in both cases: it compiles C and C++ sources alike and, unlike gcc, links the C++
    // library, so a C++ project builds whether or not a compiler folder is set.
    const QString gcc = settings.GccDir.isEmpty() ? QStringLiteral("g++")
                                                  : QLatin1Char('"') + slashes(settings.GccDir)
                                                        + QStringLiteral("/g++\"");
    // C sources compile as C (C++ rejects valid C such as an implicit cast from void *).
    const QString cc = settings.GccDir.isEmpty()
                           ? QStringLiteral("gcc")
                           : QLatin1Char('"') + slashes(settings.GccDir) + QStringLiteral("/gcc\"");
    QString includes;
    // An empty entry would give -I"" and make gcc take the next argument as the folder.
    const QStringList dirs = settings.GccIncludes.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (auto it = dirs.crbegin(); it != dirs.crend(); ++it)
        includes += QStringLiteral(" -I\"") + slashes(*it) + QLatin1Char('"');

    const QStringList lines = {
        QStringLiteral("include Makefile.dep"),
        QStringLiteral("#You can change these parameters, if needed"),
        QString(),
        QStringLiteral("#If using winelib, use wineg++"),
        QStringLiteral("GCC = ") + gcc,
        QStringLiteral("#CFLAGS must have -g if debugging"),
        QStringLiteral("CFLAGS = ") + slashes(settings.GccFlags),
        QStringLiteral("DEL = rm -f"),
        QStringLiteral("INCLUDE_DIRS = ") + includes,
        QStringLiteral("LDFLAGS = "),
        QStringLiteral("CC = ") + cc,
        QString(),
        QStringLiteral("EXECUTABLE_NAME = ") + DefaultExecutableName(),
        QString(),
        QStringLiteral("#You can add your own targets after here"),
    };
    return lines.join(CrLf) + CrLf;
}

QStringList MissingDependencies(TFileSystemPlugin *fs, const QString &folder,
                                const TDependencyList &deps)
{
    QSet<QString> known;
    for (const TDependency &d : deps)
        known.insert(slashes(d.Name));
    QStringList missing;
    for (const TDependency &d : deps) {
        for (const QString &inc : d.Includes) {
            const QString name = slashes(inc);
            if (known.contains(name))
                continue;
            known.insert(name);
            if (!fs->Exists(JoinPath(folder, name)))
                missing << name;
        }
    }
    return missing;
}

namespace {

// Characters make and the shell both read as themselves.
bool isPlainInMakefile(QChar c)
{
    // Written with bytes of 0x80 and above (encodesAsItReads), which neither looks at.
    if (c.unicode() >= 0x80)
        return true;
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
           || QLatin1String("_./+,-@~").contains(c);
}

// Targets make gives a meaning (".PHONY", ".SECONDEXPANSION", ...) are a dot and capitals;
// make drops a leading "./" before it looks.
bool isSpecialTarget(QStringView name)
{
    while (name.startsWith(QLatin1String("./"))) {
        name = name.mid(2);
        while (name.startsWith(QLatin1Char('/')))
            name = name.mid(1);
    }
    if (name.size() < 2 || name[0] != QLatin1Char('.'))
        return false;
    for (QChar c : name.mid(1))
        if (!(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) && c != QLatin1Char('_'))
            return false;
    return true;
}

// Encodings such as Shift-JIS, HZ or UTF-7 write characters beyond ASCII with ASCII bytes,
// which could spell "$(" in the file: a name is kept only when its ASCII bytes are exactly
// its ASCII characters.
bool encodesAsItReads(const QString &name, const QString &encoding)
{
    if (encoding.isEmpty() || encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return true;
    QByteArray bytes;
    try {
        bytes = EncodeText(name, encoding);
    } catch (const VelmoraError &) {
        return false;
    }
    QByteArray written, expected;
    for (char b : std::as_const(bytes))
        if (uchar(b) < 0x80)
            written += b;
    for (QChar c : name)
        if (c.unicode() < 0x80)
            expected += char(c.unicode());
    return written == expected;
}

} // namespace

// One form serves every place a name goes: rule targets and prerequisites, the OBJS list
// (prerequisites of "all", and words the link and clean commands pass to the shell), and the
// compile command. So a character is written only when make and the shell both take it
// literally, or when its escape means the same to both; anything else leaves the name out:
// - letters, digits, "_./+,-@~" and all beyond ASCII (when the encoding writes it above
//   ASCII) are plain to both.
// - blank, ":" and "#" get a backslash: make then reads them as part of the name in a rule,
//   and the shell as quoted. In "OBJS =" make drops the backslash before "#", which the
//   shell takes for a comment only at the start of a word.
// - "$" is left out: "$$" reaches the shell as "$", and it would be expanded again wherever
//   a makefile turns on .SECONDEXPANSION. "%" makes a pattern rule escaped or not; "*?["
//   are globbed; ";", "=", "|" end or change a rule; quotes, "()&<>!^{}" and the rest are
//   shell syntax; "\" is a separator to this program; control characters break lines.
// - A leading "-", "@" or "#" gets "./" (compiler option, compiler response file, shell
//   comment). Left out: a leading "~", which make expands even after "./"; a trailing blank,
//   whose backslash the CR of the line end takes; special targets, which change how make
//   reads the rest.
QString MakefileWord(const QString &name, const QString &encoding)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('~')) || name.endsWith(QLatin1Char(' '))
        || isSpecialTarget(name) || !encodesAsItReads(name, encoding))
        return QString();
    QString out;
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('@'))
        || name.startsWith(QLatin1Char('#')))
        out = QStringLiteral("./");
    for (QChar c : name) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char('#'))
            out += QLatin1Char('\\');
        else if (!isPlainInMakefile(c))
            return QString();
        out += c;
    }
    return out;
}

QStringList UnwritableNames(const TDependencyList &deps, const QStringList &missing,
                            const QString &encoding)
{
    QStringList out;
    auto check = [&out, &encoding](const QString &name) {
        const QString n = slashes(name);
        if (MakefileWord(n, encoding).isEmpty() && !out.contains(n))
            out << n;
    };
    for (const TDependency &d : deps) {
        check(d.Name);
        if (!MakefileWord(slashes(d.Name), encoding).isEmpty())
            for (const QString &inc : d.Includes)
                check(inc);
    }
    for (const QString &name : missing)
        check(name);
    return out;
}

QString MakefileDepText(const TDependencyList &deps, const QStringList &missing,
                        const QString &encoding)
{
    QString objs;
    for (const TDependency &d : deps)
        if (IsCppSource(d.Name) && !MakefileWord(slashes(d.Name), encoding).isEmpty())
            objs += QLatin1Char(' ') + MakefileWord(slashes(ObjectName(d.Name)), encoding);

    QString out;
    out += QStringLiteral("#Do not change this file, it will be overwritten") + CrLf + CrLf;
    out += QStringLiteral("OBJS = ") + objs + CrLf + CrLf;
    out += QStringLiteral("all: $(OBJS)") + CrLf;
    out += QStringLiteral("\t$(GCC) $(LDFLAGS) $(OBJS) -o $(EXECUTABLE_NAME)") + CrLf;
    out += QStringLiteral("clean: ") + CrLf;
    out += QStringLiteral("\t$(DEL) $(OBJS)") + CrLf + CrLf;
    for (const TDependency &d : deps) {
        const QString name = MakefileWord(slashes(d.Name), encoding);
        if (name.isEmpty())
            continue;
        QString value;
        for (const QString &inc : d.Includes) {
            const QString word = MakefileWord(slashes(inc), encoding);
            if (!word.isEmpty())
                value += QLatin1Char(' ') + word;
        }
        if (IsCppSource(d.Name)) {
            const QString obj = MakefileWord(slashes(ObjectName(d.Name)), encoding);
            out += obj + QStringLiteral(": ") + name + QLatin1Char(' ') + value + CrLf;
            const bool c = lowerExt(d.Name) == QLatin1String(".c");
            out += (c ? QStringLiteral("\t$(CC) -c ") : QStringLiteral("\t$(GCC) -c ")) + name
                   + QStringLiteral(" $(CFLAGS) $(INCLUDE_DIRS) ") + QStringLiteral(" -o ") + obj
                   + CrLf;
        } else {
            out += name + QStringLiteral(": ") + value + CrLf;
        }
    }
    for (const QString &name : missing) {
        const QString word = MakefileWord(slashes(name), encoding);
        if (!word.isEmpty())
            out += word + QStringLiteral(": ") + CrLf;
    }
    return out;
}

TMakefileResult GenerateMakefile(TFileSystemPlugin *fs, const QString &folder)
{
    return GenerateMakefile(fs, folder, TCppToolSettings::FromSettings());
}

TMakefileResult GenerateMakefile(TFileSystemPlugin *fs, const QString &folder,
                                 const TCppToolSettings &settings)
{
    // A listing of a missing folder may come back empty rather than fail: say what is wrong.
    if (folder.isEmpty() || !fs->Exists(folder))
        throw VelmoraError(Message("folder_nfound", folder, "Folder not found: %1"));
    const QString dir = IncludeSlash(folder);
    TMakefileResult result;
    const TDependencyList deps = ReachedDependencies(ScanFolderIncludes(fs, dir, &result.LeftOut));
    const QStringList missing = MissingDependencies(fs, dir, deps);
    result.LeftOut += UnwritableNames(deps, missing, fs->Encoding);

    result.MakefileName = dir + MakefileName;
    result.DependencyFileName = dir + DepFileName;
    for (const TDependency &d : deps)
        if (!MakefileWord(slashes(d.Name), fs->Encoding).isEmpty())
            ++(IsCppSource(d.Name) ? result.Sources : result.Headers);
    const bool makefileThere = fs->Exists(result.MakefileName);
    // A folder is no Makefile to keep: make would find none.
    if (makefileThere && listedAsFolder(fs, dir, MakefileName))
        throw VelmoraError(Message("makefile_is_folder", result.MakefileName,
                                   "A folder stands where the Makefile belongs: %1"));
    // Makefile.dep first: a failed write then never leaves a new Makefile including none.
    SaveTextFile(fs, result.DependencyFileName, MakefileDepText(deps, missing, fs->Encoding));
    if (!makefileThere) {
        SaveTextFile(fs, result.MakefileName, MakefileText(settings));
        result.MakefileWritten = true;
    }
    return result;
}

QString FindMakefileFolder(const QString &fileName, TFileSystemPlugin *fs)
{
    QString current = fileName;
    for (;;) {
        const QString folder = folderOf(current);
        if (folder.isEmpty() || folder.size() >= current.size())
            return QString();
        if (fs->Exists(JoinPath(folder, MakefileName)))
            return folder;
        current = folder;
    }
}

QString ReadExecutableName(const QString &makefileName, TFileSystemPlugin *fs)
{
    if (!fs->Exists(makefileName))
        return QString();
    const QString text = LoadTextFile(fs, makefileName);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line = line.left(hash);
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.contains(QLatin1String("EXECUTABLE_NAME")))
            return line.mid(eq + 1).trimmed().toString();
    }
    return QString();
}

QString DefaultExecutableName() { return QStringLiteral("a_out"); }

bool IsMakefileName(const QString &fileName)
{
    const QString name = ExtractFileName(fileName);
    return name.section(QLatin1Char('.'), 0, 0)
               .compare(QLatin1String("makefile"), Qt::CaseInsensitive)
           == 0;
}

QString MakeProgram(const QString &gccDir)
{
    if (gccDir.isEmpty())
        return QStringLiteral("make");
    const QString dir = slashes(gccDir);
    for (const char *name : {"mingw32-make", "mingw64-make", "make"}) {
        const QFileInfo fi(JoinPath(dir, QString::fromLatin1(name)));
        if (fi.isFile() && fi.isExecutable())
            return fi.filePath();
    }
    return QStringLiteral("make");
}

QString TMakeCommand::CommandLine() const
{
    QStringList parts{quotedIfNeeded(Program)};
    for (const QString &a : Arguments)
        parts << quotedIfNeeded(a);
    return parts.join(QLatin1Char(' '));
}

namespace {
// Whether Path names a folder, asked through the plugin (which has no stat of its own).
bool isFolder(TFileSystemPlugin *fs, const QString &path)
{
    const QChar sep = Platform::PathSeparator();
    if (path.endsWith(sep))
        return true;
    const QString parent = folderOf(path);
    if (parent.isEmpty())
        return true;
    const QString name = ExtractFileName(path);
    const Qt::CaseSensitivity cs = fs->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    TDirList list;
    try {
        list = fs->ListDir(parent, false);
    } catch (const VelmoraError &) {
        return true; // cannot tell: take it as the caller's folder
    }
    bool found = false, dir = true;
    for (const TDirEntry &e : list) {
        if (e.Name.compare(name, cs) == 0) {
            found = true;
            dir = e.IsDir();
            break;
        }
    }
    fs->FreeList(list);
    // Not listed (hidden, or gone): a name with an extension is most likely a file.
    return found ? dir : ExtractFileExt(name).isEmpty();
}
} // namespace

TMakeCommand MakeCommand(const QString &workspaceFolder, const QString &folderOrFile,
                         const QString &target, TFileSystemPlugin *fs, const QString &gccDir)
{
    TMakeCommand cmd;
    cmd.Program = MakeProgram(gccDir);
    cmd.Arguments = QProcess::splitCommand(target);
    if (!workspaceFolder.isEmpty() && fs->Exists(JoinPath(workspaceFolder, MakefileName))) {
        cmd.Folder = workspaceFolder;
        cmd.InWorkspace = true;
        return cmd;
    }
    if (IsMakefileName(folderOrFile) && !isFolder(fs, folderOrFile)) {
        cmd.Folder = folderOf(folderOrFile);
        const QString name = ExtractFileName(folderOrFile);
        // GNU make reads these by itself; any other makefile page (Makefile.win) needs -f.
        if (name != QLatin1String("GNUmakefile") && name != QLatin1String("makefile")
            && name != MakefileName)
            cmd.Arguments = QStringList{QStringLiteral("-f"), name} + cmd.Arguments;
        return cmd;
    }
    const QString start = isFolder(fs, folderOrFile) ? folderOrFile : folderOf(folderOrFile);
    const QString found = FindMakefileFolder(JoinPath(start, MakefileName), fs);
    cmd.Folder = found.isEmpty() ? start : found;
    return cmd;
}
