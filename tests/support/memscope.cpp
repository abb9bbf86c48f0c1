/*
 * Installs a new COsMem built with a_method as g_posmem while the scope lives; the destructor
 * deletes it and restores the previous manager.
 */
#include "vymtest.h"

#include "os_cosmem.h"

namespace vymtest
{
MemScope::MemScope(uint32_t a_method) : m_mem(nullptr), m_previous(g_posmem)
{
    m_mem = new COsMem(a_method);
    g_posmem = m_mem;
}

MemScope::~MemScope()
{
    delete m_mem;
    g_posmem = m_previous;
}
} // namespace vymtest
