/*
 * Runs the tool as a child process in a temporary directory of its own and hands back its exit
 * status and output. The ToolHome constructor makes the directory and a first configuration, which
 * a test may replace before it starts the tool, and the destructor removes both. run() spawns the
 * tool directly with its streams redirected, while shell() hands a script to sh for tests that
 * need several processes or signals. Files stay in the home between runs, so one command can build
 * on the last, but the captures have fixed names, so calls on one home must not overlap.
 */
#include "tool_runner.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include "build_tree.h"

extern char **environ;

namespace vestrik::tool::testing {
namespace {

using vestrik::testing::build_dir;

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string text_of(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Closes its descriptor on every way out, exceptions included; -1 stands for none. Copying is
// deleted because two owners would close the same number twice.
struct Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

// Reads what the terminal holds, waiting up to timeout milliseconds for the
// first bytes.
void drain(int fd, std::string &shown, int timeout) {
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, timeout) > 0 && (ready.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        shown.append(buffer, static_cast<size_t>(count));
        // After the first bytes only what is already there is taken, so the caller gets back to
        // its waitpid soon.
        timeout = 0;
    }
}

} // namespace

std::string ToolHome::tool() {
    const char *tool = std::getenv("VESTRIK_TOOL");
    return tool ? tool : build_dir() + "/bin/vestrik";
}

std::string ToolHome::plugin() {
    const char *plugin = std::getenv("VESTRIK_TOOL_PLUGIN");
    return plugin ? plugin : build_dir() + "/lib/libvestrik-vdrive.so";
}

ToolHome::ToolHome() {
    // mkdtemp writes the final name over the X's, so the string must be writable and holds the
    // real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vestrik-tool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    std::filesystem::create_directories(home_ / "etc");
    configure();
}

ToolHome::~ToolHome() {
    // The error_code form does not throw on a failed removal; an exception leaving a destructor
    // would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

// extra lands at the end of the [vdrive] section: plain keys in it belong to vdrive unless it
// opens a section of its own.
void ToolHome::configure(const std::string &extra, int device) {
    write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + plugin() +
                        "\nimage=" + file("disk.d64").string() + "\ndevice=" + std::to_string(device) + "\n" + extra);
}

void ToolHome::write_configuration(const std::string &content) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // tool can start.
    std::ofstream(configuration(), std::ios::binary | std::ios::trunc) << content;
}

ToolRun ToolHome::run(const std::vector<std::string> &args, const std::string &input,
                      const std::vector<std::string> &environment, Terminal terminal) const {
    const auto in = home_ / ".stdin";
    const auto out = home_ / ".stdout";
    const auto err = home_ / ".stderr";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << input;

    // argv, and envp below, hold pointers into these strings, so the vectors must not change once
    // the pointers are taken.
    std::vector<std::string> arguments{tool()};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // An inherited VESTRIK_HOME is dropped, so that the tool does not pick up the home of whoever
    // runs the tests.
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable)
        if (std::string_view(*variable).rfind("VESTRIK_HOME=", 0) != 0)
            variables.emplace_back(*variable);
    // "VESTRIK_HOME" alone among the entries leaves the variable unset.
    if (std::find(environment.begin(), environment.end(), "VESTRIK_HOME") == environment.end())
        variables.push_back("VESTRIK_HOME=" + home_.string());
    for (const std::string &entry : environment)
        if (entry != "VESTRIK_HOME")
            variables.push_back(entry);
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int terminal_fd = terminal == Terminal::out ? 1 : 2;
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program.
    Descriptor master(terminal == Terminal::none ? -1 : ::posix_openpt(O_RDWR | O_NOCTTY));
    if (terminal != Terminal::none) {
        if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0)
            throw std::runtime_error("no pseudo-terminal");
        // The child carries out these actions in the order added, so the terminal replaces the
        // file just opened on the same descriptor.
        posix_spawn_file_actions_addopen(&actions, terminal_fd, ::ptsname(master.fd), O_RDWR | O_NOCTTY, 0);
    }
    // The directory changes before the program is executed, so a relative path in VESTRIK_TOOL
    // would be looked up from the home.
    posix_spawn_file_actions_addchdir_np(&actions, home_.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + arguments[0]);

    // The terminal is drained while the tool runs, so that it never blocks
    // on a full terminal buffer.
    std::string shown;
    int wait_status = 0;
    for (;;) {
        // Without a terminal waitpid simply blocks. With one it only looks, and the drain's wait
        // of up to 20 ms paces the loop; once the tool has ended, a last drain collects the rest.
        const bool ended = ::waitpid(pid, &wait_status, master.fd < 0 ? 0 : WNOHANG) == pid;
        if (master.fd >= 0)
            drain(master.fd, shown, ended ? 0 : 20);
        if (ended)
            break;
    }
    ToolRun run;
    // Death by a signal is told as a shell tells it: SIGKILL (9) gives 137. A tool that exits with
    // 130 itself therefore looks the same as one killed by SIGINT.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.out = terminal == Terminal::out ? shown : text_of(out);
    run.err = terminal == Terminal::err ? shown : text_of(err);
    return run;
}

// The script is put between single quotes, so it must not contain any itself; double quotes and $
// reach the inner sh untouched.
int ToolHome::shell(const std::string &script, std::string *err) const {
    const auto errors = home_ / ".shell-stderr";
    const std::string command = "cd '" + home_.string() + "' && VESTRIK_HOME='" + home_.string() + "' VESTRIK='" +
                                tool() + "' sh -c '" + script + "' 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    if (err != nullptr)
        *err = text_of(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

Bytes read_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string test_build_dir() { return build_dir(); }

// Gives the start of a shell script, ending in "; " so that the limited command can follow
// directly.
std::string memory_limit() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than ulimit -v would allow, so the limit is
    // set on resident memory and single allocations; options already set are kept in front.
    return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=400:malloc_limit_mb=400\"; ";
#else
    return "ulimit -v 400000; ";
#endif
}

Bytes patterned(size_t size, unsigned seed) {
    Bytes data(size);
    // i * 37 alone repeats every 256 bytes; i / 253 shifts later blocks, so with seed 1 data[0] is
    // 17 but data[256] is 18. With seed 2 data[0] is 34.
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 37 + seed * 17 + i / 253) & 0xff);
    return data;
}

// Both drivers get the same image, so a test can format it through vdrive and then read it through
// iec. iec_extra comes last and so falls into [iec].
void configure_with_bus(ToolHome &home, const std::string &iec_extra, const char *default_plugin) {
    const std::string image = home.file("disk.d64").string();
    home.write_configuration("[plugins]\ndefault=" + std::string(default_plugin) + "\n\n[vdrive]\nlocation=" +
                             build_dir() + "/lib/libvestrik-vdrive.so\nimage=" + image + "\n\n[iec]\nlocation=" +
                             build_dir() + "/lib/libvestrik-iec.so\nlines=sim\nimage=" + image + "\n" + iec_extra);
}

std::map<char, char> final_wires(const std::filesystem::path &trace) {
    std::ifstream in(trace);
    std::map<char, char> last;
    std::string line;
    while (std::getline(in, line))
        if (line.size() == 2 && (line[0] == '0' || line[0] == '1'))
            last[line[1]] = line[0];
    return last;
}

void write_bytes(const std::filesystem::path &path, const Bytes &data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace vestrik::tool::testing
