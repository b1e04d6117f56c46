// What the framework needs from the operating system besides OpenGL: files by
// name, environment variables and the user's documents folder. Each function
// has a Windows form and a POSIX form; all text in and out is UTF-8.
//
// Why wide characters on Windows: the narrow C functions (fopen, getenv) take
// and give text in the ANSI code page, so a user folder such as
// "C:\Users\Zoë" or one in Cyrillic or Japanese cannot be reached with them
// on a machine set to another code page.
#pragma once

#include <cstdio>
#include <string>

namespace vyrfx::platform {

// fopen with a UTF-8 path. On Windows a path that is not valid UTF-8 is read
// as the ANSI code page instead, the form that narrow Windows functions
// produce. Null on failure, as fopen.
std::FILE* OpenFile(const std::string& path, const char* mode);

// True when a file (or folder) of that name exists.
bool FileExists(const std::string& path);

// Creates one folder. True when it was created or already exists.
bool MakeDirectory(const std::string& path);

// The value of an environment variable as UTF-8. False when it is not set.
bool GetEnvironment(const char* name, std::string* value);

// The user's personal documents folder, as UTF-8; empty when it cannot be
// found. On Windows this asks the shell (SHGetFolderPathW for CSIDL_PERSONAL,
// which follows a folder moved by the user), with shell32.dll loaded only
// when called: a host loading the plug-in should not get the shell and its
// dependencies loaded into its process. Elsewhere it is $HOME.
std::string DocumentsFolder();

#if defined(_WIN32)
// UTF-8 to UTF-16; text that is not valid UTF-8 is converted from the ANSI
// code page. Empty for empty text or when neither conversion succeeds.
std::wstring Widen(const std::string& text);
// UTF-16 to UTF-8. Empty for empty text or on failure.
std::string Narrow(const std::wstring& text);
#endif

}  // namespace vyrfx::platform
