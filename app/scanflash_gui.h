// The GUI back end is a plug-in (lib/vymui_qt.so beside the program's bin folder), loaded
// only when the windows are wanted: a terminal run never pays for Qt.
#pragma once

class IUiBackend;

// Loads the plug-in and creates its back end; null when it is missing or cannot start.
IUiBackend* ScanFlashGuiBackendCreate();
