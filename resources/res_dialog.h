// Dialog descriptions of the program's resources (built from resources/dialogs/*.dlg).
#pragma once

#include <cstddef>
#include <cstdint>

struct ResDialogControl
{
    uint32_t u32Id;
    const char* szKind; // "static"
    const char* szText;
    int32_t lX, lY, lCx, lCy; // dialog units
};

struct ResDialogTemplate
{
    uint32_t u32Id;
    const char* szCaption;
    const char* szFontFace;
    int32_t lFontPoints;
    int32_t lX, lY, lCx, lCy; // dialog units
    bool bSystemMenu;         // false: no close button
    bool bVisible;            // visible at creation
    const ResDialogControl* pcontrols;
    size_t sizetControls;
};

// The description of a dialog template, or null.
const ResDialogTemplate* ResDialogFind(uint32_t a_u32Id);
