/*
 * Turns a connection into one text line of fields parted by "|" and back again, and keeps such
 * lines in numbered settings slots. AddConnection builds a line through EntryText,
 * StoreConnections writes the list to the slots and LoadConnections reads the filled ones;
 * ParseConnection takes a line apart. EntryText and ParseConnection must agree on the field order
 * and on the padding between fields.
 */
#include "database/dmconnect.h"

#include "core/errors.h"
#include "core/settings.h"
#include "core/translate.h"

QString TdataConnect::ConnectionCaption(const QString &userName, const QString &hostName,
                                        const QString &databaseName)
{
    return userName + QLatin1Char('@') + hostName + QStringLiteral(" at ") + databaseName;
}

// The space before a "|" keeps an empty field from vanishing, because ParseConnection skips empty
// parts: with no host the entry is "1| |shop |ann |UTF8 |3306", so the database stays the third
// part.
QString TdataConnect::EntryText(int driverIndex, const QString &charSet, const QString &userName,
                                const QString &databaseName, const QString &hostName,
                                const QString &port)
{
    const QString p = port.trimmed();
    if (!p.isEmpty()) {
        bool ok = false;
        p.toInt(&ok);
        if (!ok)
            throw VelmoraError(TranslateOr("port_invalid", "The port %s is not a number.", {p}));
    }
    // A "|" inside a value would shift the fields read back.
    auto clean = [](QString s) { return s.replace(QLatin1Char('|'), QLatin1Char(' ')); };
    return QString::number(driverIndex) + QLatin1Char('|') + clean(hostName) + QStringLiteral(" |")
           + clean(databaseName) + QStringLiteral(" |") + clean(userName) + QStringLiteral(" |")
           + clean(charSet) + QStringLiteral(" |") + p;
}

void TdataConnect::LoadConnections(QStringList &list, QStringList &captions)
{
    for (int n = 0; n < MaxSavedConnections; ++n) {
        const QString value = ReadSetting(QStringLiteral("sql_conn_") + QString::number(n));
        if (value.isEmpty())
            continue;
        list << value;
        const QStringList parts = value.split(QLatin1Char('|'));
        captions << parts.value(3) + QLatin1Char('@') + parts.value(1) + QStringLiteral(" at ")
                        + parts.value(2);
    }
}

void TdataConnect::AddConnection(QStringList &list, int driverIndex, const QString &charSet,
                                 const QString &userName, const QString &databaseName,
                                 const QString &hostName, const QString &port)
{
    const QString entry = EntryText(driverIndex, charSet, userName, databaseName, hostName, port);
    // The whole entry is compared, so the same host with another user or port counts as a new
    // connection.
    for (const QString &e : std::as_const(list))
        if (e.compare(entry, Qt::CaseInsensitive) == 0)
            return;
    list << entry;
}

void TdataConnect::StoreConnections(const QStringList &list)
{
    // Past the end of the list value() yields an empty string, so slots left from a longer list
    // are blanked and LoadConnections passes over them.
    for (int n = 0; n < MaxSavedConnections; ++n)
        WriteSetting(QStringLiteral("sql_conn_") + QString::number(n), list.value(n));
}

void TdataConnect::ParseConnection(const QString &entry, int &driverIndex, QString &hostName,
                                   QString &databaseName, QString &userName, QString &charSet,
                                   QString &port)
{
    QStringList parts = entry.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // Takes off the padding, and with it trailing spaces of the value itself. A blank port leaves
    // no part at all, and value(5) then yields an empty string.
    for (int i = 1; i < parts.size(); ++i) {
        QString &p = parts[i];
        while (!p.isEmpty() && p.back().isSpace())
            p.chop(1);
    }
    driverIndex = parts.value(0).toInt();
    hostName = parts.value(1);
    databaseName = parts.value(2);
    userName = parts.value(3);
    charSet = parts.value(4);
    port = parts.value(5);
}
