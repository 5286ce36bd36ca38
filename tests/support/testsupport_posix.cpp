// The test helpers that meet the host, on POSIX: temporary directories, files, and child
// runs of programs through fork and exec.
#include "support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Works depth first, since rmdir refuses a directory that still has entries. lstat looks at a
// symbolic link itself, so a link to a directory is unlinked and its target left alone. A path
// that does not exist is passed over.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A directory left without its owner permissions could be neither listed nor emptied, so they
    // are put back first.
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

// Moves the whole process into the new directory, so relative paths land there until the
// destructor goes back. The current directory belongs to the process, so nested objects must end
// in the reverse of the order they were made.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vektest.XXXXXX";
  // mkdtemp rewrites the six X's in place, so it gets a writable, terminated copy, which then
  // holds the real name.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  char cwd[4096];
  // Taken before the chdir below. If it fails, previous_ stays empty and the destructor skips the
  // way back.
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // nothing more can be done in a destructor
  }
  RemoveTree(path_);
}

// A file that cannot be opened reads as an empty string; FileExists tells the two cases apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// mkstemp creates the file as well as naming it, so the name is taken from then on. The empty file
// is left for the caller to delete.
std::string NewTempFile() {
  const char* base = std::getenv("TMPDIR");
  std::string name = std::string(base && *base ? base : "/tmp") + "/vektemp.XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A directory that cannot be opened gives the same empty list as an empty one. The sort makes the
// result independent of the order in which readdir hands out names.
std::vector<std::string> ListDirAsIs(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The child gets its three standard streams and becomes the program; the parent gathers both
// outputs in one poll loop and then reaps it. An exit code of 127 also stands for a directory that
// could not be entered or a program that could not be started.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& stdinBytes,
                     const std::vector<std::string>& env) {
  // Standard input comes from a file, so that a child that stops reading early is no
  // trouble; standard output and error are read through pipes.
  char inName[] = "/tmp/vekstdin.XXXXXX";
  int inFd = mkstemp(inName);
  if (inFd < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive without its name, so nothing is left in /tmp however
  // the run ends.
  unlink(inName);
  if (!stdinBytes.empty() &&
      write(inFd, stdinBytes.data(), stdinBytes.size()) != static_cast<ssize_t>(stdinBytes.size()))
    throw std::runtime_error("write failed");
  // The child shares this descriptor's offset, which the write left at the end; without the rewind
  // it would read nothing.
  lseek(inFd, 0, SEEK_SET);

  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inFd, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(inFd);
    close(outPipe[0]); close(outPipe[1]);
    close(errPipe[0]); close(errPipe[1]);
    // _exit and not exit: the child is a copy of the test process, and exit would run its atexit
    // handlers and flush its buffered output a second time.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, hence the strdup; the copy has to last only until
    // execv.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // There is no search of PATH, and a relative program path is resolved after the chdir, against
    // cwd. execv returns only when it fails.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(inFd);
  // While the parent held a write end, the pipe would not report its end and the loop below would
  // not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult r;
  // Both pipes are watched together: reading one to its end first could stall for good, with the
  // child blocked on the other once that is full.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed writer can show as POLLHUP without POLLIN; the read then returns 0 and the pipe
      // is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.Stdout : r.Stderr).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll passes over negative descriptors, so a finished pipe can keep its place in the
        // array.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as shells do it: SIGKILL, 9, gives 137.
  if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.ExitCode = 128 + WTERMSIG(status);
  return r;
}

// With sh -c the argument after the script becomes $0, so the script can run the program as "$0"
// whatever its path contains.
RunResult Shell(const std::string& script, const std::string& dir, const std::vector<std::string>& env) {
  return RunProgram("/bin/sh", {"-c", script, VEK_BINARY}, dir, "", env);
}

// Standard output comes through a pipe and standard error through a pseudo-terminal, whose master
// side fills r.Stderr. With interruptAt empty, standard input is a file holding stdinBytes;
// otherwise it is a pipe fed again and again until that text shows on the terminal, and SIGINT
// follows.
RunResult RunVekOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& stdinBytes, const std::vector<std::string>& env,
                           const std::string& interruptAt) {
  // The terminal's other end is held here too until the program has ended, so that it
  // never reads as hung up before the program has opened it.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no terminal");
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios raw;
  if (terminal < 0 || tcgetattr(terminal, &raw) != 0) throw std::runtime_error("no terminal");
  // Without raw mode the terminal would turn each "\n" written to it into "\r\n" before it is read
  // here.
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  bool fed = !interruptAt.empty();
  int inFd = -1;
  int inPipe[2] = {-1, -1};
  if (fed) {
    if (pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
  } else {
    char inName[] = "/tmp/vekstdin.XXXXXX";
    inFd = mkstemp(inName);
    if (inFd < 0) throw std::runtime_error("mkstemp failed");
    unlink(inName);
    if (!stdinBytes.empty() &&
        write(inFd, stdinBytes.data(), stdinBytes.size()) != static_cast<ssize_t>(stdinBytes.size()))
      throw std::runtime_error("write failed");
    lseek(inFd, 0, SEEK_SET);
  }
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fed ? inPipe[0] : inFd, 0);
    dup2(outPipe[1], 1);
    dup2(terminal, 2);
    // Numbers up to 2 are spared, as they are the streams just set up; the same test skips the
    // ends that are still -1.
    for (int fd : {terminal, master, inPipe[0], inPipe[1], inFd, outPipe[0], outPipe[1]})
      if (fd > 2) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VEK_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VEK_BINARY, argv.data());
    _exit(127);
  }
  if (fed) close(inPipe[0]);
  else close(inFd);
  close(outPipe[1]);
  // Writing to the input pipe after its reader has gone would otherwise kill the test process;
  // ignored, the signal becomes an error from write. The setting outlasts this call.
  signal(SIGPIPE, SIG_IGN);
  RunResult r;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
  char buf[65536];
  auto start = std::chrono::steady_clock::now();
  auto nextFeed = start;
  bool interrupted = false;
  int status = 0;
  bool ended = false;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (fed && !interrupted && now >= nextFeed) {
      if (write(inPipe[1], stdinBytes.data(), stdinBytes.size()) < 0) {
        // the run no longer reads: it has ended
      }
      nextFeed = now + std::chrono::milliseconds(300);
    }
    // After 20 seconds the signal goes out even if the text has not been seen, so a silent program
    // is interrupted too.
    if (fed && !interrupted &&
        (r.Stderr.find(interruptAt) != std::string::npos || now - start > std::chrono::seconds(20))) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      close(terminal);  // the terminal now reads to its end and then answers EIO
    }
    // The 50 millisecond limit brings the loop back to the feeding, the interrupt and the waitpid
    // above even when no output arrives.
    int ready = poll(fds, 2, 50);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // A read that gives nothing ends the pipe at once, but ends the terminal only after the
      // child has been reaped.
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.Stdout : r.Stderr).append(buf, static_cast<size_t>(n));
      } else if (i == 0 || ended) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    // Leaving as soon as the child ended would lose output still waiting in the pipe or the
    // terminal.
    if (ended && fds[0].fd < 0 && fds[1].fd < 0) break;
  }
  if (fed) close(inPipe[1]);
  if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.ExitCode = 128 + WTERMSIG(status);
  return r;
}

// ---- host handles --------------------------------------------------------------------------

PipeEnds MakePipe() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  return {fds[0], fds[1]};
}

void CloseHostHandle(int32_t handle) { close(handle); }
// F_GETFD changes nothing and fails for a number that is not open.
bool HostHandleOpen(int32_t handle) { return fcntl(handle, F_GETFD) != -1; }

int32_t OpenForWriting(const std::string& path) { return open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644); }

int32_t OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY); }

// The number was free a moment ago and stays so only until the next open, which takes the lowest
// free one. Use it at once.
int32_t UnusedHandleNumber() {
  int fd = open(".", O_RDONLY);
  close(fd);
  return fd;
}

// A write that takes only part of the bytes counts as a failure.
bool WriteToHandle(int32_t handle, const std::string& bytes) {
  return write(handle, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// On a pipe this blocks until the last write end is closed, so the caller must close its own
// first.
std::string ReadToEnd(int32_t handle) {
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = read(handle, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  return bytes;
}

std::vector<int> OpenHandles() {
  std::vector<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  while (dirent* e = readdir(d))  // the listing's own descriptor is not kept
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d)) fds.push_back(std::atoi(e->d_name));
  closedir(d);
  return fds;
}

// Takes over `handle`: it is moved onto `which` and its old number closed. A negative one leaves
// `which` closed. The returned duplicate of the old stream belongs to the caller until
// RestoreStandardHandle.
int32_t ReplaceStandardHandle(int which, int32_t handle) {
  int saved = dup(which);
  if (handle < 0) {
    close(which);
  } else if (handle != which) {
    dup2(handle, which);
    close(handle);
  }
  return saved;
}

// dup2 closes whatever stood in for the stream, so the replacement needs no closing of its own.
void RestoreStandardHandle(int which, int32_t saved) {
  dup2(saved, which);
  close(saved);
}

// Two hard links to one file give the same number. It is unique only within one file system, and 0
// means that stat failed.
uint64_t FileIdentity(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

bool HardLink(const std::string& existing, const std::string& second) {
  return link(existing.c_str(), second.c_str()) == 0;
}

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

std::string HostSeparators(const std::string& path) { return path; }

uint32_t PageSize() { return static_cast<uint32_t>(sysconf(_SC_PAGESIZE)); }

int NotReadyErrno() { return ENOMEDIUM; }

// ---- processes -------------------------------------------------------------------------------

int64_t ThisProcessId() { return getpid(); }

// Waiting for the child removes its zombie too, so the id returned names no process until the
// system uses it again.
int64_t EndedProcessId() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

Background StartInBackground(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::vector<std::string>& env, int32_t stdinHandle, int32_t stdoutHandle,
                             int32_t stderrHandle, bool interruptsIgnored) {
  pid_t pid = fork();
  if (pid != 0) return {pid, 0};
  if (interruptsIgnored) {
    // Ignored signals stay ignored across execv, while handlers do not; this is how the setting
    // reaches the program.
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
  }
  int null = open("/dev/null", O_RDWR);
  dup2(stdinHandle >= 0 ? stdinHandle : null, 0);
  dup2(stdoutHandle >= 0 ? stdoutHandle : null, 1);
  dup2(stderrHandle >= 0 ? stderrHandle : null, 2);
  // Nothing else of this process's goes with it, as on Windows: a pipe's other end kept
  // open in the child would keep its reader from ever seeing the end.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (chdir(cwd.c_str()) != 0) _exit(127);
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

bool StillRunning(const Background& run) { return waitpid(static_cast<pid_t>(run.Pid), nullptr, WNOHANG) == 0; }

int WaitForExit(Background& run) {
  int status = 0;
  if (waitpid(static_cast<pid_t>(run.Pid), &status, 0) != static_cast<pid_t>(run.Pid)) return -1;
  run.Pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Interrupt(const Background& run, int how) { kill(static_cast<pid_t>(run.Pid), how); }
void KillOutright(const Background& run) { kill(static_cast<pid_t>(run.Pid), SIGKILL); }
int InterruptedExitCode(int how) { return 128 + how; }

// readlink does not terminate what it writes, so the string is built from the length.
std::string SelfPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

std::string CurrentDir() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

namespace {
// The errno that fchmod below is to fail with; 0 lets it through. It holds until RefuseFchmod is
// called again.
int FchmodRefusal = 0;
}  // namespace

void RefuseFchmod(int err) { FchmodRefusal = err; }

}  // namespace testsupport

// The test programs' own fchmod, which the libraries linked into them call in place of
// the C library's: the system call itself, unless RefuseFchmod says otherwise.
extern "C" int fchmod(int fd, mode_t mode) noexcept {
  if (testsupport::FchmodRefusal != 0) {
    errno = testsupport::FchmodRefusal;
    return -1;
  }
  // Calling fchmod by name here would come back to this function, hence the raw system call.
  return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}
