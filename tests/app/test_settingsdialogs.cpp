// The small dialogs of the main window: colours, options, C/C++ settings, about and the new
// project templates, driven through their controls on the offscreen platform.
#include "app/FontEditor.h"
#include "app/about.h"
#include "app/optionsconf.h"
#include "app/templates.h"
#include "core/utils.h"
#include "toolchain/CppConf.h"
#include "app/uifixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

namespace {

// Fixture for dialogs that ask for a file or folder: the chooser is replaced by a handler that
// records its arguments and answers at once with `chosen`, so browse buttons can be clicked with
// nobody at the screen. An empty `chosen` plays the part of a cancelled chooser.
class SettingsDialogs : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        Dialogs::SetChooseHandler([this](int mode, const QString &start) {
            // Recorded before answering, so a cancelled choice counts as a call too.
            chooseCalls.push_back({mode, start});
            return chosen;
        });
    }
    // Starts again on a settings file holding exactly Text (not a first run).
    void restartWith(const QByteArray &text)
    {
        // The name is fetched while the settings are still set up. The file is rewritten between
        // FinalizeSettings and InitSettings, so nothing saved at the end of the old settings can
        // replace Text, and the new start reads just that.
        const QString file = SettingsFileName();
        FinalizeSettings();
        QFile f(file);
        // WriteOnly truncates, so no key of the earlier settings survives.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closing flushes the buffered text; InitSettings must find it on disk.
        f.close();
        InitSettings();
    }
    // Gives empty bytes for a file that cannot be opened, the same as for an empty one.
    QByteArray settingsFile() const
    {
        QFile f(SettingsFileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Keys of the settings file in file order, "language" left out.
    QStringList fileKeys() const
    {
        QStringList keys;
        for (const QByteArray &line : settingsFile().split('\n')) {
            // Section headers such as "[global]" have no '=' and give -1, so they are skipped, as
            // is a line that begins with '='.
            const int eq = line.indexOf('=');
            if (eq > 0 && !line.startsWith("language"))
                keys << QString::fromUtf8(line.left(eq)).trimmed();
        }
        return keys;
    }
    // Closing frees the dialog once the event loop deletes what was marked for deletion.
    static bool freedAfterClose(const QPointer<QDialog> &dialog)
    {
        // deleteLater() only posts an event, and no event loop runs here to deliver it. Sending
        // the DeferredDelete events by hand destroys the dialog, which turns the QPointer null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }
    struct ChooseCall {
        int mode;
        QString start;
    };
    std::vector<ChooseCall> chooseCalls;
};

} // namespace

// ---- colours ----

TEST(ColourValue, SettingsKeepBlueGreenRedFromTheHighByteDown)
{
    // The last case has three different bytes, so any swapped channel shows: 0x123456 is blue
    // 0x12, green 0x34, red 0x56. The grey one reads the same either way and checks only the
    // decimal form.
    const struct {
        int value;
        QColor colour;
    } cases[] = {
        {255, QColor(255, 0, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {0x00FF00, QColor(0, 255, 0)},
        {8421504, QColor(128, 128, 128)},
        {0x123456, QColor(0x56, 0x34, 0x12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ColourFromValue(c.value), c.colour);
        EXPECT_EQ(ValueFromColour(c.colour), c.value);
    }
    // "No colour" has no RGB form: it maps to an invalid QColor and back, which keeps it apart
    // from black, whose value is 0.
    EXPECT_FALSE(ColourFromValue(NoColour).isValid());
    EXPECT_EQ(ValueFromColour(QColor()), NoColour);
}

TEST_F(SettingsDialogs, ColourBoxGivesBackAnyValueItWasGiven)
{
    TColourBox box;
    // 0x123456 comes twice with another value between, so the second time the box has to go back
    // to an entry it may already hold.
    for (int value : {NoColour, 0, 255, 0x123456, 0xFFFFFF, 0x123456}) {
        SCOPED_TRACE(value);
        box.SetColour(value);
        EXPECT_EQ(box.Colour(), value);
    }
    const int items = box.count();
    box.SetColour(0x123456); // listed once
    EXPECT_EQ(box.count(), items);
}

TEST_F(SettingsDialogs, ColoursOkWritesTheFiveAttributesInTheirOrder)
{
    restartWith("[global]\nlanguage=en.ini\n");
    // The dialog frees itself after closing, so it is made with new and watched through a
    // QPointer. `form` is the same object, cast to reach its controls, and must not be used once
    // the events are sent.
    QPointer<QDialog> dialog = new TFontEditorForm;
    auto *form = static_cast<TFontEditorForm *>(dialog.data());
    EXPECT_EQ(form->windowTitle(), "Colors");
    // Nothing to parse: the controls stay as designed.
    EXPECT_EQ(form->ClbKeyFor->Colour(), NoColour);
    EXPECT_FALSE(form->ChkKeyBold->isChecked());
    form->ClbKeyFor->SetColour(0xFF0000);
    form->ChkKeyBold->setChecked(true);
    form->ChkXMLUnderlined->setChecked(true);
    form->accept();

    // The file held only "language" before, so these keys come from accept(), and the comparison
    // covers their order as well.
    EXPECT_EQ(fileKeys(), QStringList({"string_attr", "script_attr", "keyword_attr", "comment_attr",
                                       "xmlhtml_attr"}));
    // The parts are foreground, background, bold, italic, underlined. A colour left unset is
    // written as 536870911, and 0xFF0000 as decimal 16711680.
    EXPECT_EQ(ReadSetting("string_attr"), "536870911-536870911-0-0-0");
    EXPECT_EQ(ReadSetting("keyword_attr"), "16711680-536870911-1-0-0");
    EXPECT_EQ(ReadSetting("xmlhtml_attr"), "536870911-536870911-0-0-1");
    EXPECT_TRUE(freedAfterClose(dialog));
}

TEST_F(SettingsDialogs, ColoursConfirmedUnchangedRewriteTheSameValuesWithFlagsNormalised)
{
    WriteSetting("string_attr", "16711680-536870911-0-1-0");
    // Only "1" switches a flag on, so "yes-1-2" loads as off, on, off and is written back as
    // 0-1-0. The colours, 1193046 being 0x123456, pass through unchanged.
    WriteSetting("script_attr", "1193046-65535-yes-1-2"); // odd colour, flags not "0"/"1"
    // With three parts instead of five the whole value is dropped, its valid 255 included; OK then
    // writes the unset colours and cleared flags.
    WriteSetting("keyword_attr", "255-0-1"); // too few parts: not parsed
    WriteSetting("comment_attr", "8421504-536870911-0-1-0");
    WriteSetting("xmlhtml_attr", "0-16777215-1-1-1");

    auto *form = new TFontEditorForm;
    EXPECT_EQ(form->ClbScriptFor->Colour(), 1193046);
    EXPECT_EQ(form->ClbScriptBack->Colour(), 65535);
    EXPECT_FALSE(form->ChkScriptBold->isChecked());
    EXPECT_TRUE(form->ChkScriptItalic->isChecked());
    EXPECT_FALSE(form->ChkScriptUnderlined->isChecked());
    // Zero is a real colour, black, and must not be read as unset.
    EXPECT_EQ(form->ClbXMLFor->Colour(), 0);
    EXPECT_TRUE(form->ChkXMLUnderlined->isChecked());
    form->accept();

    EXPECT_EQ(ReadSetting("string_attr"), "16711680-536870911-0-1-0");
    EXPECT_EQ(ReadSetting("script_attr"), "1193046-65535-0-1-0");
    EXPECT_EQ(ReadSetting("keyword_attr"), "536870911-536870911-0-0-0");
    EXPECT_EQ(ReadSetting("comment_attr"), "8421504-536870911-0-1-0");
    EXPECT_EQ(ReadSetting("xmlhtml_attr"), "0-16777215-1-1-1");
}

TEST_F(SettingsDialogs, ColoursCancelWritesNothing)
{
    const QByteArray before = settingsFile();
    QPointer<QDialog> dialog = new TFontEditorForm;
    auto *form = static_cast<TFontEditorForm *>(dialog.data());
    form->ClbStringFor->SetColour(0x00FF00);
    // Flipping the box, not setting it, makes a real change whatever state was loaded.
    form->ChkCommBold->setChecked(!form->ChkCommBold->isChecked());
    form->reject();
    EXPECT_EQ(settingsFile(), before);
    EXPECT_TRUE(freedAfterClose(dialog));
}

// ---- options ----

TEST_F(SettingsDialogs, OptionsBrowseStartsBesideTheBrowserAndOnlyOkStoresIt)
{
    WriteSetting("default_navigator", "/opt/browser/bin/browse");
    auto *form = new TOptionsConfForm;
    EXPECT_EQ(form->EdtNavigator->text(), "/opt/browser/bin/browse");

    chosen = "";
    form->BtnNavigator->click();
    EXPECT_EQ(form->EdtNavigator->text(), "/opt/browser/bin/browse"); // cancelled
    chosen = "/usr/bin/firefox";
    form->BtnNavigator->click();
    ASSERT_EQ(chooseCalls.size(), 2u);
    EXPECT_EQ(chooseCalls[0].mode, 0);
    // The chooser starts in the folder of the path now in the field, not at the program file
    // itself.
    EXPECT_EQ(chooseCalls[0].start, "/opt/browser/bin");
    EXPECT_EQ(form->EdtNavigator->text(), "/usr/bin/firefox");
    form->reject();
    EXPECT_EQ(ReadSetting("default_navigator"), "/opt/browser/bin/browse");

    // `form` moves on to a second dialog, and the QPointer watches that one; the first was
    // rejected above and is not touched again.
    QPointer<QDialog> dialog = form = new TOptionsConfForm;
    form->EdtNavigator->setText("/usr/bin/xdg-open");
    EXPECT_TRUE(form->ChkReopen->isChecked()); // on unless turned off
    form->ChkReopen->setChecked(false);
    form->accept();
    EXPECT_EQ(ReadSetting("default_navigator"), "/usr/bin/xdg-open");
    EXPECT_EQ(ReadSetting("reopen_pages"), "0");
    EXPECT_TRUE(freedAfterClose(dialog));
}

// ---- C/C++ settings ----

TEST_F(SettingsDialogs, CppSettingsRoundTripRemovingSelectedFoldersAndStrippingQuotes)
{
    WriteSetting("gcc_dir", "/opt/gcc/bin");
    WriteSetting("gcc_flags", "-O0 -g");
    // Only ';' separates folders, so "/b b" with its space stays one entry.
    WriteSetting("gcc_includes", "/a;/b b;/c;/d");
    QPointer<QDialog> dialog = new TCppConfForm;
    auto *form = static_cast<TCppConfForm *>(dialog.data());
    EXPECT_EQ(form->windowTitle(), "C/C++");
    EXPECT_EQ(form->EdtGccDir->text(), "/opt/gcc/bin");
    EXPECT_EQ(form->EdtGccFlags->text(), "-O0 -g");
    ASSERT_EQ(form->lsbGccIncludes->count(), 4);

    // Three selected, not next to each other: rows must not shift under the removal.
    form->lsbGccIncludes->item(0)->setSelected(true);
    form->lsbGccIncludes->item(2)->setSelected(true);
    form->lsbGccIncludes->item(3)->setSelected(true);
    // Removing by the old row numbers from the top would fail: with row 0 gone, row 2 is "/d" and
    // there is no row 3, so "/b b" and "/c" would both remain.
    form->BtnRmv->click();
    ASSERT_EQ(form->lsbGccIncludes->count(), 1);
    EXPECT_EQ(form->lsbGccIncludes->item(0)->text(), "/b b");

    // The quotes around the chosen folder must not reach the setting, which is checked after OK as
    // "/b b;/quoted dir".
    chosen = "\"/quoted dir\"";
    form->BtnAdd->click();
    chosen = "/usr/bin";
    form->BtnGccFolder->click();
    chosen = "";
    form->BtnAdd->click(); // cancelled: nothing added
    // The cancelled click is among the three: it asked, but added no row.
    ASSERT_EQ(chooseCalls.size(), 3u);
    EXPECT_EQ(chooseCalls[0].mode, 2);
    EXPECT_EQ(chooseCalls[0].start, QDir::currentPath());
    form->EdtGccFlags->setText("-O2 -Wall");
    form->accept();

    EXPECT_EQ(ReadSetting("gcc_dir"), "/usr/bin");
    EXPECT_EQ(ReadSetting("gcc_flags"), "-O2 -Wall");
    EXPECT_EQ(ReadSetting("gcc_includes"), "/b b;/quoted dir");
    EXPECT_TRUE(freedAfterClose(dialog));

    // A new dialog must read back what OK stored; emptying its controls and rejecting then leaves
    // both settings alone.
    form = new TCppConfForm;
    EXPECT_EQ(form->lsbGccIncludes->count(), 2);
    form->EdtGccDir->clear();
    form->lsbGccIncludes->clear();
    form->reject();
    EXPECT_EQ(ReadSetting("gcc_dir"), "/usr/bin");
    EXPECT_EQ(ReadSetting("gcc_includes"), "/b b;/quoted dir");
}

TEST_F(SettingsDialogs, CppSettingsWithoutIncludeFoldersShowAnEmptyList)
{
    auto *form = new TCppConfForm;
    // Splitting an empty string at ';' can yield one empty part, which would show as a blank row;
    // the list must have none.
    EXPECT_EQ(form->lsbGccIncludes->count(), 0);
    form->accept();
    EXPECT_EQ(ReadSetting("gcc_includes"), "");
    EXPECT_EQ(ReadSetting("gcc_flags"), "-O2 -g"); // the first-run value came back unchanged
}

// ---- about ----

TEST_F(SettingsDialogs, AboutNamesTheProgramItsLibrariesAndWhereToReport)
{
    QPointer<QDialog> dialog = new TAboutForm;
    auto *form = static_cast<TAboutForm *>(dialog.data());
    EXPECT_EQ(form->windowTitle(), "About");
    EXPECT_EQ(form->lblTitle->text(), "The Velmora 1.7");
    // qVersion() is the Qt loaded at run time, so the text has to follow the library in use.
    EXPECT_TRUE(form->lblAuthor->text().contains("Qt " + QString::fromLatin1(qVersion())))
        << form->lblAuthor->text().toStdString();
    EXPECT_TRUE(form->lblAuthor->text().contains("QScintilla 2."));
    EXPECT_TRUE(form->lblemail->text().contains(ProblemReportAddress()));
    EXPECT_FALSE(form->Img->pixmap().isNull());
    EXPECT_FALSE(form->Image1->pixmap().isNull());
    form->BtnOK->click();
    EXPECT_TRUE(freedAfterClose(dialog));
}

// ---- new project ----

TEST_F(SettingsDialogs, TemplatesDialogListsWithAndWithoutIconsAndNeedsAChoiceForOk)
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    // QImage::save() creates no folders, so the template's folder must exist before the icon is
    // written.
    QDir().mkpath(path("tpl/Web_Project/files/css"));
    ASSERT_TRUE(icon.save(path("tpl/Web_Project/icon.png")));
    write("tpl/Web_Project/files/css/site.css", "body{}");
    write("tpl/Bare/files/readme.txt", "bare");

    // This dialog lives on the stack because it is still needed after it closes: CreateProject is
    // called on it several times below.
    TTemplatesForm dialog(nullptr, path("tpl"));
    EXPECT_EQ(dialog.windowTitle(), "New");
    ASSERT_EQ(dialog.LVTemplates->count(), 2);
    // "Bare" was written last but is listed first, so the order does not come from creation.
    // Underscores in folder names are shown as spaces.
    EXPECT_EQ(dialog.LVTemplates->item(0)->text(), "Bare");
    EXPECT_TRUE(dialog.LVTemplates->item(0)->icon().isNull());
    EXPECT_EQ(dialog.LVTemplates->item(1)->text(), "Web Project");
    EXPECT_FALSE(dialog.LVTemplates->item(1)->icon().isNull());

    TFilePlugin local;
    dialog.show();
    dialog.CreateProject(&local, path("none")); // no choice yet
    EXPECT_FALSE(QFileInfo::exists(path("none")));
    dialog.BtnOK->click();
    EXPECT_TRUE(dialog.isVisible()) << "OK without a template closed the dialog";

    dialog.LVTemplates->item(1)->setSelected(true);
    dialog.BtnOK->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The selection outlives the closing and decides what is copied. The contents of the
    // template's "files" folder land directly in the target, so files/css/site.css becomes
    // css/site.css.
    EXPECT_TRUE(dialog.CreateProject(&local, path("project")));
    EXPECT_EQ(read("project/css/site.css"), "body{}");
    EXPECT_FALSE(exists("project/readme.txt"));

    // Over files of the user's: one question naming them; No copies nothing.
    write("project/css/site.css", "mine");
    questions.clear();
    // No answer is queued, and the question then counts as No: the call returns false and the
    // user's text stays.
    EXPECT_FALSE(dialog.CreateProject(&local, path("project")));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("site.css")) << questions[0].toStdString();
    EXPECT_EQ(read("project/css/site.css"), "mine");
    // Yes lets the same call replace the user's file with the template's.
    answers = {QMessageBox::Yes};
    EXPECT_TRUE(dialog.CreateProject(&local, path("project")));
    EXPECT_EQ(read("project/css/site.css"), "body{}");
}

TEST_F(SettingsDialogs, TemplatesDialogShowsTheShippedTemplatesWithIcons)
{
    TTemplatesForm dialog;
    // A lower bound, so adding a template does not break the test, while the loop still holds each
    // one to an icon and a name without underscores.
    ASSERT_GE(dialog.LVTemplates->count(), 4);
    for (int i = 0; i < dialog.LVTemplates->count(); ++i) {
        SCOPED_TRACE(dialog.LVTemplates->item(i)->text().toStdString());
        EXPECT_FALSE(dialog.LVTemplates->item(i)->icon().isNull());
        EXPECT_FALSE(dialog.LVTemplates->item(i)->text().contains('_'));
    }
}
