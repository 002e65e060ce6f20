// Start-up before any window exists: settings, translation, file kinds and language add-ons.
#pragma once

// False when the translation the settings name is missing (English is loaded instead).
bool StartUp();
// Writes the settings a last time and lets go of them.
void ShutDown();
