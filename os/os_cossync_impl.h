// The synchronisation object's record, shared by the files of the sync module.
#pragma once

#include <cstdint>

#include "os_cossync.h"
#include "platform/platform_sync.h"

struct COsSyncImpl
{
    int32_t lOrigin; // 0 free, 1 created, 2 opened
    int32_t lNaming; // EOSSYNCNAMING
    char szName[OS_PATH_SIZE];
    char szGroup[OS_PATH_SIZE];
    uint64_t u64WatchedProcessId;
    uint64_t u64CreatorThreadId;
    int32_t eossynctype; // m_eossynctype
    int32_t lCreated;
    plat::Handle hHandle;
    plat::Handle hWatched;
    uint64_t u64GroupIndex;
    OsSyncGroup* possyncgroupShared; // m_possyncgroupShared
    OsSyncGroup* possyncgroupCopy;
    uint8_t u8HandleGiven;
};

// "Global\" and the name, bounded to a path-sized buffer; a name that carries the prefix in
// any case keeps it (written the one way, so that all spellings meet).
void OsSyncSystemName(const char* a_szName, char* a_szSystem, size_t a_sizetSystem);

// Group membership: joins the table of a_pimpl->szGroup with the object's handle and name.
EOSSTS OsSyncGroupJoin(COsSyncImpl* a_pimpl);
// Leaves the table and lets the shared view and the private copy go.
void OsSyncGroupLeave(COsSyncImpl* a_pimpl);
// Appends the handles of the group's members to the list (opening the members of other
// objects by name; those are added to a_phandlesOpened too). a_psizetEntry receives, for
// each handle appended, its entry in the private copy. Returns the new count.
size_t OsSyncGroupWaitList(COsSyncImpl* a_pimpl, plat::Handle* a_phandles, size_t a_sizetCount,
                           size_t* a_psizetEntry, plat::Handle* a_phandlesOpened, size_t* a_psizetOpened);
// The handle of the member of that name, opened for the caller (0 when there is none).
plat::Handle OsSyncGroupOpenMember(COsSyncImpl* a_pimpl, const char* a_szName);
