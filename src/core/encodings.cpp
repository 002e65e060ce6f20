/*
 * Converts text between QString and the byte encodings of a fixed list, using Qt for UTF-8 and ICU
 * or iconv for the rest. A name is looked up in kTable, its code page in kBackends, and the
 * converter comes from a cache that opens it at first use. Decoding converts first and then swaps
 * the few characters where the backend differs from Windows; encoding swaps first and then
 * converts. Converting between two encodings goes through a QString. Bad names, missing converters
 * and unconvertible data are thrown as VelmoraError, while the lookup and support queries answer
 * with an index or a bool.
 */
#include "core/encodings.h"

#include "core/errors.h"
#include "core/translate.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cerrno>
#include <iconv.h>
#include <span>
#include <unordered_map>

namespace {

// The order matters: a lookup takes the first row that matches. Two names occur twice, so
// "iso-2022-jp" means 50220 and "euc-jp" means 20932, while 50222 and 51932 are found by number
// only. A row without a partner in kBackends, such as 10001, is listed but reported as
// unsupported.
const QList<EncodingEntry> kTable = {
    {37, "ibm037"},
    {437, "ibm437"},
    {500, "ibm500"},
    {708, "asmo-708"},
    {720, "dos-720"},
    {737, "ibm737"},
    {775, "ibm775"},
    {850, "ibm850"},
    {852, "ibm852"},
    {855, "ibm855"},
    {857, "ibm857"},
    {858, "ibm00858"},
    {860, "ibm860"},
    {861, "ibm861"},
    {862, "dos-862"},
    {863, "ibm863"},
    {864, "ibm864"},
    {865, "ibm865"},
    {866, "cp866"},
    {869, "ibm869"},
    {870, "ibm870"},
    {874, "windows-874"},
    {875, "cp875"},
    {932, "shift_jis"},
    {936, "gb2312"},
    {949, "ks_c_5601-1987"},
    {950, "big5"},
    {1026, "ibm1026"},
    {1047, "ibm01047"},
    {1140, "ibm01140"},
    {1141, "ibm01141"},
    {1142, "ibm01142"},
    {1143, "ibm01143"},
    {1144, "ibm01144"},
    {1145, "ibm01145"},
    {1146, "ibm01146"},
    {1147, "ibm01147"},
    {1148, "ibm01148"},
    {1149, "ibm01149"},
    {1200, "utf-16"},
    {1201, "unicodefffe"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {1361, "johab"},
    {10000, "macintosh"},
    {10001, "x-mac-japanese"},
    {10002, "x-mac-chinesetrad"},
    {10003, "x-mac-korean"},
    {10004, "x-mac-arabic"},
    {10005, "x-mac-hebrew"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrilic"},
    {10008, "x-mac-chinesesimp"},
    {10010, "x-mac-romanian"},
    {10017, "x-mac-ukrainian"},
    {10021, "x-mac-thai"},
    {10029, "x-mac-ce"},
    {10079, "x-mac-icelandic"},
    {10081, "x-mac-turkish"},
    {10082, "x-mac-croatian"},
    {12000, "utf-32"},
    {12001, "utf-32be"},
    {20000, "x-chinese_cns"},
    {20001, "x-cp20001"},
    {20002, "x_chinese-eten"},
    {20003, "x-cp20003"},
    {20004, "x-cp20004"},
    {20005, "x-cp20005"},
    {20105, "x-ia5"},
    {20106, "x-ia5-german"},
    {20107, "x-ia5-swedish"},
    {20108, "x-ia5-norwegian"},
    {20127, "us-ascii"},
    {20261, "x-cp-20261"},
    {20269, "x-cp-20269"},
    {20273, "ibm273"},
    {20277, "ibm277"},
    {20278, "ibm278"},
    {20280, "ibm280"},
    {20284, "ibm284"},
    {20285, "ibm285"},
    {20290, "ibm290"},
    {20297, "ibm297"},
    {20420, "ibm420"},
    {20423, "ibm423"},
    {20424, "ibm424"},
    {20833, "x-ebcdic-koreanextended"},
    {20838, "ibm-thai"},
    {20866, "koi8-r"},
    {20871, "ibm871"},
    {20880, "ibm880"},
    {20905, "ibm905"},
    {20924, "ibm00924"},
    {20932, "euc-jp"},
    {20936, "x-cp20936"},
    {20949, "x-cp20949"},
    {21025, "cp1025"},
    {21866, "koi8-u"},
    {28591, "iso-8859-1"},
    {28592, "iso-8859-2"},
    {28593, "iso-8859-3"},
    {28594, "iso-8859-4"},
    {28595, "iso-8859-5"},
    {28596, "iso-8859-6"},
    {28597, "iso-8859-7"},
    {28598, "iso-8859-8"},
    {28599, "iso-8859-9"},
    {28603, "iso-8859-13"},
    {28605, "iso-8859-15"},
    {29001, "x-europa"},
    {38598, "iso-8859-8-i"},
    {50220, "iso-2022-jp"},
    {50221, "csiso2022jp"},
    {50222, "iso-2022-jp"},
    {50225, "iso-2022-kr"},
    {50227, "x-cp50227"},
    {51932, "euc-jp"},
    {51936, "euc-cn"},
    {51949, "euc-kr"},
    {52936, "hz-gb-2312"},
    {54936, "gb18030"},
    {57002, "x-iscii-de"},
    {57003, "x-iscii-be"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {57006, "x-iscii-as"},
    {57007, "x-iscii-or"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57010, "x-iscii-gu"},
    {57011, "x-iscii-pa"},
    {65000, "utf-7"},
    {65001, "utf-8"},
};

enum class Backend { Utf8, Icu, Iconv };

// EncodeHz takes its GB pairs from this page, so kBackends must keep a row for it.
constexpr int kGbkCodePage = 936;
// Encode sends this page to EncodeHz; decoding uses the ICU converter named in its row.
constexpr int kHzCodePage = 52936;

// Where a backend table differs from the Windows code page in a few characters: the backend
// yields `backend` where Windows has `windows`. Applied as a permutation, so a character the
// Windows page lacks still fails to encode.
struct CharFix {
    // One UTF-16 unit on each side, so a fix can only name characters up to U+FFFF.
    char16_t backend;
    char16_t windows;
};

// ICU's IBM PC tables rotate 0x1A, 0x1C and 0x7F among the control characters.
constexpr CharFix kPcControlFix[] = {{0x001C, 0x001A}, {0x007F, 0x001C}, {0x001A, 0x007F}};
// glibc's JOHAB has the won sign at 0x5C; Windows keeps the backslash there.
constexpr CharFix kJohabFix[] = {{0x20A9, 0x005C}, {0x005C, 0x20A9}};
// Mac Icelandic is Mac Roman with six letters replaced; glibc's MAC-IS is a different table.
constexpr CharFix kMacIcelandicFix[] = {
    {0x2020, 0x00DD}, {0x00DD, 0x2020}, {0x2039, 0x00D0}, {0x00D0, 0x2039},
    {0x203A, 0x00F0}, {0x00F0, 0x203A}, {0xFB01, 0x00DE}, {0x00DE, 0xFB01},
    {0xFB02, 0x00FE}, {0x00FE, 0xFB02}, {0x2021, 0x00FD}, {0x00FD, 0x2021},
};

struct BackendEntry {
    int codePage;
    Backend kind;
    // Passed unchanged to ucnv_open or iconv_open; not read for the Utf8 kind.
    const char *name;
    // A view, not a copy: the array behind it must live as long as kBackends. Empty means that the
    // backend's result is used as it is.
    std::span<const CharFix> fixes = {};
};

// Every code page of the table that this host can convert. Names are exact converter names,
// never the Windows names: ICU resolves several of those to IBM variants or other encodings.
const BackendEntry kBackends[] = {
    {37, Backend::Icu, "ibm-37_P100-1995"},
    {437, Backend::Iconv, "IBM437"},
    {500, Backend::Icu, "ibm-500_P100-1995"},
    {708, Backend::Icu, "ibm-1089_P100-1995"},
    {720, Backend::Icu, "ibm-720_P100-1997", kPcControlFix},
    {737, Backend::Iconv, "CP737"},
    {775, Backend::Iconv, "IBM775"},
    {850, Backend::Iconv, "IBM850"},
    {852, Backend::Iconv, "IBM852"},
    {855, Backend::Iconv, "IBM855"},
    {857, Backend::Iconv, "IBM857"},
    {858, Backend::Iconv, "IBM858"},
    {860, Backend::Iconv, "IBM860"},
    {861, Backend::Iconv, "IBM861"},
    {862, Backend::Iconv, "IBM862"},
    {863, Backend::Iconv, "IBM863"},
    {864, Backend::Iconv, "IBM864"},
    {865, Backend::Iconv, "IBM865"},
    {866, Backend::Iconv, "IBM866"},
    {869, Backend::Iconv, "IBM869"},
    {870, Backend::Icu, "ibm-870_P100-1995"},
    {874, Backend::Icu, "windows-874-2000"},
    {875, Backend::Icu, "ibm-875_P100-1995"},
    {932, Backend::Iconv, "CP932"},
    {kGbkCodePage, Backend::Icu, "windows-936-2000"},
    {949, Backend::Icu, "windows-949-2000"},
    {950, Backend::Icu, "windows-950-2000"},
    {1026, Backend::Icu, "ibm-1026_P100-1995"},
    {1047, Backend::Icu, "ibm-1047_P100-1995"},
    {1140, Backend::Icu, "ibm-1140_P100-1997"},
    {1141, Backend::Icu, "ibm-1141_P100-1997"},
    {1142, Backend::Icu, "ibm-1142_P100-1997"},
    {1143, Backend::Icu, "ibm-1143_P100-1997"},
    {1144, Backend::Icu, "ibm-1144_P100-1997"},
    {1145, Backend::Icu, "ibm-1145_P100-1997"},
    {1146, Backend::Icu, "ibm-1146_P100-1997"},
    {1147, Backend::Icu, "ibm-1147_P100-1997"},
    {1148, Backend::Icu, "ibm-1148_P100-1997"},
    {1149, Backend::Icu, "ibm-1149_P100-1997"},
    {1200, Backend::Icu, "UTF-16LE"},
    {1201, Backend::Icu, "UTF-16BE"},
    {1250, Backend::Icu, "ibm-5346_P100-1998"},
    {1251, Backend::Icu, "ibm-5347_P100-1998"},
    {1252, Backend::Icu, "ibm-5348_P100-1997"},
    {1253, Backend::Icu, "ibm-5349_P100-1998"},
    {1254, Backend::Icu, "ibm-5350_P100-1998"},
    {1255, Backend::Icu, "ibm-9447_P100-2002"},
    {1256, Backend::Icu, "ibm-9448_X100-2005"},
    {1257, Backend::Icu, "ibm-9449_P100-2002"},
    {1258, Backend::Icu, "ibm-5354_P100-1998"},
    {1361, Backend::Iconv, "JOHAB", kJohabFix},
    {10000, Backend::Icu, "macos-0_2-10.2"},
    {10006, Backend::Icu, "macos-6_2-10.4"},
    {10007, Backend::Icu, "macos-7_3-10.2"},
    {10017, Backend::Iconv, "MAC-UK"},
    {10029, Backend::Icu, "macos-29-10.2"},
    {10079, Backend::Icu, "macos-0_2-10.2", kMacIcelandicFix},
    {10081, Backend::Icu, "macos-35-10.2"},
    {12000, Backend::Icu, "UTF-32LE"},
    {12001, Backend::Icu, "UTF-32BE"},
    {20106, Backend::Iconv, "ISO646-DE"},
    {20107, Backend::Iconv, "ISO646-SE"},
    {20108, Backend::Iconv, "ISO646-NO"},
    {20127, Backend::Icu, "US-ASCII"},
    {20261, Backend::Iconv, "T.61-8BIT"},
    {20269, Backend::Iconv, "ISO_6937"},
    {20273, Backend::Icu, "ibm-273_P100-1995"},
    {20277, Backend::Icu, "ibm-277_P100-1995"},
    {20278, Backend::Icu, "ibm-278_P100-1995"},
    {20280, Backend::Icu, "ibm-280_P100-1995"},
    {20284, Backend::Icu, "ibm-284_P100-1995"},
    {20285, Backend::Icu, "ibm-285_P100-1995"},
    {20290, Backend::Icu, "ibm-290_P100-1995"},
    {20297, Backend::Icu, "ibm-297_P100-1995"},
    {20420, Backend::Icu, "ibm-420_X120-1999"},
    {20423, Backend::Iconv, "IBM423"},
    {20424, Backend::Icu, "ibm-424_P100-1995"},
    {20838, Backend::Icu, "ibm-838_P100-1995"},
    {20866, Backend::Icu, "ibm-878_P100-1996"},
    {20871, Backend::Icu, "ibm-871_P100-1995"},
    {20880, Backend::Iconv, "IBM880"},
    {20905, Backend::Iconv, "IBM905"},
    {20932, Backend::Icu, "euc-jp-2007"},
    {20936, Backend::Icu, "ibm-1383_P110-1999"},
    {20949, Backend::Icu, "ibm-970_P110_P110-2006_U2"},
    {21025, Backend::Icu, "ibm-1025_P100-1995"},
    {21866, Backend::Icu, "ibm-1168_P100-2002"},
    {28591, Backend::Icu, "ISO-8859-1"},
    {28592, Backend::Icu, "ibm-912_P100-1995"},
    {28593, Backend::Icu, "ibm-913_P100-2000"},
    {28594, Backend::Icu, "ibm-914_P100-1995"},
    {28595, Backend::Icu, "ibm-915_P100-1995"},
    {28596, Backend::Icu, "ibm-1089_P100-1995"},
    {28597, Backend::Icu, "ibm-9005_X110-2007"},
    {28598, Backend::Icu, "ibm-5012_P100-1999"},
    {28599, Backend::Icu, "ibm-920_P100-1995"},
    {28603, Backend::Icu, "ibm-921_P100-1995"},
    {28605, Backend::Icu, "ibm-923_P100-1998"},
    {38598, Backend::Icu, "ibm-5012_P100-1999"},
    {50220, Backend::Icu, "ISO_2022,locale=ja,version=0"},
    {50221, Backend::Icu, "ISO_2022,locale=ja,version=1"},
    {50222, Backend::Icu, "ISO_2022,locale=ja,version=3"},
    {50225, Backend::Icu, "ISO_2022,locale=ko,version=0"},
    {50227, Backend::Icu, "ISO_2022,locale=zh,version=0"},
    {51932, Backend::Icu, "euc-jp-2007"},
    {51936, Backend::Icu, "ibm-1383_P110-1999"},
    {51949, Backend::Icu, "ibm-970_P110_P110-2006_U2"},
    {kHzCodePage, Backend::Icu, "HZ"},
    {54936, Backend::Icu, "gb18030"},
    {57002, Backend::Icu, "ISCII,version=0"},
    {57003, Backend::Icu, "ISCII,version=1"},
    {57004, Backend::Icu, "ISCII,version=5"},
    {57005, Backend::Icu, "ISCII,version=6"},
    {57006, Backend::Icu, "ISCII,version=1"},
    {57007, Backend::Icu, "ISCII,version=4"},
    {57008, Backend::Icu, "ISCII,version=7"},
    {57009, Backend::Icu, "ISCII,version=8"},
    {57010, Backend::Icu, "ISCII,version=3"},
    {57011, Backend::Icu, "ISCII,version=2"},
    {65000, Backend::Icu, "UTF-7"},
    {65001, Backend::Utf8, "UTF-8"},
};

// Null means that no converter is assigned to the page, which is a normal answer for some rows of
// kTable. Callers turn it into "unsupported".
const BackendEntry *FindBackend(int codePage)
{
    for (const BackendEntry &b : kBackends)
        if (b.codePage == codePage)
            return &b;
    return nullptr;
}

// Opening converters is slow; each stays open for the whole run. A failed open is remembered
// (ok false) and not retried. Conversions run on the UI thread only, hence no locking.
struct OpenConverter {
    // Serves both directions. DecodeIcu and EncodeIcu each reset their own half before they start,
    // so an earlier failure leaves nothing behind.
    UConverter *icu = nullptr;
    // An iconv descriptor converts one way only, hence the pair. iconv_t(-1) is what iconv_open
    // returns on failure, so the same value marks "not open" and the destructor can skip it.
    iconv_t decoder = iconv_t(-1);
    iconv_t encoder = iconv_t(-1);
    // For UTF-8 this is true with no handle set, since Qt's converter is made anew for each call.
    bool ok = false;
};

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// The byte order is spelled out because plain "UTF-16" brings a byte order mark into play. In host
// order the bytes can be read directly as QChar units, and a QString's units can be passed in
// directly.
constexpr const char *kIconvUtf16 = "UTF-16LE";
#else
constexpr const char *kIconvUtf16 = "UTF-16BE";
#endif

// Owns the handles, keyed by code page. Two pages with the same converter name, such as 20936 and
// 51936, still get one converter each.
class ConverterCache {
public:
    ~ConverterCache()
    {
        for (const auto &[codePage, c] : m_open) {
            if (c.icu)
                ucnv_close(c.icu);
            if (c.decoder != iconv_t(-1))
                iconv_close(c.decoder);
            if (c.encoder != iconv_t(-1))
                iconv_close(c.encoder);
        }
    }

    // The first request for a page opens its converter and stores the result, good or bad; later
    // requests only look it up. The caller has to check ok before using a handle.
    const OpenConverter &get(const BackendEntry &b)
    {
        auto it = m_open.find(b.codePage);
        if (it != m_open.end())
            return it->second;
        OpenConverter c;
        if (b.kind == Backend::Utf8) {
            c.ok = true;
        } else if (b.kind == Backend::Icu) {
            UErrorCode err = U_ZERO_ERROR;
            c.icu = ucnv_open(b.name, &err);
            if (U_SUCCESS(err)) {
                // ICU's default callbacks put substitute characters in place of bad input. The
                // STOP callbacks make the conversion return an error instead, which DecodeIcu and
                // EncodeIcu turn into an exception; without them damaged text would pass
                // unnoticed.
                ucnv_setToUCallBack(c.icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                    &err);
                ucnv_setFromUCallBack(c.icu, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                      &err);
            }
            // ICU calls do nothing when err already holds a failure, so this single test covers
            // opening and both callbacks.
            c.ok = U_SUCCESS(err);
            if (!c.ok && c.icu) {
                ucnv_close(c.icu);
                c.icu = nullptr;
            }
        } else {
            // iconv_open takes the target first and the source second: the decoder goes from the
            // code page to UTF-16, the encoder the other way.
            c.decoder = iconv_open(kIconvUtf16, b.name);
            c.encoder = iconv_open(b.name, kIconvUtf16);
            // A page that opens in one direction only counts as unsupported. The handle that did
            // open stays in the entry, and the destructor closes it.
            c.ok = c.decoder != iconv_t(-1) && c.encoder != iconv_t(-1);
        }
        // OpenConverter has no destructor, so copying it into the map closes nothing; the cache
        // alone releases the handles.
        return m_open.emplace(b.codePage, c).first->second;
    }

private:
    // Node-based: references handed out stay valid while other converters are added.
    std::unordered_map<int, OpenConverter> m_open;
};

// Built at the first call and destroyed at normal program exit, which closes the converters.
ConverterCache &Cache()
{
    static ConverterCache cache;
    return cache;
}

// A translation may be missing (no language loaded); the message must still say something.
QString Message(const char *key, const QString &arg, const char *englishFormat)
{
    QString text = TranslateFmt(QString::fromLatin1(key), {arg});
    if (text.isEmpty())
        text = QString::fromLatin1(englishFormat).arg(arg);
    return text;
}

[[noreturn]] void ThrowInvalidBytes(const QString &name)
{
    throw VelmoraError(
        Message("encoding_invalid_bytes", name, "The data is not valid text in the encoding %1."));
}

[[noreturn]] void ThrowUnrepresentable(const QString &name)
{
    throw VelmoraError(
        Message("encoding_unrepresentable", name,
                "The text contains characters that the encoding %1 cannot represent."));
}

// Covers both a page without a row in kBackends and a converter that this host's library could not
// open.
[[noreturn]] void ThrowUnsupported(const QString &name)
{
    throw VelmoraError(
        Message("encoding_unsupported", name, "The encoding %1 is not supported on this system."));
}

// Takes one name, or both names joined by " - " when it comes from ConvertEncoding.
[[noreturn]] void ThrowInvalidName(const QString &names)
{
    throw VelmoraError(Message("invalid_enc", names, "Invalid encoding: %1"));
}

// Changes the text in place. toWindows is true after decoding and false before encoding, so the
// same rows serve both directions.
void ApplyFixes(QString &text, std::span<const CharFix> fixes, bool toWindows)
{
    // Leaving here also keeps the string shared with the caller's; the loop below iterates by
    // reference, which makes QString detach and copy.
    if (fixes.empty())
        return;
    for (QChar &ch : text) {
        for (const CharFix &f : fixes) {
            const char16_t from = toWindows ? f.backend : f.windows;
            if (ch.unicode() == from) {
                ch = QChar(toWindows ? f.windows : f.backend);
                // Each character may be replaced once only. With kPcControlFix a decoded 0x1C
                // becomes 0x1A by the first row; without the break the third row would then turn
                // that 0x1A into 0x7F.
                break;
            }
        }
    }
}

QString DecodeUtf8(const QByteArray &bytes, const QString &name)
{
    // ConvertInitialBom: a byte order mark stays part of the text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    // The conversion runs when decode's result is assigned to a QString, so hasError means
    // something only after this line. Being stateless, the decoder also reports a sequence cut off
    // at the end of the bytes instead of keeping it for a next call.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        ThrowInvalidBytes(name);
    return text;
}

QByteArray EncodeUtf8(const QString &text, const QString &name)
{
    // Without the WriteBom flag no byte order mark is added; one is written only when the text
    // itself contains it. Stateless makes a high surrogate at the very end an error.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        ThrowUnrepresentable(name);
    return bytes;
}

QString DecodeIcu(UConverter *cnv, const QByteArray &bytes, const QString &name)
{
    // The converter is shared between calls, and one that ended in an exception may have left it
    // in the middle of a character or in a shifted state.
    ucnv_resetToUnicode(cnv);
    // Room for one unit per byte and 16 spare: 4 bytes give 20 units. This is a first guess, not a
    // limit, as the loop enlarges it. The content is uninitialised, so only the first "written"
    // units count.
    QString text(bytes.size() + 16, Qt::Uninitialized);
    const char *src = bytes.constData();
    const char *srcEnd = src + bytes.size();
    qsizetype written = 0;
    for (;;) {
        // Computed again in each round because resize may move the buffer. src is not reset: ICU
        // has advanced it past the bytes already consumed.
        UChar *dst = reinterpret_cast<UChar *>(text.data()) + written;
        UChar *const dstStart = dst;
        UChar *dstEnd = reinterpret_cast<UChar *>(text.data()) + text.size();
        // Must start clean in each round, as ICU returns at once when it is handed an earlier
        // failure, the overflow included.
        UErrorCode err = U_ZERO_ERROR;
        // The "true" says that no more input follows, so a character cut off at the end is an
        // error rather than kept for later.
        ucnv_toUnicode(cnv, &dst, dstEnd, &src, srcEnd, nullptr, true, &err);
        written += dst - dstStart;
        // Running out of room is not a failure: the units written so far stay, the buffer doubles
        // (20 to 40) and the conversion goes on from src.
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() * 2);
            continue;
        }
        if (U_FAILURE(err))
            ThrowInvalidBytes(name);
        break;
    }
    text.truncate(written);
    return text;
}

QByteArray EncodeIcu(UConverter *cnv, const QString &text, const QString &name)
{
    ucnv_resetFromUnicode(cnv);
    // The ICU macro allows for 10 extra characters: 5 units at no more than 2 bytes each give (5 +
    // 10) * 2 + 16 = 46 bytes. Should that not be enough, the loop doubles it.
    QByteArray bytes(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(cnv)) + 16,
                     Qt::Uninitialized);
    const UChar *src = reinterpret_cast<const UChar *>(text.utf16());
    const UChar *srcEnd = src + text.size();
    qsizetype written = 0;
    for (;;) {
        char *dst = bytes.data() + written;
        char *const dstStart = dst;
        UErrorCode err = U_ZERO_ERROR;
        // Flushing with "true" also writes the closing sequence of stateful encodings, such as the
        // return to ASCII in ISO-2022-JP, and makes an unpaired surrogate at the end an error.
        ucnv_fromUnicode(cnv, &dst, bytes.data() + bytes.size(), &src, srcEnd, nullptr, true, &err);
        written += dst - dstStart;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        if (U_FAILURE(err))
            ThrowUnrepresentable(name);
        break;
    }
    bytes.truncate(written);
    return bytes;
}

// Runs iconv over the whole input, growing the output; false on EILSEQ/EINVAL.
bool RunIconv(iconv_t cd, const char *in, size_t inLeft, QByteArray &out)
{
    // With null arguments iconv returns to its initial state, dropping whatever a former, possibly
    // failed, run left in the shared descriptor.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Twice the input plus 16 bytes, so 10 bytes in give 36 out. This suits a single-byte page
    // decoded to UTF-16; other cases grow in the loop.
    out.resize(qsizetype(inLeft) * 2 + 16);
    char *src = const_cast<char *>(in);
    size_t written = 0;
    // The work has two phases: first the input is consumed, then one more call with null input
    // lets the converter write what it still holds and its closing shift sequence. That call can
    // run out of room too, so it shares the loop and its growth.
    bool flushing = false;
    for (;;) {
        char *dst = out.data() + written;
        size_t dstLeft = size_t(out.size()) - written;
        char *const dstStart = dst;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                                   : iconv(cd, &src, &inLeft, &dst, &dstLeft);
        // Counted before the result is tested, because iconv may have written output before it
        // stopped with E2BIG.
        written += size_t(dst - dstStart);
        if (rc == size_t(-1)) {
            // Only E2BIG can be cured, by more room. iconv has already moved src and inLeft, so
            // the next round resumes where this one stopped.
            if (errno != E2BIG)
                return false;
            out.resize(out.size() * 2);
            continue;
        }
        if (flushing)
            break;
        flushing = true;
    }
    out.truncate(qsizetype(written));
    return true;
}

QString DecodeIconv(iconv_t cd, const QByteArray &bytes, const QString &name)
{
    QByteArray utf16;
    if (!RunIconv(cd, bytes.constData(), size_t(bytes.size()), utf16))
        ThrowInvalidBytes(name);
    // The buffer holds bytes, two to a unit, hence the division. QString copies them, so utf16 may
    // go out of scope.
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

QByteArray EncodeIconv(iconv_t cd, const QString &text, const QString &name)
{
    QByteArray bytes;
    // iconv counts bytes, so the number of UTF-16 units is doubled.
    if (!RunIconv(cd, reinterpret_cast<const char *>(text.utf16()), size_t(text.size()) * 2, bytes))
        ThrowUnrepresentable(name);
    return bytes;
}

// The reference points into the constant kTable and stays valid for the run. An unknown name
// throws, so callers need no check.
const EncodingEntry &EntryByName(const QString &name)
{
    const int index = FindEncodingByName(name);
    if (index < 0)
        ThrowInvalidName(name);
    return kTable[index];
}

// Returns only when the converter is usable: *open then points at a cache entry whose ok is true.
// Decode and Encode can therefore use the handles without testing them.
const BackendEntry &BackendFor(const EncodingEntry &entry, const OpenConverter **open)
{
    const QString name = QString::fromLatin1(entry.name);
    const BackendEntry *b = FindBackend(entry.codePage);
    if (!b)
        ThrowUnsupported(name);
    *open = &Cache().get(*b);
    if (!(*open)->ok)
        ThrowUnsupported(name);
    return *b;
}

QString Decode(const QByteArray &bytes, const EncodingEntry &entry)
{
    const OpenConverter *open = nullptr;
    const BackendEntry &b = BackendFor(entry, &open);
    // Errors show the table's spelling of the name, not the one the caller typed.
    const QString name = QString::fromLatin1(entry.name);
    QString text;
    switch (b.kind) {
    case Backend::Utf8:
        text = DecodeUtf8(bytes, name);
        break;
    case Backend::Icu:
        text = DecodeIcu(open->icu, bytes, name);
        break;
    case Backend::Iconv:
        text = DecodeIconv(open->decoder, bytes, name);
        break;
    }
    // Some converters accept a lone shift or escape ("+" in UTF-7) and yield nothing; a file
    // must never silently turn into an empty text.
    if (text.isEmpty() && !bytes.isEmpty())
        ThrowInvalidBytes(name);
    // Comes after the conversion, since the fixes are written in terms of the characters that the
    // backend yields.
    ApplyFixes(text, b.fixes, true);
    return text;
}

// ICU's HZ encoder writes "~~" inside GB mode, opens with a redundant "~}" and leaves a text
// that ends in GB mode unterminated. HZ is simple enough to write from GBK here instead; ICU's
// HZ decoder reads the GB pairs with the same GBK table.
QByteArray EncodeHz(const QString &text, const QString &name)
{
    // The HZ entry which Encode has already looked up is no help here: the pairs come from the GBK
    // converter, which has its own cache entry and may be missing on its own.
    const OpenConverter &gbk = Cache().get(*FindBackend(kGbkCodePage));
    if (!gbk.ok)
        ThrowUnsupported(name);
    QByteArray out;
    out.reserve(text.size() + 16);
    // Whether the output is between "~{" and "~}", where bytes are read in pairs.
    bool gb = false;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            // ASCII, line breaks included, is written outside GB mode, so the mode is closed
            // first.
            if (gb) {
                out.append("~}");
                gb = false;
            }
            // A tilde starts an escape in HZ, so a literal one is doubled.
            out.append(u == '~' ? "~~" : QByteArray(1, char(u)));
            ++i;
            continue;
        }
        // Collects the whole stretch of non-ASCII units for one converter call. This also keeps
        // the two halves of a surrogate pair together, so that ICU sees the complete character.
        qsizetype end = i;
        while (end < text.size() && text[end].unicode() >= 0x80)
            ++end;
        const QByteArray run = EncodeIcu(gbk.icu, text.mid(i, end - i), name);
        // Only GB2312-area pairs (both bytes 0xA1-0xFE) have a 7-bit form.
        for (char c : run)
            if (uchar(c) < 0xA1 || uchar(c) > 0xFE)
                ThrowUnrepresentable(name);
        if (!gb) {
            out.append("~{");
            gb = true;
        }
        // Clearing the top bit gives the 7-bit form. U+4E2D is D6 D0 in GBK and becomes 56 50,
        // "VP"; the text "a" followed by it is written as "a~{VP~}".
        for (char c : run)
            out.append(char(c & 0x7F));
        i = end;
    }
    // A text that ends in non-ASCII still has to return to ASCII mode, or whatever is appended
    // would be read as pairs.
    if (gb)
        out.append("~}");
    return out;
}

QByteArray Encode(const QString &text, const EncodingEntry &entry)
{
    const OpenConverter *open = nullptr;
    const BackendEntry &b = BackendFor(entry, &open);
    const QString name = QString::fromLatin1(entry.name);
    // A copy, because ApplyFixes works in place. The fixes go first here, the reverse of Decode,
    // so that the backend gets the characters its own table knows.
    QString input = text;
    ApplyFixes(input, b.fixes, false);
    if (b.kind == Backend::Utf8)
        return EncodeUtf8(input, name);
    if (b.kind == Backend::Iconv)
        return EncodeIconv(open->encoder, input, name);
    return b.codePage == kHzCodePage ? EncodeHz(input, name) : EncodeIcu(open->icu, input, name);
}

} // namespace

const QList<EncodingEntry> &EncodingTable() { return kTable; }

// The index is a row of EncodingTable() and equally a position in ListEncodings(), which keeps the
// same order. -1 when the name is unknown.
int FindEncodingByName(const QString &name)
{
    for (qsizetype i = 0; i < kTable.size(); ++i)
        if (name.compare(QLatin1StringView(kTable[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int FindEncodingByCodePage(int codePage)
{
    for (qsizetype i = 0; i < kTable.size(); ++i)
        if (kTable[i].codePage == codePage)
            return int(i);
    return -1;
}

// Lists the table as it stands: names that occur twice appear twice, and unsupported ones are
// included.
QStringList ListEncodings()
{
    QStringList names;
    names.reserve(kTable.size());
    for (const EncodingEntry &e : kTable)
        names.append(QString::fromLatin1(e.name));
    return names;
}

bool CodePageSupported(int codePage)
{
    // True needs a backend row, a table row and a converter that opens. The cheap lookups go
    // first; the first query for a page may open its converter, and later ones use the stored
    // result.
    const BackendEntry *b = FindBackend(codePage);
    return b && FindEncodingByCodePage(codePage) >= 0 && Cache().get(*b).ok;
}

bool EncodingSupported(const QString &name)
{
    const int index = FindEncodingByName(name);
    return index >= 0 && CodePageSupported(kTable[index].codePage);
}

// Throws for an unknown name, an encoding this host cannot convert and bytes that are not valid in
// it; there is no partial result.
QString DecodeText(const QByteArray &bytes, const QString &encoding)
{
    return Decode(bytes, EntryByName(encoding));
}

QByteArray EncodeText(const QString &text, const QString &encoding)
{
    return Encode(text, EntryByName(encoding));
}

QByteArray ConvertEncoding(const QByteArray &text, const QString &fromName, const QString &toName)
{
    const int from = FindEncodingByName(fromName);
    const int to = FindEncodingByName(toName);
    // Both names are checked before any conversion, so the message can show the pair. Equal names
    // are not a shortcut: the bytes are still decoded and encoded again, which checks them.
    if (from < 0 || to < 0)
        ThrowInvalidName(fromName + QStringLiteral(" - ") + toName);
    return Encode(Decode(text, kTable[from]), kTable[to]);
}

// Sends letters and digits from UTF-8 to the encoding and back and compares the bytes. The result
// says nothing about other characters. An unknown or unsupported name gives false, as its
// exception is caught here.
bool EncodingRoundTrips(const QString &name)
{
    static const QByteArray kProbe = QByteArrayLiteral(
        "ABCDEFGHIJKLMNOPQRSTUVXYZW0123456789abcdefghijklmnopqrstuvxyzw");
    try {
        return ConvertEncoding(ConvertEncoding(kProbe, QStringLiteral("utf-8"), name), name,
                               QStringLiteral("utf-8"))
               == kProbe;
    } catch (const VelmoraError &) {
        return false;
    }
}
