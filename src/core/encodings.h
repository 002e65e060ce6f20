// The encoding table (Windows code page numbers and names) and the one conversion service.
// Every byte<->text conversion of user files goes through here.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

struct EncodingEntry {
    int codePage; // Windows code page number
    const char *name; // lower-case name as shown in the encoding menu and stored in "encoding"
};

// The 140 entries in ascending code page order.
const QList<EncodingEntry> &EncodingTable();

// Case-insensitive, first match; -1 when the name is not in the table.
int FindEncodingByName(const QString &name);
// Index of the entry with that code page; -1 when absent.
int FindEncodingByCodePage(int codePage);

// The 140 names in table order.
QStringList ListEncodings();

// True when the host has a converter for the entry (ICU or iconv).
bool EncodingSupported(const QString &name);
// The same by code page, for the entries that share a name with an earlier one.
bool CodePageSupported(int codePage);

// Bytes in FromName -> bytes in ToName. Names not in the table raise VelmoraError with
// TranslateFmt("invalid_enc", [From + " - " + To]). Bytes invalid in the source encoding and
// characters the target cannot represent raise VelmoraError naming the encoding.
QByteArray ConvertEncoding(const QByteArray &text, const QString &fromName, const QString &toName);

// Decode bytes in the named encoding to text, strictly (errors as above).
QString DecodeText(const QByteArray &bytes, const QString &encoding);
// Encode text in the named encoding, strictly (errors as above).
QByteArray EncodeText(const QString &text, const QString &encoding);

// The round-trip check of the encoding menu: the fixed test text from "utf-8" to the
// encoding and back must come back unchanged. False for unsupported pages.
bool EncodingRoundTrips(const QString &name);
