#include "support/memory_limit.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>

#include <fmt/format.h>

namespace tarn::testing {

namespace {

// The test process's mapped address space, from the first field of /proc/self/statm (pages).
std::size_t address_space_bytes() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void write_all(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

[[noreturn]] void run_child(int out, std::size_t limit, const std::function<std::string()>& body) {
    // Threads the body starts share one heap, so the limit counts memory used, not the address
    // space each thread's own heap would reserve.
    ::mallopt(M_ARENA_MAX, 1);
    if (memory_limits_apply()) {
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) {
            ::_exit(3);
        }
    }
    try {
        write_all(out, body());
    } catch (const std::bad_alloc&) {
        ::_exit(2);
    } catch (...) {
        ::_exit(4);
    }
    ::_exit(0);
}

} // namespace

bool memory_limits_apply() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

Result<std::string> run_with_memory_limit(std::size_t extra_bytes,
                                          const std::function<std::string()>& body) {
    if (!memory_limits_apply()) {
        // With no limit to set the body runs here: a child forked while another thread held
        // AddressSanitizer's allocator lock inherits it held and waits on it forever.
        return body();
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return fail("pipe failed");
    }
    const std::size_t limit = address_space_bytes() + extra_bytes;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return fail("fork failed");
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        run_child(pipe_fds[1], limit, body);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t got = 0; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return fail(fmt::format("the child died of signal {}", WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) == 2) {
        return fail("the child ran out of memory");
    }
    if (WEXITSTATUS(status) != 0) {
        return fail(fmt::format("the child exited with {}", WEXITSTATUS(status)));
    }
    return answer;
}

long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

} // namespace tarn::testing
