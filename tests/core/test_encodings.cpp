/*
 * Checks the table of Windows code pages and the conversions built on it: lookup by number and by
 * name, decoding to QString, encoding back, and the direct step from one encoding to another. A
 * name leads to a table entry, and the page number of that entry decides what the conversion does
 * and whether it is supported. Results are compared as whole byte arrays or UTF-16 units, failures
 * by the text of their message. Because converters outlive a call, some tests depend on the order
 * of their calls, with unfinished input first and plain input after it.
 */
#include "core/encodings.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// Taking the size from the literal keeps inner NUL bytes, which the UTF-16 and UTF-32 cases need,
// and drops just the final one. It works on string literals alone: for a pointer, sizeof would
// give the size of the pointer.
#define BYTES(literal) QByteArray(literal, sizeof(literal) - 1)

// Built from code units rather than a literal, so a test can also hold a lone surrogate such as
// 0xD800.
QString Utf16(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s.append(QChar(u));
    return s;
}

// The placeholder text names no encoding, so a call that wrongly succeeds fails the later
// comparison. Exceptions of other types pass through and fail the test.
QString ErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const VelmoraError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Kept in ascending order, because a later test collects the unsupported pages in table order and
// compares the two lists as they stand.
const QList<int> kUnsupportedCodePages = {10001, 10002, 10003, 10004, 10005, 10008, 10010,
                                          10021, 10082, 20000, 20001, 20002, 20003, 20004,
                                          20005, 20105, 20833, 20924, 29001};

} // namespace

TEST(EncodingTable, HasTheWindowsCodePagesInAscendingOrder)
{
    const QList<EncodingEntry> &table = EncodingTable();
    ASSERT_EQ(table.size(), 140);
    EXPECT_EQ(table.first().codePage, 37);
    EXPECT_STREQ(table.first().name, "ibm037");
    EXPECT_EQ(table.last().codePage, 65001);
    EXPECT_STREQ(table.last().name, "utf-8");
    // Strictly ascending also means that a page number occurs once, though names may repeat.
    for (qsizetype i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].codePage, table[i].codePage) << table[i].name;

    QStringList names;
    for (const EncodingEntry &e : table) {
        EXPECT_EQ(QString::fromLatin1(e.name), QString::fromLatin1(e.name).toLower());
        names.append(QString::fromLatin1(e.name));
    }
    EXPECT_EQ(ListEncodings(), names);
}

TEST(EncodingTable, CodePageNumbersOfSelectedEntries)
{
    // Some spellings are unusual, such as x-mac-cyrilic. They are the keys of the name lookup, so
    // a tidied spelling would no longer be found.
    const struct {
        int codePage;
        const char *name;
    } cases[] = {
        {708, "asmo-708"},          {858, "ibm00858"},       {936, "gb2312"},
        {1047, "ibm01047"},         {1149, "ibm01149"},      {1200, "utf-16"},
        {1201, "unicodefffe"},      {1361, "johab"},         {10007, "x-mac-cyrilic"},
        {10017, "x-mac-ukrainian"}, {12001, "utf-32be"},     {20261, "x-cp-20261"},
        {20269, "x-cp-20269"},      {20838, "ibm-thai"},     {20924, "ibm00924"},
        {21025, "cp1025"},          {38598, "iso-8859-8-i"}, {50221, "csiso2022jp"},
        {50227, "x-cp50227"},       {54936, "gb18030"},      {57011, "x-iscii-pa"},
        {65000, "utf-7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int index = FindEncodingByCodePage(c.codePage);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(EncodingTable()[index].name, c.name);
    }
    EXPECT_EQ(FindEncodingByCodePage(20161), -1);
}

TEST(EncodingTable, LookupIgnoresCaseAndTakesTheFirstOfDuplicates)
{
    const struct {
        const char *query;
        int codePage; // 0: not found
    } cases[] = {
        {"ISO-2022-JP", 50220},
        {"euc-jp", 20932},
        {"EUC-JP", 20932},
        {"Windows-1252", 1252},
        {"UTF-8", 65001},
        {"UnicodeFFFE", 1201},
        {"X-MAC-CYRILIC", 10007},
        {"x-mac-cyrillic", 0},
        {"latin1", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const int index = FindEncodingByName(QString::fromLatin1(c.query));
        // Zero can stand for not found because the lowest page in the table is 37. The sign of the
        // index is tested first so that -1 is not used as a subscript.
        EXPECT_EQ(index < 0 ? 0 : EncodingTable()[index].codePage, c.codePage);
    }

    // Both pages of a shared name stay reachable by number, while the name leads to the first:
    // iso-2022-jp gives 50220 and not 50222, euc-jp gives 20932 and not 51932.
    const struct {
        int codePage;
        const char *name;
    } duplicates[] = {
        {50220, "iso-2022-jp"}, {50222, "iso-2022-jp"}, {20932, "euc-jp"}, {51932, "euc-jp"}};
    for (const auto &d : duplicates) {
        SCOPED_TRACE(d.codePage);
        const int index = FindEncodingByCodePage(d.codePage);
        ASSERT_GE(index, 0);
        EXPECT_EQ(EncodingTable()[index].codePage, d.codePage);
        EXPECT_STREQ(EncodingTable()[index].name, d.name);
    }
}

TEST(EncodingConversion, Windows1252HighHalfDecodesAndEncodesBack)
{
    // Covers the 32 bytes 0x80 to 0x9F, where the page differs from Latin-1; 0 marks the five left
    // out of the test, such as 0x81. From 0xA0 on, the byte value is the code point. For example
    // 0x80 reads index 0 and gives the euro sign 0x20AC, while 0xE9 stays 0xE9.
    const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray bytes;
    QString text;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char16_t u = b < 0xA0 ? high[b - 0x80] : char16_t(b);
        if (u == 0)
            continue;
        bytes.append(char(b));
        text.append(QChar(u));
    }
    EXPECT_EQ(DecodeText(bytes, QStringLiteral("windows-1252")), text);
    EXPECT_EQ(EncodeText(text, QStringLiteral("windows-1252")), bytes);
}

// Each case pins the converter chosen for a page to the Windows behaviour, both ways.
TEST(EncodingConversion, PagesBehaveAsOnWindows)
{
    // A hex escape takes in whatever hex digits follow it, so some literals are split before a
    // letter such as A. In the hz-gb-2312 rows ~{ and ~} switch two-byte mode on and off, and ~~
    // is a tilde. There VP is 0x56 0x50, the gb2312 bytes 0xD6 0xD0 without their high bits, hence
    // 0x4E2D in both encodings.
    const struct {
        const char *encoding;
        QByteArray bytes;
        QString text;
    } cases[] = {
        // ICU's IBM tables would move 0x1A/0x1C/0x7F and give Greek mu for 0xE6.
        {"ibm437", BYTES("\x1A\x1C\x7F\xE6\x80"), Utf16({0x1A, 0x1C, 0x7F, 0xB5, 0xC7})},
        {"dos-720", BYTES("\x1A\x1C\x7F\xE1"), Utf16({0x1A, 0x1C, 0x7F, 0x0637})},
        {"ibm037", BYTES("\xC1\x81\x25\x15"), Utf16({'A', 'a', '\n', 0x85})},
        {"koi8-r", BYTES("\xC1\xE1\xA3"), Utf16({0x0430, 0x0410, 0x0451})},
        {"windows-874", BYTES("\x80\xA1"), Utf16({0x20AC, 0x0E01})},
        // Windows 932: backslash stays, 0x8160 is the fullwidth tilde.
        {"shift_jis", BYTES("\x5C\x82\xA0\x81\x60"), Utf16({'\\', 0x3042, 0xFF5E})},
        // "gb2312" is Windows 936 (GBK): 0x8140 and the euro sign are not in EUC-CN.
        {"gb2312", BYTES("\x81\x40\x80\xD6\xD0"), Utf16({0x4E02, 0x20AC, 0x4E2D})},
        {"ks_c_5601-1987", BYTES("\xB0\xA1\x81\x41"), Utf16({0xAC00, 0xAC02})},
        {"big5", BYTES("\xA4\x40"), Utf16({0x4E00})},
        {"johab", BYTES("\x5C\x88\x61"), Utf16({'\\', 0xAC00})},
        {"x-mac-icelandic", BYTES("\xA0\xDC\xDD\xDE\xDF\xE0\x80"),
         Utf16({0xDD, 0xD0, 0xF0, 0xDE, 0xFE, 0xFD, 0xC4})},
        {"x-mac-cyrilic", BYTES("\x80\xDF"), Utf16({0x0410, 0x044F})},
        {"x-mac-ukrainian", BYTES("\xA2\xB6"), Utf16({0x0490, 0x0491})},
        {"x-ia5-german", BYTES("\x40\x5B\x7E"), Utf16({0xA7, 0xC4, 0xDF})},
        {"iso-8859-8-i", BYTES("\xE0"), Utf16({0x05D0})},
        {"euc-jp", BYTES("\xA4\xA2"), Utf16({0x3042})},
        {"iso-2022-jp", BYTES("\x1B$B$\"\x1B(B"), Utf16({0x3042})},
        {"hz-gb-2312", BYTES("a~{VP~}"), Utf16({'a', 0x4E2D})},
        {"hz-gb-2312", BYTES("~{VP~}~~\n~{VP~}"), Utf16({0x4E2D, '~', '\n', 0x4E2D})},
        {"gb18030", BYTES("\x81\x30\x81\x30"), Utf16({0x80})},
        {"utf-7", BYTES("A+ImIDkQ."), Utf16({'A', 0x2262, 0x0391, '.'})},
        // Byte order marks stay part of the text.
        {"utf-8",
         BYTES("\xEF\xBB\xBF"
               "A"),
         Utf16({0xFEFF, 'A'})},
        {"utf-16",
         BYTES("\xFF\xFE"
               "A\0"),
         Utf16({0xFEFF, 'A'})},
        {"unicodefffe", BYTES("\xFE\xFF\0A"), Utf16({0xFEFF, 'A'})},
        {"utf-32",
         BYTES("\xFF\xFE\0\0"
               "A\0\0\0"),
         Utf16({0xFEFF, 'A'})},
        {"utf-32be", BYTES("\0\0\xFE\xFF\0\0\0A"), Utf16({0xFEFF, 'A'})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString name = QString::fromLatin1(c.encoding);
        // Both directions must match exactly, so a row needs bytes that are also the form the
        // encoder writes; the Indic pages below are left to decoding for that reason.
        EXPECT_EQ(DecodeText(c.bytes, name), c.text);
        EXPECT_EQ(EncodeText(c.text, name), c.bytes);
    }
    // ICU designates the script (ATR 0xEF 0x42) before the first Indic letter when writing.
    EXPECT_EQ(DecodeText(BYTES("\xA4"), QStringLiteral("x-iscii-de")), Utf16({0x0905}));
    EXPECT_EQ(DecodeText(BYTES("\xA4"), QStringLiteral("x-iscii-be")), Utf16({0x0985}));
}

TEST(EncodingConversion, InvalidBytesRaiseNamingTheEncoding)
{
    const struct {
        const char *encoding;
        QByteArray bytes;
    } cases[] = {
        {"utf-8", BYTES("abc\xC3")}, // truncated
        {"utf-8", BYTES("\xC0\xAF")}, // overlong
        {"utf-8", BYTES("\xED\xA0\x80")}, // encoded surrogate
        {"utf-8", BYTES("\xF4\x90\x80\x80")}, // beyond U+10FFFF
        {"utf-8", BYTES("a\xFF"
                        "b")},
        {"us-ascii", BYTES("\x80")},
        {"shift_jis", BYTES("A\x82")},
        {"utf-16", BYTES("A")},
        {"utf-32be", BYTES("\0\0\xD8\0")},
        {"utf-7", BYTES("+")}, // accepted by the converter but yields no text
        {"x-cp-20261", BYTES("\xC1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString name = QString::fromLatin1(c.encoding);
        const QString message = ErrorOf([&] { DecodeText(c.bytes, name); });
        EXPECT_TRUE(message.contains(name)) << message.toStdString();
        // Converting to another encoding decodes first, so it has to stop with the very message
        // DecodeText gives.
        EXPECT_EQ(ErrorOf([&] { ConvertEncoding(c.bytes, name, QStringLiteral("utf-8")); }),
                  message);
    }
}

TEST(EncodingConversion, UnrepresentableCharactersRaiseNamingTheEncoding)
{
    // Several rows pair with the conversion table above: 0x4E02 exists in gb2312, which is page
    // 936, but not in euc-cn, and 0xAC02 exists in ks_c_5601-1987 but not in euc-kr. The narrower
    // page must refuse the character and not write a substitute.
    const struct {
        const char *encoding;
        QString text;
    } cases[] = {
        {"windows-1252", Utf16({'a', 0x4E2D})},
        {"iso-8859-1", Utf16({0x20AC})},
        {"ibm437", Utf16({0x4E2D})},
        {"euc-cn", Utf16({0x4E02})},
        {"x-cp20936", Utf16({0x4E02})},
        {"hz-gb-2312", Utf16({0x4E2D, 0x4E02})},
        {"hz-gb-2312", Utf16({0x20AC})},
        {"euc-kr", Utf16({0xAC02})},
        {"johab", Utf16({0x20A9})},
        {"x-mac-icelandic", Utf16({0x2020})},
        {"utf-8", Utf16({'a', 0xD800})},
        {"utf-16", Utf16({0xDC00})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString name = QString::fromLatin1(c.encoding);
        const QString message = ErrorOf([&] { EncodeText(c.text, name); });
        EXPECT_TRUE(message.contains(name)) << message.toStdString();
        // A lone surrogate has no UTF-8 form: toUtf8 would put a replacement character in its
        // place, and ConvertEncoding would then see different text. Those two rows are left to
        // EncodeText.
        if (c.text.isValidUtf16()) {
            const QByteArray utf8 = c.text.toUtf8();
            EXPECT_EQ(ErrorOf([&] { ConvertEncoding(utf8, QStringLiteral("utf-8"), name); }),
                      message);
        }
    }
}

TEST(EncodingConversion, ConvertFindsNamesRegardlessOfCase)
{
    EXPECT_EQ(ConvertEncoding("x", QStringLiteral("UTF-8"), QStringLiteral("Windows-1252")), "x");
    // The text passes through Unicode: 0xC3 0xA9 is U+00E9 and becomes 0xE9, and 0xE2 0x82 0xAC is
    // the euro sign and becomes 0x80.
    EXPECT_EQ(ConvertEncoding("\xC3\xA9\xE2\x82\xAC", QStringLiteral("Utf-8"),
                              QStringLiteral("WINDOWS-1252")),
              "\xE9\x80");
    EXPECT_EQ(ConvertEncoding("\x82\xA0", QStringLiteral("Shift_JIS"), QStringLiteral("EUC-JP")),
              "\xA4\xA2");
}

TEST(EncodingConversion, UnknownNamesRaiseInvalidEncoding)
{
    const struct {
        const char *from;
        const char *to;
    } cases[] = {{"utf-8", "latin-9"}, {"x-mac-cyrillic", "utf-8"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        // The message repeats both names as the caller gave them, whichever of the two is unknown.
        EXPECT_EQ(ErrorOf([&] {
                      ConvertEncoding("x", QString::fromLatin1(c.from), QString::fromLatin1(c.to));
                  }),
                  QStringLiteral("Invalid encoding: %1 - %2").arg(c.from, c.to));
    }
    EXPECT_EQ(ErrorOf([] { DecodeText("x", QStringLiteral("cp1252")); }),
              QStringLiteral("Invalid encoding: cp1252"));
}

// Converters are cached; state left by one call must not leak into the next.
TEST(EncodingConversion, CachedConvertersStartEachCallAfresh)
{
    // The input ends in two-byte mode, without the escape back to ASCII. If that mode survived,
    // the next call would read its two bytes as 0x3042 again instead of two plain characters.
    EXPECT_EQ(DecodeText(BYTES("\x1B$B$\""), QStringLiteral("iso-2022-jp")), Utf16({0x3042}));
    EXPECT_EQ(DecodeText(BYTES("$\""), QStringLiteral("iso-2022-jp")), QStringLiteral("$\""));
    // The same with UTF-7: +ImI leaves the base64 run open, and AB must still come out as letters.
    EXPECT_EQ(DecodeText(BYTES("+ImI"), QStringLiteral("utf-7")), Utf16({0x2262}));
    EXPECT_EQ(DecodeText(BYTES("AB"), QStringLiteral("utf-7")), QStringLiteral("AB"));
    // A failed call leaves the converter mid-sequence.
    ErrorOf([] { DecodeText(BYTES("\x81"), QStringLiteral("gb2312")); });
    // After a left-over 0x81 this byte would complete 0x81 0x40, which is 0x4E02 in this encoding.
    EXPECT_EQ(DecodeText(BYTES("\x40"), QStringLiteral("gb2312")), QStringLiteral("@"));
    // 0x3042 switches the encoder to two-byte mode before 0xFFFF makes it fail; the letter a must
    // then come without an escape in front.
    ErrorOf([] { EncodeText(Utf16({0x3042, 0xFFFF}), QStringLiteral("iso-2022-jp")); });
    EXPECT_EQ(EncodeText(QStringLiteral("a"), QStringLiteral("iso-2022-jp")), "a");
}

TEST(EncodingConversion, LongTextsRoundTrip)
{
    const struct {
        const char *encoding;
        QString unit;
    } cases[] = {
        {"utf-8", Utf16({'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00})},
        {"gb2312", Utf16({'a', 0x4E2D, 0x4E02})},
        {"shift_jis", Utf16({'a', 0x3042, 0xFF71})},
        {"utf-7", Utf16({'a', 0x2262, '+'})},
        {"hz-gb-2312", Utf16({'a', 0x4E2D, '~', '\n'})},
        {"utf-16", Utf16({'a', 0xD83D, 0xDE00})},
        {"ibm437", Utf16({'a', 0xC7, 0x2591})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString name = QString::fromLatin1(c.encoding);
        // One utf-8 unit is 1 + 2 + 3 + 4 = 10 bytes, which makes a million bytes in total. Output
        // sized too small, or input cut in the middle of a character or surrogate pair, would show
        // here.
        const QString text = c.unit.repeated(100000);
        const QByteArray bytes = EncodeText(text, name);
        EXPECT_EQ(DecodeText(bytes, name), text);
    }
}

TEST(EncodingSupport, EveryConvertiblePageRoundTripsTheProbeText)
{
    QList<int> unsupported;
    for (const EncodingEntry &e : EncodingTable()) {
        SCOPED_TRACE(e.name);
        const bool supported = CodePageSupported(e.codePage);
        if (!supported)
            unsupported.append(e.codePage);
        // Duplicate names resolve to their first entry, which is what the name-based calls see.
        const int first = FindEncodingByName(QString::fromLatin1(e.name));
        // Support is asked by page number, but the name calls see the first entry: for 50222 the
        // name iso-2022-jp tests page 50220.
        const bool firstSupported = CodePageSupported(EncodingTable()[first].codePage);
        EXPECT_EQ(EncodingSupported(QString::fromLatin1(e.name)), firstSupported);
        EXPECT_EQ(EncodingRoundTrips(QString::fromLatin1(e.name)), firstSupported);
    }
    EXPECT_EQ(unsupported, kUnsupportedCodePages);
    EXPECT_FALSE(EncodingRoundTrips(QStringLiteral("no-such-encoding")));
}

TEST(EncodingSupport, UnsupportedPagesRaiseNotSupported)
{
    for (int codePage : kUnsupportedCodePages) {
        // The result is used as an index unchecked, so the list may hold only pages that are in
        // the table.
        const QString name = QString::fromLatin1(
            EncodingTable()[FindEncodingByCodePage(codePage)].name);
        SCOPED_TRACE(name.toStdString());
        // A known name that cannot be converted gets its own message, apart from the one for names
        // not in the table.
        EXPECT_EQ(ErrorOf([&] { DecodeText("a", name); }),
                  QStringLiteral("The encoding %1 is not supported on this system.").arg(name));
        EXPECT_EQ(ErrorOf([&] { EncodeText(QStringLiteral("a"), name); }),
                  QStringLiteral("The encoding %1 is not supported on this system.").arg(name));
    }
}
