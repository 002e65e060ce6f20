// The build panel's text rules without widgets: how output pieces become rows, which lines
// are messages and where they jump.
#include "toolchain/compileroutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Feeds the same bytes through one of the two ways in: appendPiece starts a new row for each piece
// that is not empty, appendText goes on with the open last row.
QStringList rowsOfPieces(const QList<QByteArray> &pieces, bool asPieces)
{
    TOutputLines lines;
    for (const QByteArray &p : pieces)
        asPieces ? lines.appendPiece(p) : lines.appendText(QByteArrayView(p));
    return lines.toStringList();
}

TEST(OutputLines, PiecesOfACommandStartRowsWhileDebuggerTextJoins)
{
    // The two expected lists differ only where a piece ends in the middle of a row. A break cut
    // between CR and LF counts once in both.
    const struct {
        const char *name;
        QList<QByteArray> pieces;
        // With rows split at the pieces, the two bytes of a cut character are decoded apart and
        // each becomes a replacement character; joined, they give the letter again.
        QStringList commandRows; // appendPiece
        QStringList joinedRows; // appendText
    } cases[] = {
        {"a line cut in two",
         {"first li", "ne\nsecond line\n"},
         {"first li", "ne", "second line"},
         {"first line", "second line"}},
        {"CR LF cut between pieces is one break", {"a\r", "\nb\n"}, {"a", "b"}, {"a", "b"}},
        {"CR LF, LF and a lone CR all break",
         {"a\r\nb\nc\rd"},
         {"a", "b", "c", "d"},
         {"a", "b", "c", "d"}},
        {"a break at the end opens no row", {"a\n", "b"}, {"a", "b"}, {"a", "b"}},
        {"empty lines stay", {"a\n\n\nb"}, {"a", "", "", "b"}, {"a", "", "", "b"}},
        {"a lone break is one empty row", {"\n"}, {""}, {""}},
        {"a character cut between pieces joins when text joins",
         {"caf\xc3", "\xa9\n"},
         {"caf\xef\xbf\xbd", "\xef\xbf\xbd"},
         {"caf\xc3\xa9"}},
        {"empty pieces change nothing", {"a", "", "b"}, {"a", "b"}, {"ab"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOfPieces(c.pieces, true), c.commandRows);
        EXPECT_EQ(rowsOfPieces(c.pieces, false), c.joinedRows);
    }
}

// Wherever a debugger's text is cut, the rows are those of the whole text.
TEST(OutputLines, JoinedTextGivesTheSameRowsWhereverItIsCut)
{
    // Holds the awkward cases: CR CR LF is a lone CR and then a CR LF, which leaves an empty row
    // after "int x;", a lone CR follows a prompt, and the two-byte letters can be cut in half.
    const QByteArray text = "(gdb) run\r\nStarting\r\n\r\nBreakpoint 1, main () at m.c:5\n5\t"
                            "int x;\r\r\n(gdb) \rprogress\r\n\xc3\xa9t\xc3\xa9\n(gdb) ";
    TOutputLines whole;
    whole.setText(QString::fromUtf8(text));
    // The fixed seed makes a failing round come back in the next run.
    QRandomGenerator random(42);
    for (int round = 0; round < 300; ++round) {
        TOutputLines cut;
        for (qsizetype at = 0; at < text.size();) {
            // The upper bound is exclusive, so pieces have 1 to 7 bytes, and the last one is
            // shortened to what is left.
            const qsizetype n = std::min<qsizetype>(random.bounded(1, 8), text.size() - at);
            cut.appendText(QByteArrayView(text.constData() + at, n));
            at += n;
        }
        ASSERT_EQ(cut.toStringList(), whole.toStringList()) << "round " << round;
    }
    // The loop only shows that cut and whole text agree; this list shows that what they agree on
    // is right.
    EXPECT_EQ(
        whole.toStringList(),
        QStringList({"(gdb) run", "Starting", "", "Breakpoint 1, main () at m.c:5", "5\tint x;", "",
                     "(gdb) ", "progress", QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "(gdb) "}));
}

TEST(OutputLines, WholeLinesFollowWhateverCameBefore)
{
    TOutputLines lines;
    lines.appendLine("running");
    // The piece ends in a CR that could still be waiting for its LF. The empty line added next
    // must nevertheless become a row of its own.
    lines.appendPiece("half a line\r");
    lines.appendLine(QString());
    lines.appendLine("finished");
    EXPECT_EQ(lines.toStringList(), QStringList({"running", "half a line", "", "finished"}));
    // Rows run from 0 to 3 here, and a row outside that range reads as an empty string.
    EXPECT_EQ(lines.at(-1), QString());
    EXPECT_EQ(lines.at(4), QString());
    lines.clear();
    EXPECT_TRUE(lines.isEmpty());
    lines.appendText(QByteArrayView("x"));
    EXPECT_EQ(lines.toStringList(), QStringList({"x"}));
}

// The row rules stated plainly, a byte at a time.
struct ReferenceRows {
    // The model has three parts: the rows so far, whether the last one may still grow, and whether
    // the last byte was a CR whose LF may yet come.
    QList<QByteArray> rows;
    bool open = false;
    bool pendingCR = false;

    void text(QByteArrayView t)
    {
        // For "a\r\nb", a opens a row, CR closes it and sets pendingCR, LF is skipped and b opens
        // the second row. Breaks are never stored.
        for (char c : t) {
            if (pendingCR) {
                pendingCR = false;
                // The flag is already cleared, so only one LF belongs to the CR: in CR LF LF the
                // second one makes an empty row.
                if (c == '\n')
                    continue;
            }
            // This also runs for a break when no row is open, which is how a lone break becomes
            // one empty row.
            if (!open)
                rows.append(QByteArray());
            open = c != '\n' && c != '\r';
            pendingCR = c == '\r';
            if (open)
                rows.last().append(c);
        }
    }
    void piece(QByteArrayView t)
    {
        // An empty piece must not close the row. pendingCR is left alone, so an LF at the start of
        // a piece still completes the CR before it.
        if (!t.isEmpty())
            open = false;
        text(t);
    }
    void line(QByteArrayView t)
    {
        // Both flags are reset, because a CR still pending would swallow the break that ends an
        // empty line, and that row would be lost.
        open = false;
        pendingCR = false;
        text(t);
        text("\n");
    }
};

// Output handed over in blocks, as the process reader fills them, cut anywhere, scanned in
// slices of any size and mixed with the panel's own lines: the rows, read in order or one by
// one, are those of the plain rules.
TEST(OutputLines, BlocksCutAnywhereGiveTheRowsOfThePlainRules)
{
    QRandomGenerator random(7);
    // The array holds 14 characters and the closing zero; subtracting one from its size keeps the
    // zero from being picked. The doubled blanks and line feeds make those come up more often.
    const char alphabet[] = "abcdefgh  :\n\n\r";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TOutputLines lines;
        ReferenceRows expected;
        std::shared_ptr<TOutputBlock> block;
        for (int op = 0; op < 300; ++op) {
            // Of twenty values, one adds a panel line, one a copied piece, and the other eighteen
            // hand over part of a block.
            const int kind = random.bounded(20);
            if (kind == 0) {
                lines.appendLine(QStringLiteral("panel %1").arg(op));
                expected.line(QByteArray("panel ") + QByteArray::number(op));
            } else if (kind == 1) {
                lines.appendPiece("\ncopied");
                expected.piece("\ncopied");
            } else {
                // A block is used again until it is full or, one time in eight, replaced early.
                // Output still pending from the old one has to survive, held by its span.
                if (!block || block->free() == 0 || random.bounded(8) == 0)
                    block = std::make_shared<TOutputBlock>(random.bounded(1, 200));
                // The next bytes go directly behind those already used, so several spans can lie
                // next to each other in one block.
                const qsizetype used = block->Used.load();
                const qsizetype n = std::min<qsizetype>(random.bounded(1, 60), block->free());
                for (qsizetype i = 0; i < n; ++i)
                    block->Data[used + i] = alphabet[random.bounded(int(sizeof alphabet) - 1)];
                // Raised only after the bytes are written, so that Used never covers bytes that
                // are not there yet.
                block->Used.store(used + n);
                const bool startsPiece = random.bounded(3) == 0;
                lines.appendOutput(TOutputSpan{block, block->Data + used, n}, startsPiece);
                const QByteArrayView bytes(block->Data + used, n);
                startsPiece ? expected.piece(bytes) : expected.text(bytes);
            }
            // Only now and then, and with a limit that can be 0, so lines and pieces are often
            // added while earlier output is still unscanned. They must still end up in order.
            if (random.bounded(4) == 0)
                lines.scanPending(random.bounded(0, 100));
        }
        lines.scanPending(lines.pendingBytes());
        ASSERT_EQ(lines.pendingBytes(), 0);
        QStringList want;
        for (const QByteArray &row : expected.rows)
            want.append(QString::fromUtf8(row));
        ASSERT_EQ(lines.toStringList(), want);
        // Reading a single row takes another way in than reading the whole list, so each is
        // compared with the plain rules.
        for (int row = 0; row < lines.count(); ++row)
            ASSERT_EQ(lines.at(row), want[row]) << "row " << row;
        lines.squeeze();
        ASSERT_EQ(lines.toStringList(), want);
        EXPECT_GE(lines.memoryBytes(), lines.byteSize());
    }
}

// Rows appear only as far as the scan went; the open last row grows with it.
TEST(OutputLines, HandedOverOutputCountsOnceScanned)
{
    auto block = std::make_shared<TOutputBlock>(64);
    // Three words and two breaks make 3 + 1 + 3 + 1 + 3 = 11 bytes; the closing zero is not
    // copied.
    std::memcpy(block->Data, "one\ntwo\nthr", 11);
    block->Used.store(11);
    TOutputLines lines;
    lines.appendOutput(TOutputSpan{block, block->Data, 11}, true);
    EXPECT_EQ(lines.count(), 0);
    EXPECT_EQ(lines.pendingBytes(), 11);
    // The limit is in bytes and the result is what remains: 6 of 11 are scanned, "one", the break
    // and "tw", which leaves 5.
    EXPECT_EQ(lines.scanPending(6), 5);
    EXPECT_EQ(lines.toStringList(), QStringList({"one", "tw"}));
    // A limit above what is pending scans just the rest, and "tw" grows into "two" instead of
    // starting a new row.
    lines.scanPending(100);
    EXPECT_EQ(lines.toStringList(), QStringList({"one", "two", "thr"}));
}

// A quiet command in a block made for a flood: once the run ends, its rows move to a block of
// their size and the large one is let go; a block the rows fill stays as it is.
TEST(OutputLines, SqueezeLetsGoOfLargeBlocksAFewRowsHeld)
{
    // A block is let go only if it is both large and mostly empty: a full one would gain nothing,
    // and 64 KB is small enough to keep.
    const struct {
        const char *name;
        qsizetype capacity;
        qsizetype filled;
        bool letGo;
    } cases[] = {
        {"a few rows in 2 MB", 2 * 1024 * 1024, 40, true},
        {"2 MB full", 2 * 1024 * 1024, 2 * 1024 * 1024, false},
        {"a few rows in 64 KB", 64 * 1024, 40, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto block = std::make_shared<TOutputBlock>(c.capacity);
        // Each tenth byte is a break, so 40 bytes give four rows of "abcdefghi".
        for (qsizetype i = 0; i < c.filled; ++i)
            block->Data[i] = i % 10 == 9 ? '\n' : char('a' + i % 10);
        block->Used.store(c.filled);
        TOutputLines lines;
        lines.appendLine(QStringLiteral("running"));
        // Two pieces of the one block, with the panel's own row between them.
        const qsizetype half = c.filled / 2;
        lines.appendOutput(TOutputSpan{block, block->Data, half}, true);
        lines.appendLine(QStringLiteral("between"));
        lines.appendOutput(TOutputSpan{block, block->Data + half, c.filled - half}, true);
        lines.appendLine(QStringLiteral("finished"));
        lines.scanPending(lines.pendingBytes());
        const QStringList before = lines.toStringList();
        // A weak pointer does not keep the block alive. Once the test's own pointer is reset, only
        // lines can hold it, so expired tells whether squeeze gave it up.
        const std::weak_ptr<TOutputBlock> large = block;
        block.reset();
        lines.squeeze();
        EXPECT_EQ(large.expired(), c.letGo);
        EXPECT_EQ(lines.toStringList(), before);
        if (c.letGo) {
            EXPECT_LT(lines.memoryBytes(), 64 * 1024);
        }
    }
}

TEST(MessageRefs, WordTwoMustBeALineNumber)
{
    const struct {
        const char *name;
        QString line;
        // When set, something has to follow the line number: "a.c:12" then gives nothing, but with
        // false it gives a.c and 12.
        bool moreThanTwoWords;
        // The order counts: the reading by colons comes before the one by parentheses.
        // "a.c:4:x(5)" gives a.c with 4 first, then "a.c:4:x" with 5.
        QList<TMessageRef> expected;
    } cases[] = {
        {"gcc", "main.c:12:5: error: x undeclared", true, {{"main.c", 12}}},
        {"parentheses", "src/a.c(7)", true, {{"src/a.c", 7}}},
        {"parentheses and column", "src/a.c(7,3): error C2065", true, {{"src/a.c", 7}}},
        {"absolute path", "/home/u/p/m.c:3:1: warning: w", true, {{"/home/u/p/m.c", 3}}},
        {"make's error line", "make: *** [Makefile:12: all] Error 1", true, {}},
        {"make's folder line", "make[1]: Entering directory '/x/y'", true, {}},
        {"make's own location",
         "Makefile:12: recipe for target 'all' failed",
         true,
         {{"Makefile", 12}}},
        {"gcc's function line", "main.c: In function 'main':", true, {}},
        {"linker", "main.c:(.text+0x1a): undefined reference to `foo'", true, {}},
        {"plain text", "compiling everything", true, {}},
        {"two words only count for the syntax tab", "a.c:12", true, {}},
        {"two words for the syntax tab", "a.c:12", false, {{"a.c", 12}}},
        {"blanks around the words", "  main.c : 12 : x", true, {{"main.c", 12}}},
        {"not a number", "a.c:12abc:x", true, {}},
        {"signed", "a.c:-3:x", true, {}},
        {"too large", "a.c:99999999999:x", true, {}},
        {"both attempts name a place", "a.c:4:x(5)", true, {{"a.c", 4}, {"a.c:4:x", 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TMessageRef> refs = MessageRefs(c.line, c.moreThanTwoWords);
        // Fatal, so that the loop below never reads past the end of the expected list.
        ASSERT_EQ(refs.size(), c.expected.size());
        for (qsizetype i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].File, c.expected[i].File);
            EXPECT_EQ(refs[i].Line, c.expected[i].Line);
        }
    }
}

// Real files in two folders: one plays the folder of the run, the other a place that only an
// absolute path reaches.
class JumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"main.c", "src/a.c", "Makefile"}) {
            QDir().mkpath(QFileInfo(m_dir.filePath(name)).path());
            QFile f(m_dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QFile f(m_other.filePath("lib.c"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString runFolder() const { return m_dir.path() + QLatin1Char('/'); }
    std::optional<TJumpTarget> jump(const QString &line, bool moreThanTwoWords = true) const
    {
        // The test for existing files is passed in as a function. isFile is false for folders, so
        // a message that names "src" finds nothing.
        return FindJump(line, runFolder(), moreThanTwoWords,
                        [](const QString &name) { return QFileInfo(name).isFile(); });
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_other;
};

TEST_F(JumpTest, MessagesJumpToExistingFilesOnly)
{
    const QString lib = m_other.filePath("lib.c");
    // The Makefile exists, so the make error row fails by its form and not for want of a file,
    // while the row with make's location does jump.
    const struct {
        const char *name;
        QString line;
        QString file; // empty: no jump
        int lineNumber;
    } cases[] = {
        {"relative to the folder", "main.c:12:5: error: x", m_dir.filePath("main.c"), 12},
        {"parentheses", "src/a.c(7)", m_dir.filePath("src/a.c"), 7},
        {"leading ./", "./src/a.c:9: note", m_dir.filePath("src/a.c"), 9},
        {"backslashes", "src\\a.c:4: x", m_dir.filePath("src/a.c"), 4},
        {"up and down again", "src/../main.c:2: x", m_dir.filePath("main.c"), 2},
        {"absolute elsewhere", lib + ":3:1: warning: w", lib, 3},
        {"make's error line, Makefile present", "make: *** [Makefile:12: all] Error 1", {}, 0},
        {"make's location, Makefile present", "Makefile:12: recipe for target",
         m_dir.filePath("Makefile"), 12},
        {"a missing file", "gone.c:3:1: error: x", {}, 0},
        {"a folder is no file", "src:3:1: error: x", {}, 0},
        {"gcc's include chain", "In file included from main.c:3:", {}, 0},
        {"not a message", "Nothing to be done for 'all'.", {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = jump(c.line);
        if (c.file.isEmpty()) {
            // The streamed text is evaluated only if the check fails, and then target does hold a
            // value, so reading it is valid.
            EXPECT_FALSE(target.has_value()) << target->FileName.toStdString();
            continue;
        }
        ASSERT_TRUE(target.has_value());
        // Compared as text, so the path must come back absolute and cleaned, without "./", ".." or
        // backslashes.
        EXPECT_EQ(target->FileName, c.file);
        EXPECT_EQ(target->Line, c.lineNumber);
    }
}

TEST_F(JumpTest, TheSecondAttemptServesWhenTheFirstNamesNoFile)
{
    // The colon words name "src/a.c(7)" (no such file); the parenthesis words name src/a.c.
    const auto target = jump("src/a.c(7):5: error");
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->FileName, m_dir.filePath("src/a.c"));
    // The 7 from the parentheses, not the 5 after the colon: file and line have to come from the
    // same attempt.
    EXPECT_EQ(target->Line, 7);
}

TEST_F(JumpTest, WithoutAFolderNamesAreTakenFromTheWorkingFolder)
{
    const QString saved = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const auto target = FindJump("main.c:1: x", QString(), true,
                                 [](const QString &name) { return QFileInfo(name).isFile(); });
    // The current folder belongs to the whole process. It is put back before the fatal check,
    // which could leave the test early.
    QDir::setCurrent(saved);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->FileName, m_dir.filePath("main.c"));
}

TEST(FileExistsCache, AsksTheDiskOncePerName)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("late.c");
    TFileExistsCache exists;
    // This answer is stored although it is no, so creating the file afterwards does not change it
    // until clear is called.
    EXPECT_FALSE(exists(name));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_FALSE(exists(name)) << "the first answer is kept";
    exists.clear();
    EXPECT_TRUE(exists(name));
}

} // namespace
