// The installer's cost as a user sees it: the real scanflash program, in terminal mode,
// with the simulated driver answering at once and a 64 KiB package.
//   time_to_first_DriverEntry   process start to the driver's first call
//   whole_run                   process start to exit
//   program_cpu_ms              the program's processor time (user + system)
//   peak_rss_kib                the program's peak resident memory
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Returns monotonic nanoseconds; the stamp read after each run is compared with a start time from
// this clock and counts only when it is later.
uint64_t NowNs()
{
    timespec l_ts{};
    clock_gettime(CLOCK_MONOTONIC, &l_ts);
    return static_cast<uint64_t>(l_ts.tv_sec) * 1000000000u + static_cast<uint64_t>(l_ts.tv_nsec);
}

struct Setup
{
    Setup()
    {
        // mkdtemp overwrites the X's in place, so the template must be a writable array; the
        // resulting name is copied into dir.
        char l_sz[] = "/tmp/scanflash_bench_XXXXXX";
        dir = mkdtemp(l_sz);
        fs::create_directories(dir + "/sys/qelto/vym_m200/lib");
        fs::create_directories(dir + "/pkg");
        fs::copy_file(VYM_SIMDRIVER, dir + "/sys/qelto/vym_m200/lib/driver.so");
        std::ofstream l_pkg(dir + "/pkg/m200_fw.fwpkg", std::ios::binary);
        l_pkg << std::string(65536, 'f');
        // This file becomes the program's standard input, so any answer read from there is "y".
        std::ofstream(dir + "/yes") << "y\n";
    }
    ~Setup() { fs::remove_all(dir); }
    std::string dir;
};

struct Run
{
    uint64_t firstEntryNs = 0;
    uint64_t wholeNs = 0;
    long peakKib = 0;
    double cpuMs = 0;
    int status = -1;
};

Run RunOnce(const Setup& a_setup)
{
    // Removes a data directory or stamp left by the previous iteration, so every run starts clean
    // and an old stamp cannot pass for a new driver call.
    fs::remove_all(a_setup.dir + "/data");
    fs::remove(a_setup.dir + "/stamp");
    uint64_t l_start = NowNs();
    pid_t l_pid = fork();
    if (l_pid == 0)
    {
        // In the child, input comes from the yes file and output goes to /dev/null, while standard
        // error stays shared with the benchmark.
        int l_in = open((a_setup.dir + "/yes").c_str(), O_RDONLY);
        int l_null = open("/dev/null", O_WRONLY);
        dup2(l_in, 0);
        dup2(l_null, 1);
        if (chdir((a_setup.dir + "/pkg").c_str()) != 0)
        {
            _exit(127);
        }
        setenv("VYM_UI", "tty", 1);
        setenv("VYM_SYSTEMDIR", (a_setup.dir + "/sys").c_str(), 1);
        setenv("VYM_APPDATADIR", (a_setup.dir + "/data").c_str(), 1);
        setenv("VYM_SIMDRIVER_STAMP", (a_setup.dir + "/stamp").c_str(), 1);
        unsetenv("VYM_DEBUG");
        execl(VYM_SCANFLASH, VYM_SCANFLASH, static_cast<char*>(nullptr));
        // Reached only if exec fails; exit code 127, like a failed chdir, makes the status
        // nonzero, which the benchmark reports as an error.
        _exit(127);
    }
    int l_status = 0;
    rusage l_usage{};
    // wait4 also returns the child's resource usage; on Linux, ru_maxrss is in KiB.
    wait4(l_pid, &l_status, 0, &l_usage);
    Run l_run;
    l_run.wholeNs = NowNs() - l_start;
    l_run.peakKib = l_usage.ru_maxrss;
    // Converts user plus system time from seconds and microseconds to milliseconds: 120000 us of
    // user time and 30000 us of system time give 150 ms.
    l_run.cpuMs = (l_usage.ru_utime.tv_sec + l_usage.ru_stime.tv_sec) * 1e3 +
                  (l_usage.ru_utime.tv_usec + l_usage.ru_stime.tv_usec) / 1e3;
    l_run.status = WIFEXITED(l_status) ? WEXITSTATUS(l_status) : -1;
    std::ifstream l_stamp(a_setup.dir + "/stamp");
    uint64_t l_entry = 0;
    // A missing stamp, or one not later than the start, leaves firstEntryNs at 0, which the
    // benchmark also counts as a failed run.
    if (l_stamp >> l_entry && l_entry > l_start)
    {
        l_run.firstEntryNs = l_entry - l_start;
    }
    return l_run;
}

void BM_ScanFlashTerminalRun(benchmark::State& a_state)
{
    Setup l_setup;
    double l_firstSum = 0;
    double l_cpuSum = 0;
    long l_peak = 0;
    int64_t l_runs = 0;
    for (auto _ : a_state)
    {
        Run l_run = RunOnce(l_setup);
        if (l_run.status != 0 || l_run.firstEntryNs == 0)
        {
            a_state.SkipWithError("scanflash did not complete a successful run");
            return;
        }
        // Manual time: each iteration counts the whole run, from before fork to after wait4.
        a_state.SetIterationTime(static_cast<double>(l_run.wholeNs) / 1e9);
        l_firstSum += static_cast<double>(l_run.firstEntryNs) / 1e6;
        l_peak = std::max(l_peak, l_run.peakKib);
        l_cpuSum += l_run.cpuMs;
        ++l_runs;
    }
    a_state.counters["time_to_first_DriverEntry_ms"] = l_firstSum / static_cast<double>(l_runs);
    a_state.counters["program_cpu_ms"] = l_cpuSum / static_cast<double>(l_runs);
    a_state.counters["peak_rss_kib"] = static_cast<double>(l_peak);
}
BENCHMARK(BM_ScanFlashTerminalRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

BENCHMARK_MAIN();
