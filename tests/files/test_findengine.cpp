// Find in files without a window: extension patterns, the text search inside one file, and
// the walk over a folder tree one directory entry per step.
#include "core/errors.h"
#include "files/findengine.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

// An in-memory file system: listings in the order entries were added, files that refuse
// to open, folders that refuse to list.
class MemoryFs : public TFileSystemPlugin {
public:
    // The engine takes the encoding from the file system it is given, so this is what makes the
    // 0xFF byte of /p/bad.txt a decoding failure in the walk tests.
    MemoryFs() { Encoding = QStringLiteral("utf-8"); }

    // Registers the folder twice: as an entry in its parent's listing, which the walk meets, and
    // as a listing of its own, which ListDir returns.
    void addDir(const QString &path)
    {
        addEntry(path, 0, TDirEntry::AttrDirectory);
        // operator[] inserts an empty list when there is none. Without it a folder with no entries
        // would have no key, and ListDir would throw for it as if it were missing.
        listings[path];
    }
    // Entries keep the order of these calls and duplicates are not merged: adding the same path
    // twice lists it twice, while the bytes of the second call replace the first.
    void addFile(const QString &path, const QByteArray &bytes)
    {
        addEntry(path, bytes.size(), 0);
        files[path] = bytes;
    }

    TDirList ListDir(const QString &path, bool) override
    {
        // Counted before the check, so a listing that fails counts too. A count of 0 therefore
        // proves that the engine did not even try.
        ++listCalls;
        if (unlistable.contains(path) || !listings.contains(path))
            throw VelmoraError(path + QStringLiteral(": cannot list"));
        return listings.value(path);
    }
    std::unique_ptr<TStream> OpenFile(const QString &name, int) override
    {
        // Noted before the check for the same reason: `opened` holds attempts, including the
        // refused ones.
        opened << name;
        if (unreadable.contains(name) || !files.contains(name))
            throw VelmoraError(name + QStringLiteral(": permission denied"));
        // The stream gets its own QByteArray, so it does not depend on the entry staying in
        // `files`.
        return std::make_unique<Stream>(files.value(name));
    }

    QHash<QString, TDirList> listings;
    QHash<QString, QByteArray> files;
    QSet<QString> unreadable, unlistable;
    QStringList opened;
    int listCalls = 0;

private:
    class Stream : public TStream {
    public:
        explicit Stream(const QByteArray &b) : m_bytes(b) {}
        // Returns the smallest of the room offered, the bytes left and 7, and 0 at the end. The 11
        // bytes of /p/sub/x.txt come as 7, 4, then 0, so a caller that took the first short read
        // for the whole file would lose the end of its second line.
        qint64 Read(char *data, qint64 max) override
        {
            // Small blocks, so whole-file reading is exercised.
            const qint64 n = std::min<qint64>({max, m_bytes.size() - m_pos, 7});
            memcpy(data, m_bytes.constData() + m_pos, size_t(n));
            m_pos += n;
            return n;
        }
        void Write(const char *, qint64) override {}
        qint64 Size() override { return m_bytes.size(); }

    private:
        QByteArray m_bytes;
        qint64 m_pos = 0;
    };

    // Splits the path at the last slash: "/p/sub/x.txt" puts "x.txt" into the listing of "/p/sub".
    // The parent's listing is created if it is not there yet, so "/p" also brings "/" into being.
    void addEntry(const QString &path, qint64 size, uint32_t attr)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        TDirEntry e;
        e.Name = path.mid(slash + 1);
        e.Size = size;
        e.Attr = attr;
        // For "/p" the slash is at 0 and left(0) would be an empty key, so entries of the top
        // level are filed under "/" explicitly.
        listings[slash == 0 ? QStringLiteral("/") : path.left(slash)].append(e);
    }
};

// "line: text" per hit, for whole-list comparisons that print readably.
QStringList Lines(const QList<TLineSelected> &hits)
{
    QStringList out;
    for (const TLineSelected &h : hits)
        out << QString::number(h.Line) + QStringLiteral(": ") + h.LineText;
    return out;
}

// One name per hit, not per file: a file with two hits appears twice, which lets the walk tests
// check number and order together.
QStringList Names(const QList<TLineSelected> &hits)
{
    QStringList out;
    for (const TLineSelected &h : hits)
        out << h.FileName;
    return out;
}

// The rule written out the slow way: decode, fold, test every position; the line is the
// one the occurrence starts in.
QStringList NaiveSearch(const QString &decoded, const QString &needle, bool caseSensitive)
{
    // The whole text is folded before searching, so positions and the reported line both belong to
    // the folded text. That matters where folding changes the length: U+0130 becomes "i" plus a
    // combining dot. Line breaks are unaffected, so line numbers still fit the file.
    const QString text = caseSensitive ? decoded : decoded.toLower();
    const QString n = caseSensitive ? needle : needle.toLower();
    QStringList out;
    // Moves on by one position even after a hit, so "aa" is found in "aaa" at 0 and at 1. A text
    // shorter than the needle never enters the loop. The needle must not be empty, or it would
    // match at each position.
    for (qsizetype p = 0; p + n.size() <= text.size(); ++p) {
        if (QStringView(text).mid(p, n.size()) != n)
            continue;
        // Position 0 needs its own case because lastIndexOf takes a start of -1 to mean the last
        // character, which would give the start of the last line. Elsewhere "not found" is -1, and
        // adding 1 makes it the start of the text.
        const qsizetype start = p == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), p - 1) + 1;
        // Searched from where the hit starts, not from where it ends: for "k\n" in "ak\na" the hit
        // is at 1, the break at 2, and the row is "1: ak" without the second line.
        qsizetype end = text.indexOf(QLatin1Char('\n'), p);
        if (end < 0)
            end = text.size();
        out << QString::number(text.left(p).count(QLatin1Char('\n')) + 1) + QStringLiteral(": ")
                   + text.mid(start, end - start);
    }
    return out;
}

} // namespace

// Words are split at '|', trimmed, lowered and given a leading dot; empty ones vanish, so "c||h|"
// yields two extensions and an empty text yields none.
TEST(FindExtensions, WordsBecomeLowerCaseExtensionsAndBlankWordsAddNothing)
{
    struct Case {
        const char *text;
        QStringList expected;
    } cases[] = {
        {"TXT|Md", {".txt", ".md"}},
        {"c||h|", {".c", ".h"}},
        {" cpp | H ", {".cpp", ".h"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseExtensions(QString::fromUtf8(c.text)), c.expected);
    }
    // The default is a text in the same '|' form, so it has to go through the parser before it can
    // be checked.
    EXPECT_TRUE(ParseExtensions(DefaultFindExtensions()).contains(".aspx"));
}

// The hit keeps the raw line, with its tab and carriage return; only the display text is trimmed.
// The caption drops the folder and appends the line number.
TEST(FindHits, GridTextsShowNameWithLineAndTheTrimmedLine)
{
    const TLineSelected hit{QStringLiteral("/src/sub/a.cpp"), QStringLiteral(" \t x = 1; \r"), 12};
    EXPECT_EQ(HitCaption(hit), "a.cpp:12");
    EXPECT_EQ(HitDisplayText(hit), "x = 1;");
}

TEST(TextSearcher, FindsEveryOccurrenceWithItsLine)
{
    // Some literals are split, as in "\xc3\x89" "cole", because a hex escape takes in each hex
    // digit that follows and would swallow the "c". The text with a NUL is given its length of 10,
    // since the constructor would otherwise stop at that byte. Expected texts are UTF-8 whatever
    // encoding the searched bytes use.
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *text;
        bool caseSensitive;
        const char *encoding;
        QStringList expected;
    } cases[] = {
        {"two hits in one line give two rows",
         "x\nfoo foo\n",
         "foo",
         true,
         "utf-8",
         {"2: foo foo", "2: foo foo"}},
        {"overlapping occurrences count", "aaa", "aa", true, "utf-8", {"1: aaa", "1: aaa"}},
        {"case matters when asked", "Foo\nfoo\n", "foo", true, "utf-8", {"2: foo"}},
        {"ignoring case shows the line in lower case",
         "A\r\nSay FOO\r\n",
         "Foo",
         false,
         "utf-8",
         {"2: say foo\r"}},
        {"last line without a line break", "a\nb\nend", "end", true, "utf-8", {"3: end"}},
        {"no hit", "nothing here\n", "zzz", true, "utf-8", {}},
        {"non-ASCII text ignoring case",
         "\xc3\x89"
         "cole\n",
         "\xc3\xa9"
         "COLE",
         false,
         "utf-8",
         {"1: \xc3\xa9"
          "cole"}},
        {"Kelvin sign folds to k", "3 \xe2\x84\xaa\n", "k", false, "utf-8", {"1: 3 k"}},
        {"dotted capital I folds to i", "\xc4\xb0x\n", "i", false, "utf-8", {"1: i\xcc\x87x"}},
        {"single-byte code page",
         "caf\xe9\nCAF\xc9\n",
         "caf\xc3\xa9",
         false,
         "windows-1252",
         {"1: caf\xc3\xa9", "2: caf\xc3\xa9"}},
        {"a NUL byte does not end the text",
         QByteArray("a\0b\nneedle", 10),
         "needle",
         true,
         "utf-8",
         {"2: needle"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTextSearcher searcher(QString::fromUtf8(c.text), c.caseSensitive,
                               QString::fromLatin1(c.encoding));
        QList<TLineSelected> hits;
        searcher.Search(c.bytes, QStringLiteral("/f.txt"), hits);
        EXPECT_EQ(Lines(hits), c.expected);
        // The name handed to Search is only passed through to the hits; no file is opened here.
        for (const TLineSelected &h : hits)
            EXPECT_EQ(h.FileName, "/f.txt");
    }
}

// The byte search takes shortcuts (ASCII folding, raw UTF-8); on texts mixing the
// characters that make folding tricky it must agree with the plain rule.
TEST(TextSearcher, AgreesWithThePlainRuleOnMixedTexts)
{
    // Mixes letters with their other case, two characters that fold into ASCII (U+0130 and
    // U+212A), both line-break characters and one character outside the 16-bit range, which takes
    // two QChars but four bytes in UTF-8.
    const QStringList alphabet = {"a",      "A",      "k",      "K",  "i",  "I", "\u0130",
                                  "\u212A", "\u00E9", "\u00C9", "\n", "\r", " ", "\U0001F600"};
    // "k\n" runs over the end of a line, and "aa" can overlap itself.
    const QStringList needles = {"a", "ak", "Ki", "\u00E9a", "i", "\u0130", "aa", "k\n"};
    // A fixed seed gives the same texts on each run, so a failure can be repeated. There are 300
    // texts, 8 needles and 2 case modes, which makes 4800 comparisons.
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        QString text;
        // From 0 to 39 picks from the alphabet, so empty texts and texts shorter than the needle
        // occur as well.
        const int length = random.bounded(40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(alphabet.size())];
        for (const QString &needle : needles) {
            for (bool caseSensitive : {true, false}) {
                SCOPED_TRACE(("text " + text + " needle " + needle).toStdString());
                TTextSearcher searcher(needle, caseSensitive, QStringLiteral("UTF-8"));
                QList<TLineSelected> hits;
                searcher.Search(text.toUtf8(), QStringLiteral("f"), hits);
                ASSERT_EQ(Lines(hits), NaiveSearch(text, needle, caseSensitive));
            }
        }
    }
}

// The byte search sifts sixteen positions at a time: a hit must be found wherever it falls
// relative to those blocks and to the end of the file.
TEST(TextSearcher, FindsTheTextAtEveryOffset)
{
    // Lengths below, equal to and just above one block of sixteen, and one that spans several.
    for (qsizetype length : {1, 2, 5, 16, 17, 40}) {
        QByteArray needle;
        for (qsizetype i = 0; i < length; ++i)
            needle += char('a' + i % 26);
        for (bool caseSensitive : {true, false}) {
            TTextSearcher searcher(QString::fromLatin1(needle), caseSensitive,
                                   QStringLiteral("utf-8"));
            // The last offset puts the needle against the end of the 70 bytes: for length 17 the
            // offsets run from 0 to 53.
            for (qsizetype offset = 0; offset + length <= 70; ++offset) {
                SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset
                                                << " case " << caseSensitive);
                // The filler must not add hits. Folded, 'Z' does equal the 'z' inside the needle
                // of length 40, but each needle starts with 'a', so no match can begin in the
                // filler.
                QByteArray bytes(70, 'Z');
                // When case is ignored the text is stored in capitals, so the hit can only come
                // from folding. The replacement has the same length and the file stays at 70
                // bytes.
                bytes.replace(offset, length, caseSensitive ? needle : needle.toUpper());
                QList<TLineSelected> hits;
                searcher.Search(bytes, QStringLiteral("f"), hits);
                ASSERT_EQ(hits.size(), 1);
            }
        }
    }
}

TEST(TextSearcher, BytesInvalidInTheEncodingRaise)
{
    TTextSearcher searcher(QStringLiteral("a"), true, QStringLiteral("utf-8"));
    QList<TLineSelected> hits;
    EXPECT_THROW(searcher.Search(QByteArray("a\xff"
                                            "a"),
                                 QStringLiteral("f"), hits),
                 VelmoraError);
    // The valid 'a' before the bad byte must not be left behind as a hit: a file that raises
    // contributes nothing.
    EXPECT_TRUE(hits.isEmpty());
    // ASCII is passed over 64 bytes at a time: what follows it is checked wherever it falls,
    // and a character across the edge of a block stays one character.
    for (qsizetype offset : {0, 1, 62, 63, 64, 65, 127, 128, 200}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        QByteArray bytes(260, 'a');
        // 0xFE does not occur in valid UTF-8. With 260 bytes there are four whole blocks of 64 and
        // a tail of 4; the offsets cover both sides of the block edges at 64 and 128.
        bytes.replace(offset, 1, "\xfe");
        hits.clear();
        EXPECT_THROW(searcher.Search(bytes, QStringLiteral("f"), hits), VelmoraError);
        bytes = QByteArray(260, 'a');
        // Two bytes replace two letters, which leaves 258 of the 260 as hits. At offset 63 the
        // character has one byte in each of two blocks, and likewise at 127.
        bytes.replace(offset, 2, "\xc3\xa9");
        hits.clear();
        searcher.Search(bytes, QStringLiteral("f"), hits);
        EXPECT_EQ(hits.size(), 258);
    }
}

// A small tree in memory where each listing has a known order, so tests can state the exact
// sequence of hits and steps. The order of the calls in SetUp is that listing order; moving one
// changes the expected results.
class FindWalk : public ::testing::Test {
protected:
    // /p holds: a.txt, sub/ (x.txt, deep/ (y.txt)), B.MD, c.cpp
    void SetUp() override
    {
        fs.addDir("/p");
        fs.addFile("/p/a.txt", "hit\n");
        fs.addDir("/p/sub");
        fs.addFile("/p/sub/x.txt", "no\nhit hit\n");
        fs.addDir("/p/sub/deep");
        fs.addFile("/p/sub/deep/y.txt", "hit");
        fs.addFile("/p/B.MD", "hit\n");
        fs.addFile("/p/c.cpp", "hit\n");
    }
    // Always looks for "hit" with matching case. The mixed case of the default extensions is
    // deliberate input: "Md" has to match the entry B.MD.
    bool start(const QString &exts = "TXT|Md", bool subFolders = true, const QString &folder = "/p")
    {
        return engine.Start(&fs, folder, "hit", ParseExtensions(exts), true, subFolders);
    }

    // Declared before the engine, so it is destroyed after it: the engine works on this object
    // through the pointer given to Start.
    MemoryFs fs;
    TFindEngine engine;
};

TEST_F(FindWalk, SearchesWantedExtensionsInEveryFolderAndResumesTheParent)
{
    ASSERT_TRUE(start());
    engine.Run();
    // A folder is walked at its place in the listing, so everything under sub comes before B.MD.
    // The file x.txt appears twice because its second line holds two hits.
    EXPECT_EQ(Names(engine.Hits), (QStringList{"/p/a.txt", "/p/sub/x.txt", "/p/sub/x.txt",
                                               "/p/sub/deep/y.txt", "/p/B.MD"}));
    EXPECT_EQ(engine.Hits[1].Line, 2);
    EXPECT_EQ(engine.Hits[2].Line, 2);
    // This file does contain the text, so a missing hit alone would not show whether it was
    // opened; the list of attempts does.
    EXPECT_FALSE(fs.opened.contains("/p/c.cpp"));
    EXPECT_TRUE(engine.Skipped.isEmpty());
    EXPECT_FALSE(engine.Running());
    EXPECT_TRUE(engine.Folders.isEmpty());
}

TEST_F(FindWalk, WithoutSubFoldersOnlyTheTopFolderIsSearched)
{
    ASSERT_TRUE(start("txt|md", false));
    engine.Run();
    EXPECT_EQ(Names(engine.Hits), (QStringList{"/p/a.txt", "/p/B.MD"}));
    // One listing in total: the sub folder is passed over without being listed, rather than listed
    // and ignored.
    EXPECT_EQ(fs.listCalls, 1);
}

TEST_F(FindWalk, EachStepTakesOneDirectoryEntry)
{
    ASSERT_TRUE(start());
    struct After {
        const char *entry;
        const char *walkFolder;
        // The entry in walkFolder that the next step will take. Entering a folder starts it at 0,
        // and leaving one brings back the parent's value, already past that folder: after "end of
        // sub" it is 2, which is B.MD.
        int index;
        int hits;
    } steps[] = {
        {"a.txt", "/p", 1, 1},
        {"sub/", "/p/sub", 0, 1},
        {"sub/x.txt: the first entry of a folder", "/p/sub", 1, 3},
        {"sub/deep/", "/p/sub/deep", 0, 3},
        {"deep/y.txt", "/p/sub/deep", 1, 4},
        {"end of deep", "/p/sub", 2, 4},
        {"end of sub", "/p", 2, 4},
        {"B.MD", "/p", 3, 5},
        {"c.cpp (not wanted)", "/p", 4, 5},
    };
    // Nine steps return true: seven entries and the two returns from deep and sub. Leaving a
    // folder takes a step of its own and adds no hit. The tenth step finds the end of the top
    // folder and ends the walk.
    for (const After &s : steps) {
        SCOPED_TRACE(s.entry);
        ASSERT_TRUE(engine.Step());
        EXPECT_EQ(engine.WalkFolder, s.walkFolder);
        EXPECT_EQ(engine.Index, s.index);
        EXPECT_EQ(engine.Hits.size(), s.hits);
    }
    EXPECT_FALSE(engine.Step()); // end of /p
    EXPECT_FALSE(engine.Step());
    EXPECT_EQ(engine.Hits.size(), 5);
}

TEST_F(FindWalk, UnreadableFilesAndFoldersAreNotedAndTheWalkGoesOn)
{
    fs.unreadable << "/p/a.txt";
    fs.unlistable << "/p/sub/deep";
    fs.addFile("/p/bad.txt", "hit \xff\n");
    // Listed after bad.txt, so its hit proves that the walk continued past a file that failed in
    // decoding.
    fs.addFile("/p/z.txt", "hit\n");
    ASSERT_TRUE(start());
    engine.Run();
    EXPECT_EQ(Names(engine.Hits),
              (QStringList{"/p/sub/x.txt", "/p/sub/x.txt", "/p/B.MD", "/p/z.txt"}));
    ASSERT_EQ(engine.Skipped.size(), 3);
    EXPECT_FALSE(engine.Threaded()) << "only the local disk is searched by workers";
    // The text of the exception is kept word for word as the message. For bad.txt the wording
    // comes from the decoder, so there only its presence is checked.
    EXPECT_EQ(engine.Skipped[0], (TSkippedFile{"/p/a.txt", "/p/a.txt: permission denied"}));
    EXPECT_EQ(engine.Skipped[1], (TSkippedFile{"/p/sub/deep", "/p/sub/deep: cannot list"}));
    EXPECT_EQ(engine.Skipped[2].FileName, "/p/bad.txt");
    EXPECT_FALSE(engine.Skipped[2].Message.isEmpty());
}

TEST_F(FindWalk, NothingToWalkWithoutATextOrAListableFolder)
{
    EXPECT_FALSE(engine.Start(&fs, "/p", "", ParseExtensions("txt"), true, true));
    // An empty text is refused before the file system is touched.
    EXPECT_EQ(fs.listCalls, 0);
    // The top folder is listed within Start, so a folder that cannot be listed makes Start return
    // false and leaves a note of it.
    EXPECT_FALSE(start("txt", true, "/missing"));
    ASSERT_EQ(engine.Skipped.size(), 1);
    EXPECT_EQ(engine.Skipped[0].FileName, "/missing");
    EXPECT_FALSE(engine.Step());
}

TEST_F(FindWalk, ATrailingSeparatorIsDroppedButTheRootStays)
{
    ASSERT_TRUE(start("txt", false, "/p/"));
    EXPECT_EQ(engine.WalkFolder, "/p");
    engine.Run();
    EXPECT_EQ(Names(engine.Hits), QStringList{"/p/a.txt"});

    // SetUp has already put "p" into the listing of "/". The search runs without sub folders, so
    // r.txt is the only file it can reach.
    fs.addDir("/");
    fs.listings["/"].append(TDirEntry{0, 4, 0, QStringLiteral("r.txt")});
    fs.files["/r.txt"] = "hit\n";
    // The second search on the same engine drops the results of the first: only the hit of r.txt
    // is expected.
    ASSERT_TRUE(start("txt", false, "/"));
    engine.Run();
    EXPECT_EQ(Names(engine.Hits), QStringList{"/r.txt"});
}

// The local disk end to end: nested folders, a file that cannot be opened (a dangling link),
// one that is not valid UTF-8, and a link back up the tree that must not be walked again.
TEST(FindOnDisk, WalksNestedFoldersAndSkipsWhatCannotBeRead)
{
    QTemporaryDir dir;
    // Creates the parent folders first. The file is closed, and so flushed, when `f` goes out of
    // scope, before the search starts. A failed assertion in here leaves only the lambda; the test
    // itself runs on.
    auto write = [&](const QString &rel, const QByteArray &bytes) {
        QDir(dir.path()).mkpath(QFileInfo(rel).path());
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("one.txt", "alpha\nthe needle\n");
    write("a/b/two.TXT", "needle needle\n");
    write("a/bad.txt", "needle \xfe\n");
    write("a/b/skip.bin", "needle\n");
    // The target gone.txt is never created, so the link shows up in the listing but cannot be
    // opened.
    ASSERT_TRUE(QFile::link(dir.filePath("gone.txt"), dir.filePath("a/link.txt")));
    // Points from a/b back to a. Following it would find two.TXT again under a/b/up and go round
    // without end.
    ASSERT_TRUE(QFile::link(dir.filePath("a"), dir.filePath("a/b/up")));

    TFilePlugin fs;
    fs.Encoding = QStringLiteral("utf-8");
    TFindEngine engine;
    ASSERT_TRUE(engine.Start(&fs, dir.path(), "needle", ParseExtensions("txt"), true, true));
    engine.Run();

    QStringList hits;
    for (const TLineSelected &h : engine.Hits)
        hits << QDir(dir.path()).relativeFilePath(h.FileName) + ":" + QString::number(h.Line);
    // The order of entries on a real disk is not fixed, so both lists are sorted before they are
    // compared.
    hits.sort();
    EXPECT_EQ(hits, (QStringList{"a/b/two.TXT:1", "a/b/two.TXT:1", "one.txt:2"}));
    QStringList skipped;
    for (const TSkippedFile &s : engine.Skipped)
        skipped << QDir(dir.path()).relativeFilePath(s.FileName);
    skipped.sort();
    EXPECT_EQ(skipped, (QStringList{"a/b/up", "a/bad.txt", "a/link.txt"}));
}

namespace {

// Everything a search leaves behind, for comparing two runs as one value.
struct Outcome {
    QStringList hits, skipped;
    // The sequence in which hits and notes came up. An item of 0 or more is an index into the
    // hits; a negative one stands for skipped entry -1 - item. So 0, 1, -1, 2 reads: two hits, the
    // first skipped entry, the third hit.
    QList<int> order;
    int filesSearched = 0;
    // Compares all four members, so equal hits in a different interleaving with the skipped
    // entries still count as a difference.
    bool operator==(const Outcome &) const = default;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// Outcome. It prints only the size of the order: two outcomes that differ just there look alike in
// the message.
void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << "hits " << o.hits.join(" | ").toStdString() << "\nskipped "
        << o.skipped.join(" | ").toStdString() << "\norder " << o.order.size() << " files "
        << o.filesSearched;
}

Outcome OutcomeOf(const TFindEngine &engine)
{
    Outcome o;
    for (const TLineSelected &h : engine.Hits)
        o.hits << h.FileName + ":" + QString::number(h.Line) + ": " + h.LineText;
    for (const TSkippedFile &s : engine.Skipped)
        o.skipped << s.FileName + ": " + s.Message;
    o.order = engine.Order;
    o.filesSearched = engine.FilesSearched;
    return o;
}

// A local tree with a little of everything the walk meets: many folders and files, hits in
// some, several in one file, bytes invalid in UTF-8, characters whose case folds to ASCII, a
// FIFO, a dangling link, a folder named like a wanted file and a link back up the tree.
class FindThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 12 folders with 25 files each, 300 in all. Numbers derived from f and d spread the
        // contents without any randomness, so expected counts can be worked out.
        for (int d = 0; d < 12; ++d) {
            for (int f = 0; f < 25; ++f) {
                QByteArray text;
                // Between 0 and 59 filler lines, so hits fall on different lines: f = 10 in d0
                // gives 70 % 60 = 10.
                for (int line = 0; line < (f * 7 + d) % 60; ++line)
                    text += "filler line " + QByteArray::number(line) + "\n";
                // With a capital N this is a hit only when case is ignored.
                if ((f + d) % 3 == 0)
                    text += "a Needle here\n";
                // Two hits with matching case and three without. Among the 25 files of a folder
                // five meet the condition, so the loops give 60 such files and 120 exact hits.
                if ((f + d) % 5 == 0)
                    text += "needle needle \xc3\xa9t\xc3\xa9 NEEDLE\n";
                write(QStringLiteral("d%1/sub%2/f%3.txt").arg(d).arg(d % 3).arg(f), text);
            }
        }
        write("d0/bad.txt", "needle \xfe\n");
        write("d1/wide.txt", "\xe2\x84\xaa needle \xc4\xb0\n");
        // A folder whose name ends in a wanted extension has to be walked, not opened as a file.
        write("d2/dir.txt/inner.txt", "needle inside\n");
        write("d3/empty.txt", "");
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here. A search that opened it like a plain file would hang; it is expected among the
        // skipped entries.
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("d4/pipe.txt")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(dir.filePath("gone.txt"), dir.filePath("d5/link.txt")));
        // QFile::link does not create folders, so sub0 must exist already; it does because 6 % 3
        // is 0.
        ASSERT_TRUE(QFile::link(dir.filePath("d6"), dir.filePath("d6/sub0/up")));
        fs.Encoding = QStringLiteral("utf-8");
    }
    void write(const QString &rel, const QByteArray &bytes)
    {
        QDir(dir.path()).mkpath(QFileInfo(rel).path());
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A whole search, with workers or step-wise on this thread.
    Outcome run(int workers, const QString &text, bool caseSensitive, int mostPending = 16384)
    {
        TFindEngine engine;
        // Both settings are made before Start, which decides whether workers are used; 0 selects
        // the step-wise walk.
        engine.Workers = workers;
        engine.MostPending = mostPending;
        EXPECT_TRUE(
            engine.Start(&fs, dir.path(), text, ParseExtensions("txt"), caseSensitive, true));
        // Holds only for a local file system with UTF-8, as set up here. With another encoding
        // this check would fail for any number of workers above 0.
        EXPECT_EQ(engine.Threaded(), workers > 0);
        engine.Run();
        EXPECT_FALSE(engine.Running());
        return OutcomeOf(engine);
    }

    QTemporaryDir dir;
    TFilePlugin fs;
};

} // namespace

TEST_F(FindThreads, WorkersFindTheSameAsTheStepWiseWalkInTheSameOrder)
{
    struct Case {
        const char *name;
        const char *text;
        bool caseSensitive;
    } cases[] = {
        {"bytes, matching case", "needle", true},
        {"bytes, ASCII folding", "NEEDLE", false},
        {"folding into ASCII: decoded text for some files", "k", false},
        {"non-ASCII folding: decoded text", "\xc3\x89T\xc3\x89", false},
        {"no hit at all", "absent", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        // The step-wise run is the reference. The tree does not change between runs, so even the
        // order the disk gives can be compared exactly.
        const Outcome stepWise = run(0, text, c.caseSensitive);
        // The same four for each needle, even one that occurs nowhere: bad.txt is noted for its
        // invalid bytes, not for what is searched.
        EXPECT_EQ(stepWise.skipped.size(), 4) << "bad.txt, pipe.txt, link.txt, up";
        // The loops alone make 300 files, so the count must include some of the extra ones.
        EXPECT_GT(stepWise.filesSearched, 300);
        for (int workers : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            EXPECT_EQ(run(workers, text, c.caseSensitive), stepWise);
        }
        // Held back from listing ahead, the workers still list the folder the walk waits for.
        for (int mostPending : {0, 30}) {
            SCOPED_TRACE(testing::Message() << "at most " << mostPending << " pending");
            EXPECT_EQ(run(3, text, c.caseSensitive, mostPending), stepWise);
        }
    }
}

// A search that finds too much ends at the limit, with what came first in walk order and a
// note of why after it.
TEST_F(FindThreads, ASearchEndsAtTheMostHitsWithANote)
{
    const Outcome full = run(0, "needle", true);
    // Ensures that the largest limit below really cuts the search short.
    ASSERT_GT(full.hits.size(), 60);
    // -1 stands for the first skipped entry, so this is its place in the walk.
    const int firstSkip = int(full.order.indexOf(-1));
    ASSERT_GE(firstSkip, 0);
    const int before = int(std::count_if(full.order.begin(), full.order.begin() + firstSkip,
                                         [](int item) { return item >= 0; }));
    // The limit falls before, right after and well after the first skipped entry.
    for (int most : {1, before, before + 1, 60}) {
        for (int workers : {0, 3}) {
            SCOPED_TRACE(testing::Message() << most << " hits, " << workers << " workers");
            TFindEngine engine;
            engine.Workers = workers;
            engine.MostHits = most;
            ASSERT_TRUE(
                engine.Start(&fs, dir.path(), "needle", ParseExtensions("txt"), true, true));
            engine.Run();
            EXPECT_FALSE(engine.Running());
            const Outcome part = OutcomeOf(engine);
            ASSERT_EQ(part.hits.size(), most);
            EXPECT_EQ(part.hits, full.hits.mid(0, most));
            // In that example a limit of 4 gives lastHit 4. The cut order is 0, 1, 2, -1, 3 and
            // then -2 for the note, so without its last item it equals the first five of the full
            // order.
            const qsizetype lastHit = full.order.indexOf(most - 1);
            EXPECT_EQ(part.order.mid(0, part.order.size() - 1), full.order.mid(0, lastHit + 1));
            // The note is the last skipped entry, so with two of them its item is -1 - 1 = -2. It
            // carries the top folder as its name, since it concerns no single file.
            ASSERT_EQ(part.order.last(), -1 - int(engine.Skipped.size() - 1));
            EXPECT_EQ(engine.Skipped.last().FileName, dir.path());
            EXPECT_TRUE(engine.Skipped.last().Message.contains(QString::number(most)));
        }
    }
}

// The walk's own listing of the local disk must give what the file system's listing gives,
// in the same order, also for links, a FIFO and hidden entries.
TEST_F(FindThreads, TheLocalListingIsTheFileSystemsListing)
{
    write("d7/.hidden.txt", "needle\n");
    write("d7/.hidden/x.txt", "needle\n");
    ASSERT_TRUE(QFile::link(dir.filePath("d8"), dir.filePath("d7/to-d8")));
    ASSERT_TRUE(QFile::link(dir.filePath("d8/sub2/f1.txt"), dir.filePath("d7/to-file.txt")));
    // Reduces a listing to names, with a slash after folders. Sizes and other attributes are not
    // compared.
    auto shown = [](const TDirList &list) {
        QStringList out;
        for (const TDirEntry &e : list)
            out << e.Name + (e.IsDir() ? "/" : "");
        return out;
    };
    for (const char *rel : {"", "d4", "d5", "d6/sub0", "d7", "d2"}) {
        SCOPED_TRACE(rel);
        const QString folder = dir.filePath(rel);
        EXPECT_EQ(shown(ListLocalFolder(folder)), shown(fs.ListDir(folder, false)));
    }
    // A link to a folder counts as a folder in the listing; whether it is walked is decided later.
    EXPECT_TRUE(shown(ListLocalFolder(dir.filePath("d7"))).contains("to-d8/"));
    // Where the file system's listing is silently empty, the walk notes why.
    for (const char *rel : {"missing", "d3/empty.txt"}) {
        SCOPED_TRACE(rel);
        EXPECT_THROW(ListLocalFolder(dir.filePath(rel)), VelmoraError);
        TFindEngine engine;
        EXPECT_FALSE(
            engine.Start(&fs, dir.filePath(rel), "needle", ParseExtensions("txt"), true, true));
        ASSERT_EQ(engine.Skipped.size(), 1);
        EXPECT_EQ(engine.Skipped[0].FileName, dir.filePath(rel));
        EXPECT_TRUE(engine.Skipped[0].Message.startsWith(dir.filePath(rel) + ": "));
    }
}

// Workers read a large file in pieces (so that Stop need not wait for all of it): each piece
// counts, and the line numbers run on across them.
TEST_F(FindThreads, AFileLargerThanOneReadIsSearchedWhole)
{
    QByteArray text = "needle first\n";
    const QByteArray line = QByteArray(99, 'x') + '\n';
    while (text.size() < (qsizetype(17) << 20))
        text += line;
    text += "needle last";
    write("d9/big.txt", text);
    const int lastLine = int(text.count('\n')) + 1;
    TFindEngine engine;
    // Without sub folders, so the generated files in d9/sub0 stay out and the hits come from
    // big.txt alone. The number of workers is left at its default.
    ASSERT_TRUE(
        engine.Start(&fs, dir.filePath("d9"), "needle", ParseExtensions("txt"), true, false));
    ASSERT_TRUE(engine.Threaded());
    engine.Run();
    EXPECT_EQ(Lines(engine.Hits),
              (QStringList{"1: needle first", QString::number(lastLine) + ": needle last"}));
}

TEST_F(FindThreads, OtherEncodingsAndOtherFileSystemsAreSearchedStepWise)
{
    // In this code page the byte 0xFE is a character, so bad.txt can be decoded here. The 120 hits
    // from the loops are already enough for the check below.
    fs.Encoding = QStringLiteral("windows-1252");
    TFindEngine engine;
    ASSERT_TRUE(engine.Start(&fs, dir.path(), "needle", ParseExtensions("txt"), true, true));
    EXPECT_FALSE(engine.Threaded()) << "the shared code-page converters are for one thread";
    engine.Run();
    EXPECT_GT(engine.Hits.size(), 100);
}

TEST_F(FindThreads, StopEndsTheWorkersAndKeepsTheResultsTakenInSoFar)
{
    const Outcome full = run(0, "needle", true);
    TFindEngine engine;
    engine.Workers = 2;
    ASSERT_TRUE(engine.Start(&fs, dir.path(), "needle", ParseExtensions("txt"), true, true));
    // A step only takes in what is finished, so the workers are still busy after a few.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(engine.Step());
    // After this the engine counts as ended: Step returns false and adds nothing, so the results
    // can be read without changing underneath.
    engine.Stop();
    EXPECT_FALSE(engine.Running());
    EXPECT_FALSE(engine.Step());
    const Outcome part = OutcomeOf(engine);
    // What was taken in is the beginning of the whole walk, in its order.
    EXPECT_LT(part.order.size(), full.order.size());
    // Each list is compared with an equally long start of the full run. The three together show
    // that nothing was taken in out of turn, whichever worker finished first.
    EXPECT_EQ(part.hits, full.hits.mid(0, part.hits.size()));
    EXPECT_EQ(part.skipped, full.skipped.mid(0, part.skipped.size()));
    EXPECT_EQ(part.order, full.order.mid(0, part.order.size()));

    // The same engine searches again from the start.
    ASSERT_TRUE(engine.Start(&fs, dir.path(), "needle", ParseExtensions("txt"), true, true));
    engine.Run();
    // The comparison includes the number of files searched, so the counter must start again as
    // well as the lists.
    EXPECT_EQ(OutcomeOf(engine), full);

    // Ended while workers still have files: they are joined before the engine goes.
    for (int steps : {0, 1, 40}) {
        auto early = std::make_unique<TFindEngine>();
        ASSERT_TRUE(early->Start(&fs, dir.path(), "needle", ParseExtensions("txt"), true, true));
        for (int i = 0; i < steps; ++i)
            early->Step();
        // Destroys the engine without a call to Stop. The file system and the folder belong to the
        // fixture and outlive it, so workers that are still busy have valid objects until they are
        // joined.
        early.reset();
    }
}
