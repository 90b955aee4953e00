// The seam between the portable engine and the operating system.
// platform/win32 implements it with the real Win32 calls; platform/posix
// implements it on Linux so the engine runs natively under sanitizers,
// fuzzers and the test suite. Paths are Windows paths ('\' separators) on both
// sides; the posix side turns them into Unix paths.
#pragma once
#include <stdint.h>

typedef intptr_t FileHandle;   // 0 = none

#define SFX_SHARE_DENY_WRITE 0x20   // the values of OF_SHARE_DENY_WRITE / _NONE
#define SFX_SHARE_DENY_NONE 0x40

#define SFX_SEEK_SET 0
#define SFX_SEEK_CUR 1
#define SFX_SEEK_END 2

#define SFX_ATTRIBUTE_DIRECTORY 0x10   // FILE_ATTRIBUTE_DIRECTORY
#define SFX_DRIVE_NO_ROOT_DIR 1        // GetDriveTypeA results
#define SFX_DRIVE_REMOVABLE 2

// Paths are in the ANSI code page, except that an entry's name may be UTF-8:
// then utf8From is the offset in the path where the UTF-8 part begins (the
// part before it, the target folder, stays ANSI). Only a seam whose
// platformUnicodeNames says so is handed such paths.
#define SFX_ANSI_ONLY 0xFFFFFFFFu

// Files. Opening returns 0 on failure; reads and writes return the count or -1.
// A seek to a position (SFX_SEEK_SET) takes the offset as unsigned, so every
// position up to 4 GiB - 1 can be set; a move (SFX_SEEK_CUR, SFX_SEEK_END) takes
// it signed. The answer is the new position's 32 bits read as a signed value
// (negative past 2 GiB), or -1 when the seek failed or the position needs more
// than 32 bits.
FileHandle platformOpenRead(const char *path, int shareMode);
FileHandle platformCreateFile(const char *path, uint32_t utf8From = SFX_ANSI_ONLY);   // create or truncate
// Creates a file that does not exist yet: 0 when anything (a file, a folder,
// a link) already has the name.
FileHandle platformCreateNewFile(const char *path, uint32_t utf8From);
int32_t platformRead(FileHandle file, void *buffer, uint32_t count);
int32_t platformWrite(FileHandle file, const void *buffer, uint32_t count);
int32_t platformSeek(FileHandle file, int32_t offset, int origin);
void platformClose(FileHandle file);
// A file written under a temporary name takes the place of an existing one:
// at once where the system can replace a file, else by deleting the old one
// and renaming. Both paths lie in the same folder and share utf8From.
bool platformReplaceFile(const char *from, const char *to, uint32_t utf8From);
bool platformDeleteFile(const char *path, uint32_t utf8From);
// Whether the byte starts a double-byte character in the ANSI code page.
bool platformIsLeadByte(uint8_t byte);

// Finds a path (no wildcards expected). On success stores the entry's attributes
// when attributes is not 0, and its name (the last component, long form) into
// foundName when it is not 0 (capacity 261; ANSI paths only).
bool platformFindPath(const char *path, uint32_t *attributes, char *foundName, uint32_t utf8From = SFX_ANSI_ONLY);
bool platformMakeFolder(const char *path, uint32_t utf8From = SFX_ANSI_ONLY);
// Whether files and folders can be given any UTF-8 name as it stands.
bool platformUnicodeNames();
// Whether paths past 260 characters can be made and reached (up to 32,767
// UTF-16 units); where not, a longer path is refused before anything of it is
// made.
bool platformLongPaths();
// A UTF-8 text in the ANSI code page, '?' for what that cannot hold; false
// when the text was not held exactly (or not valid UTF-8, which is copied as
// it stands). Always terminates within capacity.
bool platformUtf8ToAnsi(const char *utf8, char *ansi, uint32_t capacity);
// The same for a text to be shown (up to 2047 characters), in place.
bool platformTextToAnsi(char *text, uint32_t capacity);
// The LANGID of the language the user's interface is in.
uint16_t platformUserLanguage();
// A text in the OEM code page (the one the system's zip tools write names in
// when they do not mark them UTF-8) as UTF-8, a double-byte character read
// whole; false when it does not fit in capacity with its terminator.
bool platformOemToUtf8(const char *oem, char *utf8, uint32_t capacity);
// What the user is shown (boxes, the dialog's texts, the meter) is UTF-8 where
// the system shows any character through its wide calls (the NT family from
// 4.0, whose conversions know UTF-8), else in the ANSI code page. A text put
// into a shown text goes through one of these two; a path handed to a file
// call never does. A "UTF-8" text that is not valid UTF-8 is read as ANSI.
// Both always terminate within capacity; shown may be the source itself. A
// converted text takes at most three bytes for each of its own.
bool platformShowsUtf8();
void platformAnsiToShown(const char *ansi, char *shown, uint32_t capacity);
void platformUtf8ToShown(const char *utf8, char *shown, uint32_t capacity);
unsigned platformDriveType(const char *rootPath);                    // "A:\" style root
bool platformVolumeLabel(const char *rootPath, char *label, uint32_t capacity);
void platformSetFileTime(FileHandle file, uint16_t dosDate, uint16_t dosTime);
// Times in UTC, in 100 ns steps since 1601 as Windows keeps them: modified,
// accessed, created; 0 leaves that one as the modification time.
void platformSetUtcFileTime(FileHandle file, const uint64_t times[3]);
void platformOemToAnsi(char *text, uint32_t length);                 // in place

// Memory: zero-filled blocks; 0 on failure.
void *platformAlloc(uint32_t size);
void platformFree(void *block);

// printf-style formatting with the placeholders of wsprintfA (%s %d %u %lx %08lx
// %c); never writes more than capacity bytes and always terminates.
// Pass 32-bit values for %lx as (unsigned long). Returns the length written.
int platformFormat(char *out, uint32_t capacity, const char *format, ...);

// Installer mode.
// A new folder with an unpredictable name inside base, made by this call (never
// one that already existed); its path goes to folder (capacity 261). False
// when none could be made.
bool platformMakeUniqueFolder(const char *base, char *folder);
// Deletes folder and everything below it. A link inside (a symbolic link or a
// junction) is removed as a link; what it points to is never entered. What is
// still in use is retried briefly, then left: false when anything was left.
bool platformDeleteTree(const char *folder);
// Starts program (UTF-8, a path below folder, which is ANSI) with arguments
// (UTF-8, from the builder) and passed (ANSI, from our own command line) in
// folder; .msi through msiexec, .bat and .cmd through the command
// interpreter, anything else directly. With wait, waits for it and for what it
// starts and stores its exit code.
#define SFX_RUN_DONE 0
#define SFX_RUN_NOT_STARTED 1
#define SFX_RUN_BAD_SWITCHES 2   // passed switches the command interpreter would read as commands
#define SFX_RUN_BAD_LINE 3       // the command line would not go in whole (a text not valid UTF-8, too long a path)
int platformStartProgram(const char *folder, const char *program, const char *arguments, const char *passed,
                         bool wait, uint32_t *exitCode);
