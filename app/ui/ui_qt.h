// The Qt 6 Widgets back end of the framework layer.
#pragma once

#include <cstdint>

class IUiBackend;
class QWidget;

// Creates the back end and the application object on the calling thread; null when no
// window system can be reached (the caller then uses the terminal).
IUiBackend* UiQtBackendCreate();

// The widget of a window made by the back end (tests: grabbing and inspecting it).
QWidget* UiQtWindow(uint32_t a_u32Window);
