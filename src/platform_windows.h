// Internal to gplot2, included by platform.h only: the primitives on
// Windows (the C runtime's _popen and descriptors over the Windows API).
// Windows has no SIGPIPE and no SIGXFSZ: a write to a gnuplot that has ended
// fails with an error and is lost, so the guards have nothing to hold off.
#ifndef GPLOT2_PLATFORM_WINDOWS_H
#define GPLOT2_PLATFORM_WINDOWS_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#ifdef GPLOT2_TEST_NAME_SEED
// A seam compiled into one test program only (tests/windows_held_test.cpp,
// which includes this file itself): the seed of each name tried, so that it
// can make names collide. The library is never built with it.
uint64_t gplot2TestNameSeed();
#endif

namespace {

// ------------------------------------------------------------------- pipe

// The pipe through cmd.exe, in binary mode, so that each command's "\n"
// reaches gnuplot as written. Children the host starts later must not
// inherit it: one holding it would keep gnuplot from seeing the end of its
// input.
inline FILE* openCommandPipe(const char* command) {
  FILE* stream = _popen(command, "wb");
  if (stream == nullptr) return nullptr;
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle != -1) SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  return stream;
}

inline void closeCommandPipe(FILE* stream) { _pclose(stream); }

// No fork here: a process has no plots but its own.
inline void releaseInheritedPipe(FILE*) {}

// A write to a gnuplot that has ended fails and raises nothing here: it is
// made, and lost.
inline bool readerHasGone(int) { return false; }

// --------------------------------------------------------------- process

// No fork here, so no plot or file of another process's: one identity
// serves.
inline ProcessId currentProcess() { return 0; }

// ------------------------------------------------------------ directories

// The Windows names of files are wide; the library and gnuplot, which
// opens its files with the C runtime's fopen, name them in the ANSI code
// page (the library in the OEM one where the host has switched its file
// functions to it). A name serves only where each character converts to
// the same bytes in each and back: a kanji becomes '?' under code page
// 1252, and an e with an acute accent a plain e (a best fit) under 932:
// another file, or none.
constexpr size_t kTempDirectoryRoom = MAX_PATH + 1;
inline bool convertsExactly(UINT page, const wchar_t* wide, char* narrow) {
  wchar_t back[kTempDirectoryRoom];
  return WideCharToMultiByte(page, 0, wide, -1, narrow, kTempDirectoryRoom, nullptr, nullptr) > 0 &&
         MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, narrow, -1, back, kTempDirectoryRoom) > 0 &&
         std::wcscmp(back, wide) == 0;
}
inline bool toAnsiExactly(const wchar_t* wide, char* narrow) {
  if (!convertsExactly(CP_ACP, wide, narrow)) return false;
  char oem[kTempDirectoryRoom];
  return AreFileApisANSI() || (convertsExactly(CP_OEMCP, wide, oem) && std::strcmp(oem, narrow) == 0);
}

// The user's temp directory (what GetTempPath gives: $TMP, $TEMP or the
// profile's), with its trailing backslash: mingw's P_tmpdir is the root of
// the drive, which a user cannot write to. Named as it is where that
// converts exactly, else by its short (8.3) form, ASCII where the volume
// makes such names, else the system's (<Windows>\Temp, where every user
// may create files). Null, so that no file is made, where none of them can
// be named or the user's is longer than MAX_PATH.
inline const char* tempDirectory() {
  static char dir[kTempDirectoryRoom];
  wchar_t wide[kTempDirectoryRoom];
  const DWORD length = GetTempPathW(kTempDirectoryRoom, wide);
  if (length == 0 || length >= kTempDirectoryRoom) return nullptr;
  if (toAnsiExactly(wide, dir)) return dir;
  wchar_t brief[kTempDirectoryRoom];
  const DWORD briefLength = GetShortPathNameW(wide, brief, kTempDirectoryRoom);
  if (briefLength > 0 && briefLength < kTempDirectoryRoom && toAnsiExactly(brief, dir)) return dir;
  static constexpr wchar_t kTemp[] = L"\\Temp\\";
  const UINT windows = GetWindowsDirectoryW(wide, kTempDirectoryRoom);
  if (windows == 0 || windows + sizeof kTemp / sizeof *kTemp > kTempDirectoryRoom) return nullptr;
  std::memcpy(wide + windows, kTemp, sizeof kTemp);
  return toAnsiExactly(wide, dir) && isDirectory(dir) ? dir : nullptr;
}

// The ANSI file functions, and gnuplot's fopen, take no longer path.
constexpr size_t kLongestPath = MAX_PATH - 1;

constexpr char kDirSeparator = '\\';
inline bool isSeparator(char c) { return c == '\\' || c == '/'; }
// "C:\..." and "\\server\..." name one place whatever the current
// directory; so, on the current drive, does "\...".
inline bool isAbsolutePath(const char* path) {
  if (isSeparator(path[0])) return true;
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]);
}

inline bool isDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The current directory in a heap buffer of `reserve` spare bytes beyond its
// terminator; its length goes to `length`. Null when it is unknown or no
// memory can be had (errno tells which). GetCurrentDirectory tells the room
// it needs, terminator included, when the buffer is too small; another
// thread may change the directory in between, so it is asked again.
inline char* currentDirectory(size_t reserve, size_t& length) {
  DWORD room = GetCurrentDirectoryA(0, nullptr);
  for (int attempt = 0; attempt < 8 && room != 0; ++attempt) {
    if (room > SIZE_MAX - reserve) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    auto* buffer = static_cast<char*>(std::malloc(room + reserve));
    if (buffer == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    const DWORD written = GetCurrentDirectoryA(room, buffer);
    if (written != 0 && written < room) {
      length = written;
      return buffer;
    }
    std::free(buffer);
    room = written;
  }
  errno = ENOENT;
  return nullptr;
}

// "C:foo" names foo in drive C's current directory, which the system keeps
// for the process: no current directory put in front pins it down. The
// path as the system resolves it now, or null where it cannot; any other
// path as it is.
inline const char* resolveDriveRelative(const char* path) {
  if (!std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || isSeparator(path[2])) return path;
  static char full[kTempDirectoryRoom];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  return length > 0 && length < sizeof full ? full : nullptr;
}

// ------------------------------------------------------------------ files

// A security descriptor that grants the calling user alone full access, not
// inherited from the directory: what mode 0600 says on POSIX.
class UserOnly {
 public:
  UserOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    const bool gotUser = GetTokenInformation(token, TokenUser, user_, sizeof user_, &size);
    CloseHandle(token);
    if (!gotUser) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
    ok_ = InitializeAcl(reinterpret_cast<ACL*>(acl_), sizeof acl_, ACL_REVISION) &&
          AddAccessAllowedAce(reinterpret_cast<ACL*>(acl_), ACL_REVISION, FILE_ALL_ACCESS, sid) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_), FALSE) &&
          SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;  // as close-on-exec
  }
  UserOnly(const UserOnly&) = delete;
  UserOnly& operator=(const UserOnly&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  // A SID takes 68 bytes at most; the buffers are DWORD-aligned, as the
  // API wants them.
  alignas(8) unsigned char user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  alignas(8) unsigned char acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// Six characters for the trailing "XXXXXX" of a template; lower case, since
// names that differ in case only are one name here.
inline void fillTemplate(char* x, uint64_t seed) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // splitmix64: every bit of the seed reaches every character.
  uint64_t z = seed + 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  for (int i = 0; i < 6; ++i, z /= 36) x[i] = kDigits[z % 36];
}

// As mkstemp: replaces the trailing "XXXXXX" of `path` and creates the file
// exclusively (never through a link or over anything there), for the user
// alone, not inherited by children, open for writing in binary mode, so
// that the data files are byte for byte what they are elsewhere. The
// descriptor, or -1 with errno set.
inline int makeTempFile(char* path) {
  const size_t length = std::strlen(path);
  if (length < 6 || std::strcmp(path + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  UserOnly security;
  if (security.attributes() == nullptr) {
    errno = EACCES;
    return -1;
  }
  static uint64_t calls = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const uint64_t base = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ static_cast<uint64_t>(now.QuadPart);
  int failure = EEXIST;  // when every name tried was taken
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seed = base + ++calls * 0x632be59bd9b4e019u;
#ifdef GPLOT2_TEST_NAME_SEED
    seed = gplot2TestNameSeed();
#endif
    fillTemplate(path + length - 6, seed);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, security.attributes(),
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
      if (fd >= 0) return fd;
      CloseHandle(file);
      DeleteFileA(path);
      failure = EMFILE;
      break;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    failure = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_FILENAME_EXCED_RANGE ? ENAMETOOLONG : ENOENT;
    break;
  }
  std::memcpy(path + length - 6, "XXXXXX", 6);
  errno = failure;
  return -1;
}

// How long replaceFile waits for a program to let go of the old file: a
// gnuplot reads a million lines in about a fifth of a second, and holds
// the file that long.
constexpr long long kHeldWaitMs = 250;

// A file held open without shared deletion (the C runtime's fopen does so)
// can be neither replaced nor deleted: MoveFileEx answers access denied,
// DeleteFile a sharing violation.
inline bool heldError(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// Puts the file `fresh` in the place of `path` in one step (rename fails
// over an existing file here), with both as they were when it cannot.
// While a program holds the old file, it is tried again every millisecond
// until the program lets go, for kHeldWaitMs at most: `held` then.
inline Replacement replaceFile(const char* fresh, const char* path) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (;;) {
    if (MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) return Replacement::done;
    if (!heldError(GetLastError())) return Replacement::failed;
    QueryPerformanceCounter(&now);
    if ((now.QuadPart - start.QuadPart) * 1000 >= kHeldWaitMs * frequency.QuadPart) return Replacement::held;
    Sleep(1);
  }
}

inline bool closeFile(int fd) { return _close(fd) == 0; }

inline void removeFile(const char* path) { DeleteFileA(path); }

// False when the file stays because a program holds it open.
inline bool removeUnlessHeld(const char* path) {
  return DeleteFileA(path) || GetLastError() != ERROR_SHARING_VIOLATION;
}

// No file-size limit of the process's own here.
inline unsigned long long fileSizeLimit() { return ~0ULL; }

// ----------------------------------------------------------------- writes

// Writes everything or stops at an error, with errno telling which; there
// are neither signals to interrupt a write nor non-blocking pipes here.
inline bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const unsigned chunk = length < INT_MAX ? static_cast<unsigned>(length) : INT_MAX;
    const int n = _write(fd, data, chunk);
    if (n < 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Nothing to hold off: a failed write raises no signal here.
class NoSignalGuard {
 public:
  NoSignalGuard() = default;
  void failed(int) {}
  NoSignalGuard(const NoSignalGuard&) = delete;
  NoSignalGuard& operator=(const NoSignalGuard&) = delete;
};
class BrokenPipeGuard : public NoSignalGuard {};
class FileSizeGuard : public NoSignalGuard {};

}  // namespace

#endif  // GPLOT2_PLATFORM_WINDOWS_H
