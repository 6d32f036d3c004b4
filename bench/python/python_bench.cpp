// The Python module as a user meets it, in whole processes: `import vestrik`
// against a bare interpreter start, and `python3 -m vestrik dir 8` against
// the interpreter alone and against the tool's `vestrik dir 8`, on one disk
// of the virtual drive. The module's bytecode is cached first (outside the
// source tree), as an installed module has it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. prepare() filters the list into the environment
// that the child processes get.
extern char **environ;

namespace {

// Scratch directory of the run: prepare() makes it and fills it, main() removes it after the
// benchmarks.
std::filesystem::path home;
// The children's whole environment as NAME=value strings. Only prepare() adds to it, so each timed
// process starts with the same one.
std::vector<std::string> environment;

// Runs the command with the prepared environment, its output to /dev/null;
// false when it does not exit with 0.
bool run(const std::vector<std::string> &command) {
    std::vector<char *> argv;
    // The pointers borrow the strings' own storage, so neither list may change until the spawn has
    // returned. The casts only satisfy the C signature.
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &variable : environment)
        envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so the first word must be a path. It returns an error
    // number, with 0 for success.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Without a child there is nothing to wait for, hence the order of the tests. Waiting here
    // makes a timed call cover the process from start to exit.
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void prepare() {
    // mkdtemp replaces the six X in place, so it needs this writable string, and home can be set
    // only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vestrik-bench-python-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    home = pattern;
    std::filesystem::create_directories(home / "etc");
    std::ofstream(home / "etc" / "vestrik.conf") << "[plugins]\ndefault=vdrive\n[vdrive]\nlocation="
                                                 << VDRIVE_PLUGIN_PATH << "\nimage=" << (home / "disk.d64").string()
                                                 << "\n";
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // rfind at position 0 is a prefix test. Dropping both families keeps the caller's settings
        // out and prevents duplicates of the variables added below.
        if (text.rfind("VESTRIK_", 0) != 0 && text.rfind("PYTHON", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("VESTRIK_HOME=" + home.string());
    environment.push_back(std::string("VESTRIK_LIBRARY=") + LIBRARY_PATH);
    environment.push_back(std::string("PYTHONPATH=") + MODULE_DIR);
    environment.push_back("PYTHONPYCACHEPREFIX=" + (home / "pycache").string());
    if (!run({TOOL_PATH, "format", "8", "bench,b1"}))
        throw std::runtime_error("cannot format the benchmark's disk");
    for (int file = 0; file < 8; ++file) {
        const std::string name = (home / ("file" + std::to_string(file) + ".prg")).string();
        // The sizes run from 1 to 7001 bytes in steps of 1000; the added 1 keeps the first file
        // from being empty.
        std::ofstream(name) << std::string(static_cast<size_t>(1000 * file + 1), 'x');
        if (!run({TOOL_PATH, "-q", "write", "8", name}))
            throw std::runtime_error("cannot write the benchmark's files");
    }
    // The bytecode cache, as an installed module has it.
    if (!run({PYTHON_PATH, "-m", "vestrik", "dir", "8"}))
        throw std::runtime_error("python3 -m vestrik dir 8 fails");
}

void timed(benchmark::State &state, const std::vector<std::string> &command) {
    for (auto _ : state)
        if (!run(command))
            state.SkipWithError("the command failed");
}

void BM_PythonBare(benchmark::State &state) { timed(state, {PYTHON_PATH, "-c", "pass"}); }
void BM_PythonImport(benchmark::State &state) { timed(state, {PYTHON_PATH, "-c", "import vestrik"}); }
void BM_PythonDir(benchmark::State &state) { timed(state, {PYTHON_PATH, "-m", "vestrik", "dir", "8"}); }
void BM_ToolDir(benchmark::State &state) { timed(state, {TOOL_PATH, "dir", "8"}); }

// The work happens in child processes, whose CPU time is not this process's own, so wall-clock
// time is what gets reported.
BENCHMARK(BM_PythonBare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_PythonImport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_PythonDir)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_ToolDir)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        // Runs after the argument check, so that a mistyped option ends the program before
        // anything is created on disk.
        prepare();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_python: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code the removal reports failure instead of throwing, so leftovers do not
    // spoil a finished run.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
