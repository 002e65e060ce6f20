// Fuzzes the template language: the input is a "default" template and, after NUL bytes, the
// templates "a", "b" and "c" of every component, expanded over a small form that holds every
// kind of value, children, menu items and event code. Any outcome but a crash or a hang is
// fine: a template may fail with a message.
#include "core/errors.h"
#include "core/templateexpand.h"
#include "core/visualinstance.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Makes a property and moves it into C, which owns it from then on; the raw pointer from
// AddOwnProperty is passed back for convenience only.
TVisualProperty *prop(TVisualComponent *c, const char *name, int type, int onChange = ckNone)
{
    auto p = std::make_unique<TVisualProperty>();
    p->Name = QString::fromLatin1(name);
    p->PropType = type;
    p->OnChange = onChange;
    return c->AddOwnProperty(std::move(p));
}

// The form each input is expanded over. Root is declared last and so destroyed first, while the
// components its instances point to still exist in the set.
struct TForm {
    TComponentSet set;
    QList<TVisualComponent *> components;
    std::unique_ptr<TVisualInstance> root;

    TForm()
    {
        for (const char *name : {"Root", "Box", "Item"}) {
            auto c = std::make_unique<TVisualComponent>();
            c->Name = QString::fromLatin1(name);
            c->DisplayControl = c->Name == u"Item" ? dcButton : dcPanel;
            c->IsRoot = c->Name == u"Root";
            components << set.Add(std::move(c));
        }
        // All three components get the same properties and the same event, so a template may ask
        // any instance for any of them.
        for (TVisualComponent *c : components) {
            prop(c, "name", ptString);
            prop(c, "text", ptMultiline, ckSetLabel);
            prop(c, "width", ptInteger, ckSetWidth);
            prop(c, "left", ptHtmlCoord, ckSetLeft);
            prop(c, "color", ptColor, ckSetColor);
            prop(c, "font", ptFont, ckSetFont);
            prop(c, "set", ptSet);
            prop(c, "kind", ptEnum);
            prop(c, "menu", ptMenu);
            auto e = std::make_unique<TVisualEvent>();
            e->Name = QStringLiteral("onclick");
            // This "a" belongs to the event and stays fixed, unlike the component declarations
            // "a", "b" and "c" that each run overwrites.
            e->Declarations.Append(QStringLiteral("a"), QStringLiteral("[%this.onclick%]"));
            c->AddOwnEvent(std::move(e));
        }
        root = std::make_unique<TVisualInstance>(components[0]);
        root->SetProperty(QStringLiteral("width"), QStringLiteral("300"));
        root->SetProperty(QStringLiteral("font"), QStringLiteral("255-10-Arial-\"-13\"-BI"));
        // The doubled bar leaves an empty entry between x and y.
        root->SetProperty(QStringLiteral("set"), QStringLiteral("x||y|z"));
        root->SetEventCode(QStringLiteral("onclick"), QStringLiteral("go();\nback();"));
        // Each round adds a box that holds one inner box and one menu item. The round number
        // varies the values: left is 7px, 50%, 7px and the colour is 0, 4000000, 8000000.
        for (int i = 0; i < 3; ++i) {
            auto *box = new TVisualInstance(components[1]);
            box->SetParent(root.get());
            box->SetProperty(QStringLiteral("left"),
                             i == 1 ? QStringLiteral("50%") : QStringLiteral("7px"));
            box->SetProperty(QStringLiteral("text"), QStringLiteral("a b\n\"c\"\\"));
            box->SetProperty(QStringLiteral("color"), QString::number(i * 4000000));
            auto *inner = new TVisualInstance(components[1]);
            inner->SetParent(box);
            inner->SetEventCode(QStringLiteral("onclick"), QStringLiteral("inner%1();").arg(i));
            auto *item = new TVisualInstance(components[2]);
            box->GetSubObjects(QStringLiteral("menu")).append(item);
            // The item was put into the "menu" list by hand and is not a child of the box, so its
            // parent is set by SetParentLink, not by SetParent as for the boxes.
            item->SetParentLink(box);
        }
    }
};

// Built on the first call and kept for the whole process, so every input works on the same form.
TForm &form()
{
    static TForm f;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Small bounds keep every run quick; reaching them is a message, as in the program.
    SetExpandLimits({120, 300000, 1 << 20});
    return 0;
}

// Only VelmoraError counts as a normal outcome; any other exception leaves this function and ends
// the fuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Empty parts are kept: "T", NUL, NUL, "B" gives T as the default template, nothing for "a"
    // and B for "b".
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    TForm &f = form();
    const char *names[] = {"a", "b", "c"};
    // All three names are set on every run, also for parts the input lacks (value() then gives an
    // empty array), so no template of the previous input stays in the shared form.
    for (TVisualComponent *c : f.components)
        for (int i = 0; i < 3; ++i)
            c->Declarations.SetValue(QString::fromLatin1(names[i]),
                                     QString::fromUtf8(parts.value(i + 1)));
    TNameValueTable variables;
    variables.SetValue(QStringLiteral("filename"), QStringLiteral("Fuzz"));
    // Fresh tables for each run, so output does not pile up from one input to the next.
    TNameValueTable files;
    TEventPositions positions;
    try {
        const QString text = Expand(f.root.get(), QString::fromUtf8(parts.value(0)), variables,
                                    &files, &positions, 0);
        (void)text;
    } catch (const VelmoraError &) {
    }
    return 0;
}
