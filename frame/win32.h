// The platform boundary: the ten Win32 calls the programs make, under their
// Win32 names, and nothing else.  On Windows they bind to kernel32 and
// shlwapi; on Linux to frame/posix.cpp; in the tests to the fake platform.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define WINAPI __attribute__((stdcall))
#define FRAME_IMPORT __attribute__((dllimport))
#else
#define WINAPI
#define FRAME_IMPORT
#endif

typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int BOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

extern "C" {

// The whole command line, program name first, NUL-terminated and writable.
FRAME_IMPORT LPSTR WINAPI GetCommandLineA(void);

// Drops the double quotes around a name that begins and ends with one.
FRAME_IMPORT BOOL WINAPI PathUnquoteSpacesA(LPSTR path);

// Opens a file; INVALID_HANDLE_VALUE on any failure.
FRAME_IMPORT HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security,
                                       DWORD disposition, DWORD attributes, HANDLE model);

// Reads up to count bytes; *got == 0 means nothing more can be read.
// The result is FALSE when the read failed rather than met the end, but
// on standard input a FALSE read is its end too (Windows ends a pipe so).
FRAME_IMPORT BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* got, void* overlapped);

// Writes count bytes; *put tells how many went out.
FRAME_IMPORT BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* put, void* overlapped);

// The standard input, output or error handle; output and error are used
// untested.  Standard input is a stream: no length, read once, to its end.
FRAME_IMPORT HANDLE WINAPI GetStdHandle(DWORD which);

// Length of a NUL-terminated text in bytes.
FRAME_IMPORT int WINAPI lstrlenA(LPCSTR text);

// Closes an open file handle.
FRAME_IMPORT BOOL WINAPI CloseHandle(HANDLE file);

// Pauses for the given milliseconds.
FRAME_IMPORT void WINAPI Sleep(DWORD milliseconds);

// Ends the process with the given status; never returns.
[[noreturn]] FRAME_IMPORT void WINAPI ExitProcess(unsigned status);

}
