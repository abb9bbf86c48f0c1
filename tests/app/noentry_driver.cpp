// A driver library without DriverEntry, for the installer's "no entry point" outcome.
extern "C" __attribute__((visibility("default"))) const char* DriverEntryMissing(const char*)
{
    return nullptr;
}
