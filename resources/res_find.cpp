/*
 * Looks entries up in the tables the resource generator emits. Each lookup scans its array
 * linearly up to the stored count, so the closing all-zero entry is never visited, and the first
 * match wins if two entries share a key.
 */
#include "res_dialog.h"
#include "res_strings.h"

// Generated from the data files of this folder.
extern const ResStringBlock g_aresstringblock[];
extern const size_t g_sizetResStringBlocks;
extern const ResDialogTemplate g_aresdialog[];
extern const size_t g_sizetResDialogs;
extern const char g_szResArguments[];

const ResStringBlock* ResStringBlockFind(uint16_t a_u16Language, uint16_t a_u16Block)
{
    for (size_t l_i = 0; l_i < g_sizetResStringBlocks; ++l_i)
    {
        if (g_aresstringblock[l_i].u16Language == a_u16Language &&
            g_aresstringblock[l_i].u16Block == a_u16Block)
        {
            return &g_aresstringblock[l_i];
        }
    }
    return nullptr;
}

// The count excludes the closing zero entry that follows the real blocks.
const ResStringBlock* ResStringBlocks(size_t* a_psizetCount)
{
    if (a_psizetCount != nullptr)
    {
        *a_psizetCount = g_sizetResStringBlocks;
    }
    return g_aresstringblock;
}

const ResDialogTemplate* ResDialogFind(uint32_t a_u32Id)
{
    for (size_t l_i = 0; l_i < g_sizetResDialogs; ++l_i)
    {
        if (g_aresdialog[l_i].u32Id == a_u32Id)
        {
            return &g_aresdialog[l_i];
        }
    }
    return nullptr;
}

const char* ResArgumentsDocument()
{
    return g_szResArguments;
}
