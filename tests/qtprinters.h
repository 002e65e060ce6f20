// Lets failures print Qt values readably; every test file gets it through the build.
// Text shows printable ASCII as it is and every other code unit as \u{hex}, so invisible
// differences (a carriage return, a byte order mark) show.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"';
    for (QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            *os << char(c.unicode());
        else
            *os << "\\u{" << QString::number(c.unicode(), 16).toStdString() << '}';
    }
    *os << '"';
}

inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '[' << b.toHex(' ').toStdString() << ']';
}

inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{';
    for (int i = 0; i < l.size(); ++i) {
        *os << (i ? ", " : "");
        PrintTo(l[i], os);
    }
    *os << '}';
}
