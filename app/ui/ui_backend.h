// The interface a back end of the framework layer implements. Windows are numbered by the
// back end. Calls marked "UI thread" are made only there; the layer marshals the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui.h"
#include "res_dialog.h"

class IUiBackend
{
public:
    virtual ~IUiBackend() = default;

    virtual EUIBACKEND Kind() const = 0;

    // Any thread; the back end brings the call onto its UI thread and waits for it.
    virtual int32_t MessageBox(const char* a_szText, const char* a_szCaption, uint32_t a_eButtons,
                               uint32_t a_eIcon) = 0;
    virtual bool FileOpen(const char* a_szDefaultExtension, const char* a_szInitialFile,
                          const char* a_szDisplay, const char* a_szPatterns, char* a_szPath,
                          size_t a_sizetPath, char* a_szName, size_t a_sizetName) = 0;

    // Windows made from a dialog description; 0 on failure.
    virtual uint32_t DialogCreate(const ResDialogTemplate* a_ptemplate) = 0;
    virtual void DialogDestroy(uint32_t a_u32Window) = 0;
    virtual void DialogSetTitle(uint32_t a_u32Window, const char* a_szText) = 0;
    virtual void DialogSetItemText(uint32_t a_u32Window, uint32_t a_u32ControlId, const char* a_szText) = 0;
    virtual void DialogShow(uint32_t a_u32Window, bool a_bShow) = 0;
    virtual void DialogToTop(uint32_t a_u32Window) = 0;
    virtual void DialogCenter(uint32_t a_u32Window) = 0;
    virtual void DialogRedraw(uint32_t a_u32Window) = 0;

    virtual void WaitCursor(bool a_bOn) = 0;

    // UI thread: lets the windows live for at most a_u32Ms milliseconds or until Wake.
    virtual void Idle(uint32_t a_u32Ms) = 0;
    // Any thread: ends the current or next Idle early.
    virtual void Wake() = 0;
};

// The terminal back end, on standard input and output.
IUiBackend* UiTtyBackendCreate();
