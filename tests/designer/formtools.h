// Component sets and forms built in code, for the tests of the form model, the template
// language and the generator: each test states the few kinds it needs.
#pragma once
#include "core/visualcomponent.h"
#include "core/visualinstance.h"

#include <initializer_list>
#include <memory>
#include <utility>

class TSetBuilder {
public:
    TSetBuilder() : set(std::make_unique<TComponentSet>()) {}

    TVisualComponent *component(const QString &name, int displayControl = dcButton,
                                bool isRoot = false)
    {
        auto c = std::make_unique<TVisualComponent>();
        c->Name = name;
        c->DisplayControl = displayControl;
        c->IsRoot = isRoot;
        c->AllowChildren = displayControl == dcPanel || displayControl == dcTabs || isRoot;
        return set->Add(std::move(c));
    }

    static TVisualProperty *prop(TVisualComponent *c, const QString &name, int type,
                                 int onChange = ckNone, const QString &def = QString(),
                                 const QString &items = QString(), bool unique = false)
    {
        auto p = std::make_unique<TVisualProperty>();
        p->Name = name;
        p->PropType = type;
        p->OnChange = onChange;
        p->DefaultValue = def;
        p->Items = items;
        p->Unique = unique;
        return c->AddOwnProperty(std::move(p));
    }

    static TVisualEvent *
    event(TVisualComponent *c, const QString &name,
          std::initializer_list<std::pair<const char *, const char *>> declarations = {})
    {
        auto e = std::make_unique<TVisualEvent>();
        e->Name = name;
        for (const auto &[decl, text] : declarations)
            e->Declarations.Append(QString::fromUtf8(decl), QString::fromUtf8(text));
        return c->AddOwnEvent(std::move(e));
    }

    static void declare(TVisualComponent *c, const QString &name, const QString &text)
    {
        c->Declarations.Append(name, text);
    }

    std::unique_ptr<TComponentSet> set;
};

// An instance placed under Parent (nullptr: a root), owned by the parent or returned.
inline TVisualInstance *place(TVisualComponent *c, TVisualInstance *parent)
{
    auto *x = new TVisualInstance(c);
    if (parent)
        x->SetParent(parent);
    return x;
}
