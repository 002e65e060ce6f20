// The settings store ("tavessa.ini", section "global") and the start-up/shut-down of the
// global services: settings, translation, first-run defaults.
#pragma once
#include <QString>

// Empty when the key is absent.
QString ReadSetting(const QString &key);
// Stores the value and writes the whole settings file at once. Raises VelmoraError (the value
// stays in memory). A settings file that could not be read is never written.
void WriteSetting(const QString &key, const QString &value);

// Runs once before the first window: folders, settings (first-run defaults), translation,
// add-ons. Returns false when the translation named in the settings is missing.
bool InitSettings();
void FinalizeSettings();
// Why the settings file could not be read or written at start-up; empty when all went well.
// The program goes on with the settings in memory.
QString SettingsError();

QString SettingsFolder();
QString SettingsFileName();
// Code of the system language table ("pt_BR", "en" when not listed).
QString SystemLanguage();
// Encoding-table name of the system code page, "utf-8" when not listed.
QString SystemEncoding();
