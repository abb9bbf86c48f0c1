// POSIX back end: shared libraries. Calls dlopen, dlsym, dlclose, dlerror and reads ELF
// dynamic sections (open, read) to find a library's dependencies.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../platform_dl.h"
#include "../platform_error.h"

namespace plat
{
namespace
{
thread_local char t_szDlError[512];

void KeepDlError()
{
    const char* l_sz = dlerror();
    snprintf(t_szDlError, sizeof(t_szDlError), "%s", l_sz != nullptr ? l_sz : "");
}

bool ReadAt(int a_fd, uint64_t a_u64Offset, void* a_pv, size_t a_sizet)
{
    return pread(a_fd, a_pv, a_sizet, static_cast<off_t>(a_u64Offset)) == static_cast<ssize_t>(a_sizet);
}

// The DT_NEEDED names of a 64-bit ELF file (empty when it is not one or cannot be read).
std::vector<std::string> NeededLibraries(const char* a_szPath)
{
    std::vector<std::string> l_names;
    int l_fd = open(a_szPath, O_RDONLY | O_CLOEXEC);
    if (l_fd < 0)
    {
        return l_names;
    }
    Elf64_Ehdr l_ehdr;
    if (!ReadAt(l_fd, 0, &l_ehdr, sizeof(l_ehdr)) || memcmp(l_ehdr.e_ident, ELFMAG, SELFMAG) != 0 ||
        l_ehdr.e_ident[EI_CLASS] != ELFCLASS64 || l_ehdr.e_phentsize != sizeof(Elf64_Phdr) ||
        l_ehdr.e_phnum > 256)
    {
        close(l_fd);
        return l_names;
    }
    std::vector<Elf64_Phdr> l_phdrs(l_ehdr.e_phnum);
    if (!ReadAt(l_fd, l_ehdr.e_phoff, l_phdrs.data(), l_phdrs.size() * sizeof(Elf64_Phdr)))
    {
        close(l_fd);
        return l_names;
    }
    // Addresses of the dynamic section are virtual: map them through the loadable segments.
    auto l_offsetOf = [&](uint64_t a_u64Addr, uint64_t* a_pu64Offset)
    {
        for (const Elf64_Phdr& l_ph : l_phdrs)
        {
            if (l_ph.p_type == PT_LOAD && a_u64Addr >= l_ph.p_vaddr &&
                a_u64Addr < l_ph.p_vaddr + l_ph.p_filesz)
            {
                *a_pu64Offset = a_u64Addr - l_ph.p_vaddr + l_ph.p_offset;
                return true;
            }
        }
        return false;
    };
    for (const Elf64_Phdr& l_ph : l_phdrs)
    {
        if (l_ph.p_type != PT_DYNAMIC || l_ph.p_filesz > (1u << 20))
        {
            continue;
        }
        std::vector<Elf64_Dyn> l_dyn(l_ph.p_filesz / sizeof(Elf64_Dyn));
        if (!ReadAt(l_fd, l_ph.p_offset, l_dyn.data(), l_dyn.size() * sizeof(Elf64_Dyn)))
        {
            break;
        }
        uint64_t l_u64StrTab = 0;
        uint64_t l_u64StrSize = 0;
        for (const Elf64_Dyn& l_d : l_dyn)
        {
            if (l_d.d_tag == DT_STRTAB)
            {
                l_u64StrTab = l_d.d_un.d_ptr;
            }
            else if (l_d.d_tag == DT_STRSZ)
            {
                l_u64StrSize = l_d.d_un.d_val;
            }
        }
        uint64_t l_u64StrOffset = 0;
        if (l_u64StrSize == 0 || l_u64StrSize > (16u << 20) || !l_offsetOf(l_u64StrTab, &l_u64StrOffset))
        {
            break;
        }
        std::vector<char> l_strtab(l_u64StrSize + 1, 0);
        if (!ReadAt(l_fd, l_u64StrOffset, l_strtab.data(), l_u64StrSize))
        {
            break;
        }
        for (const Elf64_Dyn& l_d : l_dyn)
        {
            if (l_d.d_tag == DT_NEEDED && l_d.d_un.d_val < l_u64StrSize)
            {
                l_names.emplace_back(l_strtab.data() + l_d.d_un.d_val);
            }
        }
        break;
    }
    close(l_fd);
    return l_names;
}

// Loads the dependencies found beside the library, so that the loader, which matches
// libraries by their names, takes those copies. The references are kept for the life of
// the process (as the dependencies of a loaded library would be).
void LoadOwnFolderDependencies(const char* a_szPath)
{
    std::string l_folder(a_szPath);
    size_t l_slash = l_folder.rfind('/');
    l_folder = l_slash == std::string::npos ? std::string(".") : l_folder.substr(0, l_slash);
    for (const std::string& l_name : NeededLibraries(a_szPath))
    {
        if (l_name.find('/') != std::string::npos)
        {
            continue;
        }
        std::string l_candidate = l_folder + "/" + l_name;
        struct stat l_st;
        if (stat(l_candidate.c_str(), &l_st) == 0 && S_ISREG(l_st.st_mode))
        {
            LoadOwnFolderDependencies(l_candidate.c_str());
            if (dlopen(l_candidate.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr)
            {
                dlerror();
            }
        }
    }
}
} // namespace

LibraryHandle LibraryLoad(const char* a_szPath, bool a_bOwnFolderFirst)
{
    t_szDlError[0] = 0;
    if (a_szPath == nullptr)
    {
        SetLastError(EINVAL);
        return nullptr;
    }
    if (a_bOwnFolderFirst)
    {
        LoadOwnFolderDependencies(a_szPath);
    }
    void* l_h = dlopen(a_szPath, RTLD_NOW | RTLD_LOCAL);
    if (l_h == nullptr)
    {
        KeepDlError();
        SetLastError(ENOENT);
    }
    return l_h;
}

LibraryHandle LibraryFind(const char* a_szPath)
{
    t_szDlError[0] = 0;
    if (a_szPath == nullptr)
    {
        SetLastError(EINVAL);
        return nullptr;
    }
    void* l_h = dlopen(a_szPath, RTLD_NOW | RTLD_NOLOAD);
    if (l_h == nullptr)
    {
        KeepDlError();
        // The loader does not know the program by its path.
        char l_szSelf[4096];
        char l_szReal[4096];
        ssize_t l_n = readlink("/proc/self/exe", l_szSelf, sizeof(l_szSelf) - 1);
        if (l_n > 0 && realpath(a_szPath, l_szReal) != nullptr)
        {
            l_szSelf[l_n] = 0;
            if (strcmp(l_szSelf, l_szReal) == 0)
            {
                return LibraryProgram();
            }
        }
        SetLastError(ENOENT);
        return nullptr;
    }
    // RTLD_NOLOAD still counts a reference: give it back, the library stays loaded by
    // whoever loaded it.
    dlclose(l_h);
    return l_h;
}

void* LibrarySymbol(LibraryHandle a_h, const char* a_szName)
{
    if (a_h == nullptr || a_szName == nullptr)
    {
        SetLastError(EINVAL);
        return nullptr;
    }
    dlerror();
    void* l_pv = dlsym(a_h, a_szName);
    if (l_pv == nullptr)
    {
        KeepDlError();
        SetLastError(ENOENT);
    }
    return l_pv;
}

LibraryHandle LibraryProgram()
{
    static void* s_pvProgram = dlopen(nullptr, RTLD_NOW);
    return s_pvProgram;
}

bool LibraryFree(LibraryHandle a_h)
{
    if (a_h == nullptr || dlclose(a_h) != 0)
    {
        KeepDlError();
        SetLastError(EINVAL);
        return false;
    }
    return true;
}

const char* LibraryErrorText()
{
    return t_szDlError;
}
} // namespace plat
