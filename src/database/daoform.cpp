// Fields come from the dialect's "ongetfields"/"ongetpkfields" queries, or without a dialect
// from one row of the table and the driver's primary index.
#include "database/daoform.h"

#include "core/errors.h"
#include "database/databases.h"

#include <QDomDocument>
#include <QList>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamWriter>

// A separator is dropped and raises the next letter; other letters are lowered, so "customerId"
// becomes "Customerid". The first character is never taken as a separator: "_x__y1" gives "_xY1",
// the leading "_" having used up the first capital.
QString ToCamelName(const QString &name)
{
    QString out;
    bool upper = true;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (i > 0
            && (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.')
                || c == QLatin1Char('_'))) {
            upper = true;
            continue;
        }
        out += upper ? c.toUpper() : c.toLower();
        upper = false;
    }
    return out;
}

QString JavaTypeForField(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QUuid:
    case QMetaType::UnknownType:
        return QStringLiteral("String");
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    // Java's byte is signed and ends at 127, so the unsigned 8-bit type needs short.
    case QMetaType::UChar:
        return QStringLiteral("short");
    case QMetaType::Int:
        return QStringLiteral("int");
    // Unsigned values above 2147483647 do not fit Java's int.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("long");
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::Float:
        return QStringLiteral("float");
    case QMetaType::Double:
        return QStringLiteral("double");
    case QMetaType::QDate:
        return QStringLiteral("Date");
    case QMetaType::QTime:
        return QStringLiteral("Time");
    case QMetaType::QDateTime:
        return QStringLiteral("Timestamp");
    // Binary data and whatever else has no simple Java counterpart.
    default:
        return QStringLiteral("byte[]");
    }
}

// Goes through the children of the first "maptypes" element, whatever their tags, and the first
// match wins. Without that element the loop has nothing to visit and the answer is "String", as
// for an unlisted type.
QString JavaTypeForDialect(const QDomDocument &dialect, const QString &typeName, int scale)
{
    const QDomElement map =
        dialect.elementsByTagName(QStringLiteral("maptypes")).item(0).toElement();
    for (QDomElement e = map.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.attribute(QStringLiteral("type")).compare(typeName.trimmed(), Qt::CaseInsensitive)
            != 0)
            continue;
        const QString java = e.attribute(QStringLiteral("javatype"));
        // One database type can serve whole and fractional numbers: scale 2 gives double, scale 0
        // gives long.
        if (java == QLatin1String("_check_scale"))
            return scale > 0 ? QStringLiteral("double") : QStringLiteral("long");
        return java;
    }
    return QStringLiteral("String");
}

namespace {

struct TField {
    QString Name, JavaType;
    bool Key = false;
};

// What ReadTable hands to Build. Dialect also decides which properties Build writes; Sequence
// stays empty in built-in mode.
struct TTableInfo {
    QList<TField> Fields;
    QString Sequence;
    bool Dialect = false;
};

// found tells a missing tag from an empty one, since both give an empty text.
QString DialectText(const QDomDocument &d, const char *tag, bool &found)
{
    const QDomNodeList nodes = d.elementsByTagName(QString::fromLatin1(tag));
    found = nodes.count() > 0;
    return nodes.item(0).toElement().text();
}

// False when the dialect lacks what dialect mode needs.
bool ReadTable(TDmDatabase &db, const QString &table, TTableInfo &info)
{
    info.Dialect = db.Dialect != nullptr;
    if (!info.Dialect) {
        // Only the column descriptions are needed, so one row is enough. The limit differs by
        // driver: Firebird wants it right after "select", which means a new statement, and Oracle
        // uses a condition. ODBC gets none, as the database behind it may speak any dialect.
        QString sql = QStringLiteral("select * from ") + db.QuoteTable(table);
        if (db.DriverIndex == drvFirebird)
            sql = QStringLiteral("select first 1 * from ") + db.QuoteTable(table);
        else if (db.DriverIndex == drvOracle)
            sql += QStringLiteral(" where rownum<=1");
        else if (db.DriverIndex != drvODBC)
            sql += QStringLiteral(" limit 1");
        QStringList keys;
        db.GetPrimaryKeyFields(table, keys);
        auto q = db.NewQuery();
        const bool ok = q->exec(sql);
        // The error text and the record are copied out before the query is destroyed, and the
        // query goes before the rollback. The rollback also runs after a failed query, ahead of
        // the throw.
        const QString error = ok ? QString() : SqlErrorText(q->lastError());
        const QSqlRecord rec = q->record();
        q.reset();
        db.RollbackRetaining();
        if (!ok)
            throw VelmoraError(error);
        // The record describes the columns even when the table has no rows.
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            bool key = false;
            // Compared without case here, while dialect mode below wants an exact match. Every
            // column of a compound key is marked.
            for (const QString &k : std::as_const(keys))
                key = key || k.compare(f.name(), Qt::CaseInsensitive) == 0;
            info.Fields.append({f.name(), JavaTypeForField(f.metaType()), key});
        }
        return true;
    }
    const QDomDocument &d = *db.Dialect;
    bool hasSeq = false, hasFields = false, hasKeys = false;
    info.Sequence = DialectText(d, "sequencecmd", hasSeq);
    const QString fieldsSql = DialectText(d, "ongetfields", hasFields);
    const QString keysSql = DialectText(d, "ongetpkfields", hasKeys);
    // Only the presence of the tags counts, and it is settled before any query runs.
    if (!hasSeq || !hasFields || !hasKeys)
        return false;
    // The dialect's field query must return type, name and scale in this order. A null scale reads
    // as 0, so "_check_scale" then chooses long.
    struct TRaw {
        QString Type, Name;
        int Scale;
    };
    QList<TRaw> raw;
    {
        // The block destroys the query before the rollback. A query that fails is not raised in
        // this mode; it just adds no rows.
        auto q = db.NewQuery();
        if (q->exec(TDmDatabase::FormatWords(fieldsSql, table)))
            while (q->next())
                raw.append({q->value(0).toString().trimmed(), q->value(1).toString().trimmed(),
                            q->value(2).toInt()});
    }
    db.RollbackRetaining();
    QStringList keys;
    {
        // Takes the key names from the first column, one per row. They are trimmed like the field
        // names, because padding from fixed-width columns would spoil the exact match below.
        auto q = db.NewQuery();
        if (q->exec(TDmDatabase::FormatWords(keysSql, table)))
            while (q->next())
                keys << q->value(0).toString().trimmed();
    }
    db.RollbackRetaining();
    for (const TRaw &r : std::as_const(raw))
        info.Fields.append({r.Name, JavaTypeForDialect(d, r.Type, r.Scale), keys.contains(r.Name)});
    return true;
}

// writeCharacters escapes markup in the value, so names can be passed as they are. An empty value
// still writes the element.
void Property(QXmlStreamWriter &w, const QString &name, const QString &value)
{
    w.writeStartElement(QStringLiteral("property"));
    w.writeAttribute(QStringLiteral("name"), name);
    w.writeCharacters(value);
    w.writeEndElement();
}

// Writes one object for the table with a nested object for each field. Package, abstractDAO and
// the sequence property appear only in dialect mode, the first just for Java and the second just
// for PHP.
QByteArray Build(const TTableInfo &info, const QString &table, bool java, const QString &package,
                 const QString &urlOut, bool abstractDAO)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("objects"));
    // The attribute is always written, but holds a value only for PHP in dialect mode.
    w.writeAttribute(QStringLiteral("urlout"), info.Dialect && !java ? urlOut : QString());
    w.writeAttribute(QStringLiteral("componentset"),
                     java ? QStringLiteral("Java DAO Class") : QStringLiteral("PHP DAO Class"));
    w.writeStartElement(QStringLiteral("object"));
    w.writeAttribute(QStringLiteral("type"),
                     java ? QStringLiteral("JDBC DAO") : QStringLiteral("PDO DAO"));
    if (info.Dialect && java)
        Property(w, QStringLiteral("package"), package);
    Property(w, QStringLiteral("tablename"), table);
    Property(w, QStringLiteral("displayleft"), QStringLiteral("10"));
    Property(w, QStringLiteral("displaytop"), QStringLiteral("10"));
    Property(w, QStringLiteral("displaywidth"), QStringLiteral("290"));
    if (info.Dialect) {
        if (!java && abstractDAO)
            Property(w, QStringLiteral("abstractDAO"), QStringLiteral("TRUE"));
        Property(w, java ? QStringLiteral("sequenceSQL") : QStringLiteral("generatorSQL"),
                 info.Sequence);
    }
    // Each field takes 20 units: three fields give height 60 and tops 0, 20 and 40 in the loop
    // below.
    Property(w, QStringLiteral("displayheight"), QString::number(info.Fields.size() * 20));
    for (int i = 0; i < info.Fields.size(); ++i) {
        const TField &f = info.Fields[i];
        w.writeStartElement(QStringLiteral("object"));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("Field"));
        Property(w, QStringLiteral("name"), f.Name);
        Property(w, java ? QStringLiteral("javaname") : QStringLiteral("phpname"),
                 ToCamelName(f.Name));
        if (java)
            Property(w, QStringLiteral("javatype"), f.JavaType);
        // A column outside the key gets an empty value, not "FALSE".
        Property(w, QStringLiteral("primarykey"), f.Key ? QStringLiteral("TRUE") : QString());
        Property(w, QStringLiteral("displayleft"), QStringLiteral("10"));
        Property(w, QStringLiteral("displaytop"), QString::number(i * 20));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

// The package reaches the form only when the database has a dialect. The two empty arguments
// belong to the PHP form, and Build does not use them here.
QByteArray GenerateJavaForm(TDmDatabase &db, const QString &table, const QString &package)
{
    TTableInfo info;
    if (!ReadTable(db, table, info))
        return {};
    return Build(info, table, true, package, QString(), false);
}

// Shares ReadTable with the Java form, so the Java types are worked out here too, but Build leaves
// them out.
QByteArray GeneratePHPForm(TDmDatabase &db, const QString &table, const QString &urlOut,
                           bool abstractDAO)
{
    TTableInfo info;
    if (!ReadTable(db, table, info))
        return {};
    return Build(info, table, false, QString(), urlOut, abstractDAO);
}
