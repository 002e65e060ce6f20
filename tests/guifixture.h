// Fixtures for widget tests on the offscreen platform: settings on a folder of their own and
// scripted answers to every question (GuiFixture), and pages, trees and debuggers against the
// fake workbench instead of the main window (PageFixture).
#pragma once
#include "fakeworkbench.h"
#include "testtools.h"
#include "core/settings.h"
#include "files/FileSystem.h"
#include "files/fsopendialog.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <deque>
#include <memory>
#include <vector>

class GuiFixture : public ::testing::Test, public TScratchFolder {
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
        // Stands in for the file dialog: "chosen" on the workbench's local disk, and the
        // dialog's own question before a file is overwritten.
        TFsOpenDialogForm::SetExecuteHandler([this](TFsChoice choice, TFileSystemPlugin *,
                                                    const QString &, TFileSystemPlugin *&fs,
                                                    QString &name) {
            fs = nullptr;
            if (chosen.isEmpty() || !Workbench())
                return false;
            if (choice == TFsChoice::SaveFile && QFileInfo::exists(chosen)
                && Dialogs::Ask("overwrite " + chosen, QMessageBox::Yes | QMessageBox::No)
                       != QMessageBox::Yes)
                return false;
            fs = Workbench()->LocalFileSystem()->AddRef();
            name = chosen;
            return true;
        });
    }
    // Derived fixtures free their windows, pages and panels first: they read settings and
    // icons while they go.
    void TearDown() override
    {
        Dialogs::SetAskHandler({});
        Dialogs::SetTellHandler({});
        Dialogs::SetChooseHandler({});
        TFsOpenDialogForm::SetExecuteHandler({});
        DestroyDataIcons();
        FinalizeSettings();
    }

    QTemporaryDir m_config;
    QTemporaryDir &m_files = m_dir; // the user's files
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<QString> questions;
    std::vector<QString> messages;
    QString chosen;
};

class PageFixture : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        wb = std::make_unique<TFakeWorkbench>();
        wb->Window_.resize(1000, 700);
    }
    void TearDown() override
    {
        wb.reset();
        GuiFixture::TearDown();
    }
    // Opens through the local disk as the Open command does, handing over a reference.
    TEditorBaseFrame *open(const QString &rel)
    {
        return wb->OpenPage(wb->LocalFileSystem()->AddRef(), path(rel));
    }
    // A page of the extension's kind on the local disk, not opened through the workbench.
    std::unique_ptr<TEditorBaseFrame> newPage(const QString &extension)
    {
        std::unique_ptr<TEditorBaseFrame> page(CreatePage(extension, nullptr));
        page->SetFileSystem(wb->LocalFileSystem()->AddRef());
        return page;
    }
    // Shows the workbench's window with the page in front, for keys and focus.
    void show(TEditorBaseFrame *page)
    {
        page->setGeometry(wb->Window_.rect());
        page->show();
        page->raise();
        wb->Window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wb->Window_));
    }

    std::unique_ptr<TFakeWorkbench> wb;
};
