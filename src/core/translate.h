// Translation of every user-visible text through the language file in force.
#pragma once
#include <QString>
#include <QStringList>

// Text of Key in section "global" of the translation in force; empty when absent.
QString Translate(const QString &key);
// The translated text used as a printf-style format ("%s", "%d") with Args.
QString TranslateFmt(const QString &key, const QStringList &args);
// The same, falling back to English (the same "%s" places) when no translation has the key,
// for messages that can arise before a language is loaded.
QString TranslateOr(const char *key, const char *english, const QStringList &args = {});
// Replace the translation in force by languages/<fileName>; false (nothing changes) when absent.
bool LoadLanguage(const QString &fileName);
// Names of the ".ini" files of the languages folder.
QStringList ListLanguages();
// The captions of one menu bar, each given the first letter of its own that no other caption
// has taken as its Alt key ("&File"), where its translation gives none; a letter a caption
// names itself ("Fi&le") stays its own. Captions with no letter left stay as they are.
QStringList AddMnemonics(const QStringList &captions);
// A name (a file's, a table's) as a tab or a menu item must be given to show as it is: they take
// a lone '&' for an Alt key, so "R&D.txt" showed as "RD.txt" and Alt+D went to it.
QString AsShown(const QString &name);
