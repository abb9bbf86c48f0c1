// PROVISIONAL: placeholder until the log sink lands; writes nothing.
#include "os_coslog.h"

COsLog* g_poslog = nullptr;

COsLog::COsLog(const char*, const char*, int32_t, const char*) : m_poslogimpl(nullptr) { g_poslog = this; }
COsLog::~COsLog() { g_poslog = nullptr; }
EOSSTS COsLog::Configure(const char*, int32_t, const char*, uint8_t*) { return OS_STS_FAIL; }
uint32_t COsLog::GetDebug() const { return 0; }
void COsLog::SetDebug(uint32_t) {}
int32_t COsLog::Suspend(int32_t) { return 1; }
EOSSTS COsLog::GetFilename(char*, size_t) const { return OS_STS_FAIL; }
int32_t COsLog::GetState() const { return 0; }
void COsLog::SetState(uint8_t) {}
int32_t COsLog::GetStateOrZero() const { return 0; }
uint32_t COsLog::GetAuxFlag() const { return 0; }
uint32_t COsLog::IsFlushing() const { return 0; }
void COsLog::SetAssertEcho(bool) {}
EOSSTS COsLog::Touch() { return OS_STS_FAIL; }
int32_t COsLog::GetDisplayLength() const { return 0; }
void OsLogMessage(COsLog*, const char*, int32_t, uint32_t, const char*, ...) {}
void OsLogMessageV(COsLog*, const char*, int32_t, uint32_t, const char*, va_list) {}
