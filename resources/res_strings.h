// The program's string resources: blocks of 16 strings per language, stored as UTF-16 in
// the platform's string-table layout (each entry a 16-bit length, then that many units).
#pragma once

#include <cstddef>
#include <cstdint>

struct ResStringBlock
{
    uint16_t u16Language; // language id, e.g. 1033
    uint16_t u16Block;    // block number: string id / 16 + 1
    const char16_t* pu16Units;
    size_t sizetUnits;
};

// The block of a language, in exactly that language; null when absent.
const ResStringBlock* ResStringBlockFind(uint16_t a_u16Language, uint16_t a_u16Block);

// All blocks (for listing languages).
const ResStringBlock* ResStringBlocks(size_t* a_psizetCount);

// The program's built-in arguments document.
const char* ResArgumentsDocument();
