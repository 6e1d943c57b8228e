// libFuzzer target: the package tool's whole input road.  The first input
// byte picks the road, the rest is the file that the tool reads on it.
//
// The tool ends the process on a fatal error by design, so each input runs
// the tool's own main in a child process, and a fatal exit (status 1) is a
// handled input.  The children are forked by a helper that the fuzzer forks
// while it is still small, since forking the grown fuzzer costs more than a
// run.  A child copies its coverage counters back before it exits, so the
// fuzzer still learns from every run.  A finding is a child that dies of a
// signal, a sanitizer report, an internal error, status 0 after an error,
// any other exit status, or more than 512 MB of memory; the fuzzer then
// aborts, which makes libFuzzer save the input.  A child that runs past the
// fuzzer's -timeout is found by libFuzzer itself, and dies with the fuzzer
// and the helper.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool/bund.h"

namespace {

// Where the child stands and what it reads besides the input: a sound
// split-DWARF object, an executable whose .dwo files lie beside it, and a
// package built from them.
constexpr const char* fixtures = BUND_FUZZ_FIXTURES;

// One road through the tool: its arguments, where IN is the fuzzed file,
// OUT the package to write, and GOOD, EXE and PACKAGE the fixtures.
struct Road {
  const char* arguments[6];
};

constexpr Road roads[] = {
    // The file as a .dwo or package input, alone, after a sound input,
    // before one, and after a package.
    {{"-o", "OUT", "IN"}},
    {{"-o", "OUT", "GOOD", "IN"}},
    {{"-o", "OUT", "IN", "GOOD"}},
    {{"-o", "OUT", "PACKAGE", "IN"}},
    // The file as the executable whose skeleton units name the inputs.
    {{"-e", "IN", "-o", "OUT"}},
    // Verification: the file as the executable, and as the package.
    {{"--verify-only", "-e", "IN", "-o", "PACKAGE"}},
    {{"--verify-only", "-e", "EXE", "-o", "IN"}},
};

constexpr long memory_limit_kb = 512 * 1024;

constexpr int sanitizer_status = 77;

char work_directory[128];
char input_path[256];
char output_path[256];
char log_path[256];
// The program's inline coverage counters, and the shared copy through
// which a child hands them back.
uint8_t* counters;
uint8_t* shared_counters;
size_t counter_bytes;

int note_load_bias(dl_phdr_info* info, size_t, void* bias) {
  *static_cast<uintptr_t*>(bias) = info->dlpi_addr;
  return 1;  // the first object is the program itself
}

// Finds the counters' section in the program's own section headers; the
// linker's bounding symbols cannot be named here without breaking the
// fuzzer's own use of them.
void find_counters() {
  int fd = open("/proc/self/exe", O_RDONLY);
  if (fd < 0) return;
  Elf64_Ehdr ehdr;
  std::vector<Elf64_Shdr> headers;
  std::vector<char> names;
  if (pread(fd, &ehdr, sizeof ehdr, 0) == sizeof ehdr && ehdr.e_shstrndx < ehdr.e_shnum) {
    headers.resize(ehdr.e_shnum);
    size_t bytes = headers.size() * sizeof(Elf64_Shdr);
    if (pread(fd, headers.data(), bytes, static_cast<off_t>(ehdr.e_shoff)) !=
        static_cast<ssize_t>(bytes))
      headers.clear();
  }
  if (!headers.empty()) {
    const Elf64_Shdr& table = headers[ehdr.e_shstrndx];
    names.resize(table.sh_size + 1);
    if (pread(fd, names.data(), table.sh_size, static_cast<off_t>(table.sh_offset)) !=
        static_cast<ssize_t>(table.sh_size))
      headers.clear();
  }
  close(fd);
  uintptr_t bias = 0;
  dl_iterate_phdr(note_load_bias, &bias);
  for (const Elf64_Shdr& header : headers) {
    if (header.sh_name < names.size() && strcmp(&names[header.sh_name], "__sancov_cntrs") == 0) {
      counters = reinterpret_cast<uint8_t*>(bias + header.sh_addr);
      counter_bytes = header.sh_size;
    }
  }
}

size_t resident_kb() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages_total = 0, pages_resident = 0;
  if (fscanf(f, "%lu %lu", &pages_total, &pages_resident) != 2) pages_resident = 0;
  fclose(f);
  return pages_resident * (static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024);
}

// What the helper tells the fuzzer about one run.
struct Reply {
  int status;      // as from wait4
  long memory_kb;  // the child's peak beyond the helper's own
};

int request_fd = -1;  // the fuzzer writes a road's number, the helper reads it
int reply_fd = -1;    // the helper writes a Reply, the fuzzer reads it

// In the child: hands the coverage back and ends at once, skipping the
// exit handlers of the fuzzer and the leak checker, which belong to the
// parent (a fatal exit leaves its objects to the process's end).
void child_exit(int status, void*) {
  if (counter_bytes != 0) memcpy(shared_counters, counters, counter_bytes);
  _exit(status);
}

void child_died() { _exit(sanitizer_status); }

std::string argument(const std::string& word) {
  if (word == "IN") return input_path;
  if (word == "OUT") return output_path;
  if (word == "GOOD") return std::string(fixtures) + "/shapes.dwo";
  if (word == "EXE") return std::string(fixtures) + "/prog";
  if (word == "PACKAGE") return std::string(fixtures) + "/prog.bund";
  return word;
}

[[noreturn]] void run_child(const Road& road) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (counter_bytes != 0) memset(counters, 0, counter_bytes);
  __sanitizer_set_death_callback(child_died);
  signal(SIGTERM, SIG_DFL);
  close(request_fd);
  close(reply_fd);
  if (chdir(fixtures) != 0) _exit(125);
  int null_fd = open("/dev/null", O_RDONLY);
  int log_fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (null_fd < 0 || log_fd < 0) _exit(125);
  dup2(null_fd, 0);
  dup2(log_fd, 1);
  dup2(log_fd, 2);
  close(null_fd);
  close(log_fd);
  on_exit(child_exit, nullptr);

  std::vector<std::string> words = {"bund"};
  for (const char* word : road.arguments)
    if (word != nullptr) words.push_back(argument(word));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  exit(varn::bund_main(static_cast<int>(words.size()), argv.data()));
}

volatile pid_t current_child = 0;

void remove_work_files() {
  unlink(input_path);
  unlink(output_path);
  unlink(log_path);
  rmdir(work_directory);
}

// The helper ends with the fuzzer, taking its child and the files along.
void stop_helper(int) {
  if (current_child > 0) kill(current_child, SIGKILL);
  remove_work_files();
  _exit(0);
}

void run_helper(pid_t fuzzer) {
  signal(SIGTERM, stop_helper);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != fuzzer) stop_helper(0);
  long own_kb = static_cast<long>(resident_kb());
  unsigned char road;
  while (read(request_fd, &road, 1) == 1) {
    pid_t pid = fork();
    if (pid == 0) run_child(roads[road]);
    current_child = pid;
    Reply reply = {0, 0};
    struct rusage usage = {};
    if (pid < 0) {
      reply.status = -1;
    } else {
      while (wait4(pid, &reply.status, 0, &usage) < 0 && errno == EINTR) {
      }
      reply.memory_kb = usage.ru_maxrss - own_kb;
    }
    current_child = 0;
    if (write(reply_fd, &reply, sizeof reply) != sizeof reply) break;
  }
  stop_helper(0);
}

[[noreturn]] void finding(const char* what) {
  fprintf(stderr, "==== bund_input: %s; the tool said:\n", what);
  FILE* log = fopen(log_path, "r");
  if (log != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, log)) > 0) fwrite(buffer, 1, n, stderr);
    fclose(log);
  }
  fprintf(stderr, "==== end of the tool's output\n");
  abort();
}

// What the child's standard error holds.
struct Log_reports {
  bool internal_error = false;
  bool error = false;  // an error or a fatal error
};

Log_reports read_log() {
  Log_reports reports;
  FILE* log = fopen(log_path, "r");
  if (log == nullptr) return reports;
  char line[1024];
  while (fgets(line, sizeof line, log) != nullptr) {
    if (strncmp(line, "bund: internal error in ", 24) == 0) reports.internal_error = true;
    if (strncmp(line, "bund: error: ", 13) == 0 || strncmp(line, "bund: fatal error: ", 19) == 0)
      reports.error = true;
  }
  fclose(log);
  return reports;
}

}  // namespace

// A single allocation past the memory bound is a finding at once, in the
// fuzzer and in every child.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  snprintf(work_directory, sizeof work_directory, "%s/bund-fuzz-XXXXXX", tmp);
  if (mkdtemp(work_directory) == nullptr) {
    perror("mkdtemp");
    exit(1);
  }
  snprintf(input_path, sizeof input_path, "%s/input", work_directory);
  snprintf(output_path, sizeof output_path, "%s/out.bund", work_directory);
  snprintf(log_path, sizeof log_path, "%s/log", work_directory);
  find_counters();
  if (counter_bytes != 0) {
    void* shared =
        mmap(nullptr, counter_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
      perror("mmap");
      exit(1);
    }
    shared_counters = static_cast<uint8_t*>(shared);
  }

  int requests[2], replies[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
    perror("pipe");
    exit(1);
  }
  pid_t fuzzer = getpid();
  fflush(nullptr);
  pid_t helper = fork();
  if (helper < 0) {
    perror("fork");
    exit(1);
  }
  if (helper == 0) {
    close(requests[1]);
    close(replies[0]);
    request_fd = requests[0];
    reply_fd = replies[1];
    run_helper(fuzzer);
    _exit(0);
  }
  close(requests[0]);
  close(replies[1]);
  request_fd = requests[1];
  reply_fd = replies[0];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned char road = static_cast<unsigned char>(data[0] % (sizeof roads / sizeof roads[0]));
  FILE* f = fopen(input_path, "wb");
  if (f == nullptr || fwrite(data + 1, 1, size - 1, f) != size - 1 || fclose(f) != 0) {
    perror(input_path);
    abort();
  }
  unlink(output_path);

  if (counter_bytes != 0) memset(shared_counters, 0, counter_bytes);
  Reply reply;
  if (write(request_fd, &road, 1) != 1) finding("the helper is gone");
  size_t got = 0;
  while (got < sizeof reply) {
    ssize_t n = read(reply_fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) finding("the helper is gone");
    got += static_cast<size_t>(n);
  }
  // What the child covered counts for this input.
  for (size_t i = 0; i < counter_bytes; ++i)
    if (shared_counters[i] > counters[i]) counters[i] = shared_counters[i];

  int status = reply.status;
  if (status == -1) finding("the helper could not fork");
  if (WIFSIGNALED(status)) finding(strsignal(WTERMSIG(status)));
  if (!WIFEXITED(status)) finding("the tool did not exit");
  int code = WEXITSTATUS(status);
  if (code == sanitizer_status) finding("a sanitizer report");
  if (code != 0 && code != 1) finding("the tool ended with an unexpected status");
  if (reply.memory_kb > memory_limit_kb) finding("the tool used more than 512 MB");
  Log_reports reports = read_log();
  if (reports.internal_error) finding("the tool reported an internal error");
  // A run that reported an error has failed, whatever else it did.
  if (code == 0 && reports.error) finding("the tool reported an error and ended with status 0");
  return 0;
}
