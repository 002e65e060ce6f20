// A main window on its own settings folder, with scripted answers to every question, for
// widget tests on the offscreen platform that need the window itself.
#pragma once
#include "guifixture.h"
#include "app/FormPrincipal.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"

#include <memory>

class UiFixture : public GuiFixture {
protected:
    void TearDown() override
    {
        form.reset();
        GuiFixture::TearDown();
    }
    void createForm(const QStringList &files = {})
    {
        form = std::make_unique<TMainForm>(files);
        form->resize(1000, 700);
    }
    // Opens through the local disk as the Open command does, handing over a reference.
    TEditorBaseFrame *open(const QString &rel)
    {
        return form->OpenPage(form->LocalFileSystem()->AddRef(), path(rel));
    }

    std::unique_ptr<TMainForm> form;
};
