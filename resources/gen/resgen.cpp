// Build-time tool: turns the resource data files into one C++ source.
//   vym_resgen <out.cpp> <arguments.xml> <strings/*.txt...> <dialogs/*.dlg...>
// String files: "<id><TAB><text>" lines, "#" comments, "\n" and "\\" escapes; the file name
// is the language id. Texts become UTF-16 string blocks of 16 entries.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
bool Fail(const std::string& a_message)
{
    std::fprintf(stderr, "vym_resgen: %s\n", a_message.c_str());
    return false;
}

bool ReadAll(const std::string& a_path, std::string* a_ptext)
{
    std::ifstream l_in(a_path, std::ios::binary);
    if (!l_in)
    {
        return Fail("cannot read " + a_path);
    }
    std::ostringstream l_ss;
    l_ss << l_in.rdbuf();
    *a_ptext = l_ss.str();
    return true;
}

bool Utf8ToUtf16(const std::string& a_text, std::vector<uint16_t>* a_punits)
{
    for (size_t l_i = 0; l_i < a_text.size();)
    {
        unsigned char l_c = static_cast<unsigned char>(a_text[l_i]);
        uint32_t l_cp;
        size_t l_n;
        if (l_c < 0x80)
        {
            l_cp = l_c;
            l_n = 1;
        }
        else if ((l_c & 0xE0) == 0xC0)
        {
            l_cp = l_c & 0x1F;
            l_n = 2;
        }
        else if ((l_c & 0xF0) == 0xE0)
        {
            l_cp = l_c & 0x0F;
            l_n = 3;
        }
        else if ((l_c & 0xF8) == 0xF0)
        {
            l_cp = l_c & 0x07;
            l_n = 4;
        }
        else
        {
            return false;
        }
        if (l_i + l_n > a_text.size())
        {
            return false;
        }
        for (size_t l_k = 1; l_k < l_n; ++l_k)
        {
            unsigned char l_cc = static_cast<unsigned char>(a_text[l_i + l_k]);
            if ((l_cc & 0xC0) != 0x80)
            {
                return false;
            }
            l_cp = (l_cp << 6) | (l_cc & 0x3F);
        }
        l_i += l_n;
        if (l_cp >= 0x10000)
        {
            l_cp -= 0x10000;
            a_punits->push_back(static_cast<uint16_t>(0xD800 + (l_cp >> 10)));
            a_punits->push_back(static_cast<uint16_t>(0xDC00 + (l_cp & 0x3FF)));
        }
        else
        {
            a_punits->push_back(static_cast<uint16_t>(l_cp));
        }
    }
    return true;
}

std::string Unescape(const std::string& a_text)
{
    std::string l_out;
    for (size_t l_i = 0; l_i < a_text.size(); ++l_i)
    {
        if (a_text[l_i] == '\\' && l_i + 1 < a_text.size())
        {
            char l_c = a_text[++l_i];
            l_out += l_c == 'n' ? '\n' : (l_c == 't' ? '\t' : l_c);
        }
        else
        {
            l_out += a_text[l_i];
        }
    }
    return l_out;
}

std::string CString(const std::string& a_text)
{
    std::string l_out = "\"";
    for (unsigned char l_c : a_text)
    {
        if (l_c == '"' || l_c == '\\')
        {
            l_out += '\\';
            l_out += static_cast<char>(l_c);
        }
        else if (l_c == '\n')
        {
            l_out += "\\n";
        }
        else if (l_c == '\t')
        {
            l_out += "\\t";
        }
        else if (l_c < 0x20 || l_c >= 0x80)
        {
            char l_sz[8];
            std::snprintf(l_sz, sizeof(l_sz), "\\%03o", l_c);
            l_out += l_sz;
        }
        else
        {
            l_out += static_cast<char>(l_c);
        }
    }
    return l_out + "\"";
}

std::string BaseName(const std::string& a_path)
{
    size_t l_slash = a_path.find_last_of("/\\");
    std::string l_name = l_slash == std::string::npos ? a_path : a_path.substr(l_slash + 1);
    return l_name.substr(0, l_name.find('.'));
}

std::vector<std::string> Lines(const std::string& a_text)
{
    std::vector<std::string> l_lines;
    std::istringstream l_in(a_text);
    std::string l_line;
    while (std::getline(l_in, l_line))
    {
        if (!l_line.empty() && l_line.back() == '\r')
        {
            l_line.pop_back();
        }
        if (!l_line.empty() && l_line[0] != '#')
        {
            l_lines.push_back(l_line);
        }
    }
    return l_lines;
}

bool StringFile(const std::string& a_path, std::ostream& a_out, std::vector<std::string>* a_pentries)
{
    std::string l_text;
    if (!ReadAll(a_path, &l_text))
    {
        return false;
    }
    unsigned long l_language = std::stoul(BaseName(a_path));
    std::map<uint32_t, std::map<uint32_t, std::vector<uint16_t>>> l_blocks;
    for (const std::string& l_line : Lines(l_text))
    {
        size_t l_tab = l_line.find('\t');
        if (l_tab == std::string::npos)
        {
            return Fail(a_path + std::string(": line without a tab: ") + l_line);
        }
        unsigned long l_id = std::stoul(l_line.substr(0, l_tab));
        std::vector<uint16_t> l_units;
        if (l_id > 0xFFFF || !Utf8ToUtf16(Unescape(l_line.substr(l_tab + 1)), &l_units))
        {
            return Fail(a_path + ": bad id or text that is not UTF-8: " + l_line);
        }
        l_blocks[static_cast<uint32_t>(l_id / 16 + 1)][static_cast<uint32_t>(l_id % 16)] = l_units;
    }
    for (const auto& l_block : l_blocks)
    {
        std::ostringstream l_nameStream;
        l_nameStream << "k_au16Block_" << l_language << "_" << l_block.first;
        std::string l_name = l_nameStream.str();
        a_out << "static const char16_t " << l_name << "[] = {";
        size_t l_count = 0;
        for (uint32_t l_index = 0; l_index < 16; ++l_index)
        {
            auto l_it = l_block.second.find(l_index);
            std::vector<uint16_t> l_units =
                l_it == l_block.second.end() ? std::vector<uint16_t>() : l_it->second;
            a_out << (l_count % 12 == 0 ? "\n    " : " ") << l_units.size() << ",";
            ++l_count;
            for (uint16_t l_u : l_units)
            {
                a_out << (l_count % 12 == 0 ? "\n    " : " ") << "0x" << std::hex << l_u << std::dec << ",";
                ++l_count;
            }
        }
        a_out << "\n};\n";
        std::ostringstream l_entry;
        l_entry << "{" << l_language << ", " << l_block.first << ", " << l_name << ", " << l_count << "}";
        a_pentries->push_back(l_entry.str());
    }
    return true;
}

bool DialogFile(const std::string& a_path, std::ostream& a_out, std::vector<std::string>* a_pentries)
{
    std::string l_text;
    if (!ReadAll(a_path, &l_text))
    {
        return false;
    }
    std::map<std::string, std::string> l_values;
    std::vector<std::vector<std::string>> l_controls;
    for (const std::string& l_line : Lines(l_text))
    {
        size_t l_eq = l_line.find('=');
        if (l_eq == std::string::npos)
        {
            return Fail(a_path + ": line without '=': " + l_line);
        }
        std::string l_key = l_line.substr(0, l_eq);
        std::string l_value = l_line.substr(l_eq + 1);
        if (l_key == "control")
        {
            // kind,id,x,y,cx,cy,text (the text may hold commas)
            std::vector<std::string> l_fields;
            size_t l_start = 0;
            for (int l_i = 0; l_i < 6; ++l_i)
            {
                size_t l_comma = l_value.find(',', l_start);
                if (l_comma == std::string::npos)
                {
                    return Fail(a_path + ": short control line: " + l_line);
                }
                l_fields.push_back(l_value.substr(l_start, l_comma - l_start));
                l_start = l_comma + 1;
            }
            l_fields.push_back(l_value.substr(l_start));
            l_controls.push_back(l_fields);
        }
        else
        {
            l_values[l_key] = l_value;
        }
    }
    std::string l_id = l_values["id"];
    std::string l_font = l_values["font"];
    size_t l_comma = l_font.find(',');
    if (l_id.empty() || l_comma == std::string::npos || l_values["rect"].empty())
    {
        return Fail(a_path + ": id, font and rect are needed");
    }
    std::string l_controlsName = "k_aresdialogcontrol_" + l_id;
    a_out << "static const ResDialogControl " << l_controlsName << "[] = {\n";
    for (const auto& l_c : l_controls)
    {
        a_out << "    {" << l_c[1] << ", " << CString(l_c[0]) << ", " << CString(Unescape(l_c[6])) << ", "
              << l_c[2] << ", " << l_c[3] << ", " << l_c[4] << ", " << l_c[5] << "},\n";
    }
    a_out << "};\n";
    std::ostringstream l_entry;
    l_entry << "{" << l_id << ", " << CString(Unescape(l_values["caption"])) << ", "
            << CString(l_font.substr(l_comma + 1)) << ", " << l_font.substr(0, l_comma) << ", "
            << l_values["rect"] << ", " << (l_values["sysmenu"] == "true" ? "true" : "false") << ", "
            << (l_values["visible"] == "true" ? "true" : "false") << ", " << l_controlsName << ", "
            << l_controls.size() << "}";
    a_pentries->push_back(l_entry.str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        Fail("usage: vym_resgen out.cpp arguments.xml [strings/*.txt] [dialogs/*.dlg]");
        return 2;
    }
    std::ostringstream l_out;
    l_out << "// Generated by vym_resgen from the resource data files; do not edit.\n"
             "#include \"res_dialog.h\"\n#include \"res_strings.h\"\n\n";
    std::string l_arguments;
    if (!ReadAll(argv[2], &l_arguments))
    {
        return 1;
    }
    l_out << "extern const char g_szResArguments[];\nconst char g_szResArguments[] = " << CString(l_arguments)
          << ";\n\n";
    std::vector<std::string> l_strings;
    std::vector<std::string> l_dialogs;
    for (int l_i = 3; l_i < argc; ++l_i)
    {
        std::string l_path = argv[l_i];
        bool l_bOk = l_path.size() > 4 && l_path.substr(l_path.size() - 4) == ".dlg"
                         ? DialogFile(l_path, l_out, &l_dialogs)
                         : StringFile(l_path, l_out, &l_strings);
        if (!l_bOk)
        {
            return 1;
        }
    }
    l_out
        << "\nextern const ResStringBlock g_aresstringblock[];\nextern const size_t g_sizetResStringBlocks;\n"
           "const ResStringBlock g_aresstringblock[] = {\n";
    for (const std::string& l_e : l_strings)
    {
        l_out << "    " << l_e << ",\n";
    }
    l_out << "    {0, 0, nullptr, 0}};\nconst size_t g_sizetResStringBlocks = " << l_strings.size()
          << ";\n\n";
    l_out << "extern const ResDialogTemplate g_aresdialog[];\nextern const size_t g_sizetResDialogs;\n"
             "const ResDialogTemplate g_aresdialog[] = {\n";
    for (const std::string& l_e : l_dialogs)
    {
        l_out << "    " << l_e << ",\n";
    }
    l_out << "    {0, nullptr, nullptr, 0, 0, 0, 0, 0, false, false, nullptr, 0}};\n"
             "const size_t g_sizetResDialogs = "
          << l_dialogs.size() << ";\n";
    // Rewrite only when changed, so that a rebuild does not recompile for nothing.
    std::string l_old;
    std::ifstream l_in(argv[1], std::ios::binary);
    if (l_in)
    {
        std::ostringstream l_ss;
        l_ss << l_in.rdbuf();
        l_old = l_ss.str();
    }
    if (l_old != l_out.str())
    {
        std::ofstream l_file(argv[1], std::ios::binary | std::ios::trunc);
        l_file << l_out.str();
        if (!l_file)
        {
            Fail(std::string("cannot write ") + argv[1]);
            return 1;
        }
    }
    return 0;
}
