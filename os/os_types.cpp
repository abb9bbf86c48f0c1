/*
 * Turns a status number into the name of its enumerator as a string literal, with one case for
 * each of the sixteen EOSSTS values, so callers never own or free the result.
 */
#include "os_types.h"

const char* OsStsName(uint32_t a_eossts)
{
    switch (a_eossts)
    {
    case OS_STS_SUCCESS:
        return "OS_STS_SUCCESS";
    case OS_STS_FAIL:
        return "OS_STS_FAIL";
    case OS_STS_NOMEMORY:
        return "OS_STS_NOMEMORY";
    case OS_STS_BADARG:
        return "OS_STS_BADARG";
    case OS_STS_BUSY:
        return "OS_STS_BUSY";
    case OS_STS_TIMEOUT:
        return "OS_STS_TIMEOUT";
    case OS_STS_NONODE:
        return "OS_STS_NONODE";
    case OS_STS_MAPLOCKED:
        return "OS_STS_MAPLOCKED";
    case OS_STS_MAPNOTLOCKED:
        return "OS_STS_MAPNOTLOCKED";
    case OS_STS_ABANDONED:
        return "OS_STS_ABANDONED";
    case OS_STS_NOTFOUND:
        return "OS_STS_NOTFOUND";
    case OS_STS_ACCESSDENIED:
        return "OS_STS_ACCESSDENIED";
    case OS_STS_CANNOTMAKE:
        return "OS_STS_CANNOTMAKE";
    case OS_STS_SHARING:
        return "OS_STS_SHARING";
    case OS_STS_EXISTS:
        return "OS_STS_EXISTS";
    case OS_STS_NOLOGDIR:
        return "OS_STS_NOLOGDIR";
    }
    // Any value without a case ends here, including the gaps inside the enum such as 7, 8, 11, 12
    // and 0x107.
    return "OS_STS_?";
}
