// A small element tree read with QXmlStreamReader for component sets and form files. Unlike
// QDomDocument of Qt 6.4 it keeps text that is only blanks (a template that is one line
// break, a caption of one space), and it refuses documents nested deeper than a form can be.
#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <vector>

struct TXmlElement {
    QString Name;
    QList<QPair<QString, QString>> Attributes;
    // The element's content in document order: text pieces and child elements.
    struct TPart {
        QString Text;
        std::unique_ptr<TXmlElement> Element; // null for a text piece
    };
    std::vector<TPart> Content;

    // The value of the first attribute of that name in any case; Found tells whether there is one.
    QString Attribute(const QString &name, bool *found = nullptr) const;
    // All text inside the element, its children's included.
    QString Text() const;
    // The child elements in order.
    QList<const TXmlElement *> Elements() const;
};

// The document element, or nullptr with Error set: "line L, column C: message".
std::unique_ptr<TXmlElement> ReadXmlTree(const QByteArray &xml, QString &error, int maxDepth = 400);
