// Data-access forms: a table described as a designed form (".vform") of the "Java DAO Class"
// or "PHP DAO Class" set, for the form designer to turn into code.
#pragma once
#include <QByteArray>
#include <QMetaType>
#include <QString>

class QDomDocument;
class TDmDatabase;

// CUSTOMER_ID -> CustomerId, "order date" -> OrderDate.
QString ToCamelName(const QString &name);
// Java type of a column by the type the database library reports.
QString JavaTypeForField(QMetaType type);
// Java type from the dialect's "maptypes"; "_check_scale" chooses double or long by scale.
QString JavaTypeForDialect(const QDomDocument &dialect, const QString &typeName, int scale);

// The form file's text; empty when the dialect lacks "sequencecmd", "ongetfields" or
// "ongetpkfields". Raises VelmoraError when the table cannot be read in built-in mode.
QByteArray GenerateJavaForm(TDmDatabase &db, const QString &table, const QString &package);
QByteArray GeneratePHPForm(TDmDatabase &db, const QString &table, const QString &urlOut,
                           bool abstractDAO);
