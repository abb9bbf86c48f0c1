// Synchronisation groups: up to eight named events or mutexes of any processes of the same
// user share one table, and a wait on any member waits on all of them.
//
// The table stores each member's handle, which means something only in the process that
// stored it, and its name, which means the same everywhere. A waiter therefore uses its own
// handle for its own entry and opens every other member by name for the wait; a member whose
// process ended without leaving the table no longer exists by name and is left out.
#include <cstring>

#include "os_coscfg.h"
#include "os_coslog.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cossync.h"
#include "os_cossync_impl.h"
#include "platform/platform.h"

namespace
{
// The one place that maps a group's table: a file named after the group in the root common
// directory (the per-user place of named objects when there is no configuration), mapped
// through the memory manager.
OsSyncGroup* GroupTableMap(const char* a_szGroup)
{
    COsMem* l_posmem = g_posmem;
    if (l_posmem == nullptr)
    {
        OSLOG(64, "sync>>> no memory manager for the group table...<%s>", a_szGroup);
        return nullptr;
    }
    COsCfg* l_poscfg = g_poscfg;
    const char* l_szDirectory =
        l_poscfg != nullptr ? l_poscfg->GetValue(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTCOMMONDIRECTORY) : nullptr;
    char l_szPath[OS_PATH_SIZE];
    bool l_bPath = false;
    if (l_szDirectory != nullptr && l_szDirectory[0] != '\0')
    {
        l_bPath = plat::SharedTablePath(l_szDirectory, a_szGroup, l_szPath, sizeof(l_szPath));
    }
    else
    {
        char l_szSystem[OS_PATH_SIZE];
        OsSyncSystemName(a_szGroup, l_szSystem, sizeof(l_szSystem));
        l_bPath = plat::SharedTablePath(nullptr, l_szSystem, l_szPath, sizeof(l_szPath));
    }
    // Made here, owner-only, so that the mapping below opens this user's own file and no
    // file another user placed under the name.
    bool l_bCreated = false;
    if (!l_bPath || !plat::SharedTableFileEnsure(l_szPath, &l_bCreated))
    {
        OSLOG(1, "sync>>> group file refused...<%s>", l_bPath ? l_szPath : a_szGroup);
        return nullptr;
    }
    return static_cast<OsSyncGroup*>(l_posmem->OsMemSharedAlloc(OS_SHAREDALLOC_OPENORCREATE, l_szPath,
                                                                sizeof(OsSyncGroup), 0, sizeof(OsSyncGroup),
                                                                OS_SHAREDLOCK_NONE, 0, __FILE__, __LINE__));
}

void GroupTableUnmap(OsSyncGroup* a_possyncgroup)
{
    COsMem* l_posmem = g_posmem;
    if (l_posmem != nullptr)
    {
        l_posmem->OsMemFree(a_possyncgroup, __FILE__, __LINE__, OS_LOGFLAG_VIRTUAL, true);
    }
}

plat::Handle OpenMemberByName(const char* a_szName)
{
    char l_szSystem[OS_PATH_SIZE];
    OsSyncSystemName(a_szName, l_szSystem, sizeof(l_szSystem));
    return plat::NamedSyncOpenExisting(l_szSystem);
}
} // namespace

EOSSTS OsSyncGroupJoin(COsSyncImpl* a_pimpl)
{
    a_pimpl->possyncgroupCopy =
        static_cast<OsSyncGroup*>(OS_MEM_ALLOC(sizeof(OsSyncGroup), "OsSyncGroup copy"));
    if (a_pimpl->possyncgroupCopy == nullptr)
    {
        OSLOG(1, "sync>>> OsMemAlloc failed...");
        return OS_STS_FAIL;
    }
    a_pimpl->possyncgroupShared = GroupTableMap(a_pimpl->szGroup);
    if (a_pimpl->possyncgroupShared == nullptr)
    {
        OSLOG(64, "sync>>> OsMemSharedAlloc failed...<%s> <%s>", a_pimpl->szName, a_pimpl->szGroup);
        return OS_STS_FAIL;
    }
    OsSyncGroup* l_pshared = a_pimpl->possyncgroupShared;
    OsSpinLockAcquire(&l_pshared->oslock);
    // A table nobody has written yet is new, whichever process made the file.
    if (l_pshared->u64Size == 0)
    {
        l_pshared->u64Size = sizeof(OsSyncGroup);
    }
    else if (l_pshared->u64Size < sizeof(OsSyncGroup))
    {
        OSLOG(64, "sync>>> mismatch detected in OsSyncGroup...%d < %d", static_cast<int>(l_pshared->u64Size),
              static_cast<int>(sizeof(OsSyncGroup)));
        OsSpinLockRelease(&l_pshared->oslock);
        return OS_STS_FAIL;
    }
    for (size_t l_i = 0; l_i < OS_SYNC_GROUP_MEMBERS; ++l_i)
    {
        if (l_pshared->au32Handle[l_i] == 0)
        {
            l_pshared->au32Handle[l_i] = static_cast<uint32_t>(a_pimpl->hHandle);
            SStrCpy(l_pshared->aszName[l_i], OS_PATH_SIZE, a_pimpl->szName);
            a_pimpl->u64GroupIndex = l_i;
            OsSpinLockRelease(&l_pshared->oslock);
            plat::SetLastError(0);
            return OS_STS_SUCCESS;
        }
    }
    OSLOG(64, "sync>>> m_possyncgroupShared is full...<%s> <%s>", a_pimpl->szName, a_pimpl->szGroup);
    OsSpinLockRelease(&l_pshared->oslock);
    return OS_STS_FAIL;
}

void OsSyncGroupLeave(COsSyncImpl* a_pimpl)
{
    OsSyncGroup* l_pshared = a_pimpl->possyncgroupShared;
    if (l_pshared != nullptr)
    {
        // Only an entry this object took is cleared (a failed join took none).
        OsSpinLockAcquire(&l_pshared->oslock);
        const size_t l_i = static_cast<size_t>(a_pimpl->u64GroupIndex);
        if (a_pimpl->lCreated != 0 && l_i < OS_SYNC_GROUP_MEMBERS)
        {
            l_pshared->au32Handle[l_i] = 0;
            memset(l_pshared->aszName[l_i], 0, OS_PATH_SIZE);
        }
        OsSpinLockRelease(&l_pshared->oslock);
        GroupTableUnmap(l_pshared);
        a_pimpl->possyncgroupShared = nullptr;
    }
    if (a_pimpl->possyncgroupCopy != nullptr)
    {
        OS_MEM_FREE(a_pimpl->possyncgroupCopy);
        a_pimpl->possyncgroupCopy = nullptr;
    }
}

size_t OsSyncGroupWaitList(COsSyncImpl* a_pimpl, plat::Handle* a_phandles, size_t a_sizetCount,
                           size_t* a_psizetEntry, plat::Handle* a_phandlesOpened, size_t* a_psizetOpened)
{
    OsSyncGroup* l_pshared = a_pimpl->possyncgroupShared;
    OsSyncGroup* l_pcopy = a_pimpl->possyncgroupCopy;
    OsSpinLockAcquire(&l_pshared->oslock);
    memcpy(l_pcopy, l_pshared, sizeof(OsSyncGroup));
    OsSpinLockRelease(&l_pshared->oslock);
    for (size_t l_i = 0; l_i < OS_SYNC_GROUP_MEMBERS; ++l_i)
    {
        if (l_pcopy->au32Handle[l_i] == 0)
        {
            continue;
        }
        plat::Handle l_handle = 0;
        if (l_i == a_pimpl->u64GroupIndex)
        {
            l_handle = a_pimpl->hHandle;
        }
        else
        {
            l_pcopy->aszName[l_i][OS_PATH_SIZE - 1] = '\0';
            l_handle = OpenMemberByName(l_pcopy->aszName[l_i]);
            if (l_handle == 0)
            {
                continue;
            }
            a_phandlesOpened[(*a_psizetOpened)++] = l_handle;
        }
        a_psizetEntry[a_sizetCount] = l_i;
        a_phandles[a_sizetCount++] = l_handle;
    }
    return a_sizetCount;
}

plat::Handle OsSyncGroupOpenMember(COsSyncImpl* a_pimpl, const char* a_szName)
{
    OsSyncGroup* l_pshared = a_pimpl->possyncgroupShared;
    if (l_pshared == nullptr)
    {
        return 0;
    }
    bool l_bFound = false;
    OsSpinLockAcquire(&l_pshared->oslock);
    for (size_t l_i = 0; l_i < OS_SYNC_GROUP_MEMBERS && !l_bFound; ++l_i)
    {
        l_bFound =
            l_pshared->au32Handle[l_i] != 0 && strncmp(l_pshared->aszName[l_i], a_szName, OS_PATH_SIZE) == 0;
    }
    OsSpinLockRelease(&l_pshared->oslock);
    return l_bFound ? OpenMemberByName(a_szName) : 0;
}
