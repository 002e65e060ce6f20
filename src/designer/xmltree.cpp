// The element tree: built without recursion, so a deep document costs no stack.
#include "designer/xmltree.h"

#include <QXmlStreamReader>

// Turns XML bytes into a tree of TXmlElement nodes and answers questions about it. ReadXmlTree
// pulls tokens from QXmlStreamReader and keeps the path of open elements in a vector, so nesting
// costs heap and not call stack while reading. A node owns its children through Content, and the
// pointers Elements hands out live only as long as the tree. Text calls itself once per level, so
// the depth limit set while reading bounds that recursion too.
QString TXmlElement::Attribute(const QString &name, bool *found) const
{
    for (const auto &[n, v] : Attributes)
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return v;
        }
    if (found)
        *found = false;
    return QString();
}

QString TXmlElement::Text() const
{
    QString out;
    // Content mixes both kinds in document order: x, then a child holding y, then z gives "xyz".
    for (const TPart &p : Content)
        out += p.Element ? p.Element->Text() : p.Text;
    return out;
}

QList<const TXmlElement *> TXmlElement::Elements() const
{
    QList<const TXmlElement *> out;
    for (const TPart &p : Content)
        if (p.Element)
            out << p.Element.get();
    return out;
}

std::unique_ptr<TXmlElement> ReadXmlTree(const QByteArray &xml, QString &error, int maxDepth)
{
    QXmlStreamReader reader(xml);
    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // open holds the ancestors of the new element: with maxDepth 2 the third level finds
            // two of them and is refused.
            if (int(open.size()) >= maxDepth) {
                error = QStringLiteral("line %1, column %2: elements nested more than %3 deep")
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(maxDepth);
                return nullptr;
            }
            auto e = std::make_unique<TXmlElement>();
            e->Name = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
                e->Attributes.append({a.qualifiedName().toString(), a.value().toString()});
            // Taken before the move empties e. The node stays at this address even when its
            // parent's Content grows, because the vector moves only the owning pointers.
            TXmlElement *raw = e.get();
            if (open.empty())
                root = std::move(e);
            else
                open.back()->Content.push_back({QString(), std::move(e)});
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (!open.empty()) {
                auto &content = open.back()->Content;
                // A comment or a CDATA section splits text into several tokens. Joining them keeps
                // one piece per run: "a", a comment, "b" is stored as "ab".
                if (!content.empty() && !content.back().Element)
                    content.back().Text += reader.text();
                else
                    content.push_back({reader.text().toString(), nullptr});
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        error = QStringLiteral("line %1, column %2: %3")
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber())
                    .arg(reader.errorString());
        return nullptr;
    }
    if (!root) {
        error = QStringLiteral("line %1, column %2: the document has no element")
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber());
        return nullptr;
    }
    return root;
}
