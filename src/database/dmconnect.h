// The recent connections kept in the settings as "sql_conn_0" .. "sql_conn_19": driver, host,
// database, user, character set and port. Passwords are never kept.
#pragma once
#include <QString>
#include <QStringList>

constexpr int MaxSavedConnections = 20;

class TdataConnect {
public:
    // Appends the saved entries to List and one caption per entry ("user@host at database").
    void LoadConnections(QStringList &list, QStringList &captions);
    // Appends the entry unless one equal ignoring case is there. Raises VelmoraError for a port
    // that is not a number.
    void AddConnection(QStringList &list, int driverIndex, const QString &charSet,
                       const QString &userName, const QString &databaseName,
                       const QString &hostName, const QString &port);
    // Writes the first 20 entries; later slots are emptied.
    void StoreConnections(const QStringList &list);
    static QString ConnectionCaption(const QString &userName, const QString &hostName,
                                     const QString &databaseName);
    static QString EntryText(int driverIndex, const QString &charSet, const QString &userName,
                             const QString &databaseName, const QString &hostName,
                             const QString &port);
    static void ParseConnection(const QString &entry, int &driverIndex, QString &hostName,
                                QString &databaseName, QString &userName, QString &charSet,
                                QString &port);
};
