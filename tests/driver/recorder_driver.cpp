// A driver library for the session tests: keeps every task it receives and answers with
// the reply the test sets (the standard success document unless told).
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_tasks;
std::vector<std::string> s_replies; // one per call; "" = the default, "(null)" = a null reply
const char* const k_szSuccess =
    "<task id='00000000000000000000' reply='00000000000000000000' "
    "bytes='00000000000000000157'>\n\t<reportstatus>\n\t\t<status>success</status>\n"
    "\t</reportstatus>\n</task>\n";
std::string s_reply;
} // namespace

extern "C" __attribute__((visibility("default"))) const char* DriverEntry(const char* a_szTask)
{
    s_tasks.push_back(a_szTask != nullptr ? a_szTask : "(null)");
    size_t l_index = s_tasks.size() - 1;
    s_reply = l_index < s_replies.size() && !s_replies[l_index].empty() ? s_replies[l_index] : k_szSuccess;
    return s_reply == "(null)" ? nullptr : s_reply.c_str();
}

extern "C" __attribute__((visibility("default"))) void RecorderReset()
{
    s_tasks.clear();
    s_replies.clear();
}

extern "C" __attribute__((visibility("default"))) void RecorderSetReply(int a_iCall, const char* a_szReply)
{
    if (s_replies.size() <= static_cast<size_t>(a_iCall))
    {
        s_replies.resize(static_cast<size_t>(a_iCall) + 1);
    }
    s_replies[static_cast<size_t>(a_iCall)] = a_szReply;
}

extern "C" __attribute__((visibility("default"))) int RecorderCount()
{
    return static_cast<int>(s_tasks.size());
}

extern "C" __attribute__((visibility("default"))) const char* RecorderTask(int a_iCall)
{
    return a_iCall < RecorderCount() ? s_tasks[static_cast<size_t>(a_iCall)].c_str() : nullptr;
}
