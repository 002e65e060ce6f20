// A main window on its own settings folder, with scripted answers to every question, for
// widget tests on the offscreen platform.
#pragma once
#include "testtools.h"
#include "app/FormPrincipal.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"
#include "files/fsopendialog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <deque>
#include <memory>

class UiFixture : public ::testing::Test, public TScratchFolder {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        qputenv("LC_ALL", "en_US.UTF-8");
        InitSettings();
        CreateDataIcons();
        // Every question is recorded; answers are taken from the queue (No when it is empty).
        Dialogs::SetAskHandler([this](const QString &text, QMessageBox::StandardButtons) {
            questions.push_back(text);
            if (answers.empty())
                return QMessageBox::No;
            auto a = answers.front();
            answers.pop_front();
            return a;
        });
        Dialogs::SetTellHandler([this](const QString &text, bool) { messages.push_back(text); });
        Dialogs::SetChooseHandler([this](int, const QString &) { return chosen; });
        // Stands in for the file dialog: "chosen" on the local disk, and the dialog's own
        // question before a file is overwritten.
        TFsOpenDialogForm::SetExecuteHandler([this](TFsChoice choice, TFileSystemPlugin *,
                                                    const QString &, TFileSystemPlugin *&fs,
                                                    QString &name) {
            fs = nullptr;
            if (chosen.isEmpty())
                return false;
            if (choice == TFsChoice::SaveFile && QFileInfo::exists(chosen)
                && Dialogs::Ask("overwrite " + chosen, QMessageBox::Yes | QMessageBox::No)
                       != QMessageBox::Yes)
                return false;
            fs = form->LocalFileSystem()->AddRef();
            name = chosen;
            return true;
        });
    }
    void TearDown() override
    {
        form.reset();
        Dialogs::SetAskHandler({});
        Dialogs::SetTellHandler({});
        Dialogs::SetChooseHandler({});
        TFsOpenDialogForm::SetExecuteHandler({});
        DestroyDataIcons();
        FinalizeSettings();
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

    QTemporaryDir m_config;
    QTemporaryDir &m_files = m_dir; // the user's files
    std::unique_ptr<TMainForm> form;
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<QString> questions;
    std::vector<QString> messages;
    QString chosen;
};
