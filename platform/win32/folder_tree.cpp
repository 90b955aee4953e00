// Installer mode's folder: made fresh under TEMP, deleted with everything in
// it afterwards, never following a link out of it.
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include "platform/platform.h"

// --- a fresh folder ---------------------------------------------------------------

// RtlGenRandom has been in ADVAPI32 (which the stub imports anyway) since XP;
// older systems get the clock mixed with a stack address, which varies from
// run to run; the name need not be secret there, since the folder is made
// only where none exists.
typedef BOOLEAN(WINAPI *GenRandomCall)(PVOID, ULONG);

static uint32_t unpredictableNumber() {
    uint32_t number = 0;
    GenRandomCall genRandom =
        (GenRandomCall)(void *)GetProcAddress(GetModuleHandleA("advapi32.dll"), "SystemFunction036");
    if (genRandom && genRandom(&number, sizeof number)) return number;
    return (GetTickCount() * 2654435761u) ^ (uint32_t)(uintptr_t)&number;
}

// An elevated stub unzips into the folder and starts the program from it, but
// TEMP is the user's: any unprivileged process of theirs could write there
// too, and plant a link for the elevated delete to follow or a program of its
// own for the elevated start. So the folder, and by inheritance what is made
// in it, lets in only SYSTEM, the administrators and its owner (the
// administrators, for an elevated process). The calls came with Windows 2000,
// the elevation query with Vista; before Vista no process of the user runs
// with less than the user's rights, and the folder keeps the default access.
typedef BOOL(WINAPI *OpenProcessTokenCall)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI *TokenInformationCall)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
typedef BOOL(WINAPI *StringToDescriptorCall)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR *, PULONG);

static void *elevatedFolderDescriptor() {
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    OpenProcessTokenCall openToken = (OpenProcessTokenCall)(void *)GetProcAddress(advapi, "OpenProcessToken");
    TokenInformationCall tokenInformation =
        (TokenInformationCall)(void *)GetProcAddress(advapi, "GetTokenInformation");
    StringToDescriptorCall toDescriptor =
        (StringToDescriptorCall)(void *)GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA");
    HANDLE token;
    DWORD elevated = 0, size;
    void *descriptor = 0;
    if (!openToken || !tokenInformation || !toDescriptor || !openToken((HANDLE)-1, TOKEN_QUERY, &token)) return 0;
    if (tokenInformation(token, TokenElevation, &elevated, sizeof elevated, &size) && elevated)
        toDescriptor("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)", SDDL_REVISION_1, &descriptor, 0);
    CloseHandle(token);
    return descriptor;
}

// A folder open this way is the folder itself, never what a link of that name
// points to; while it stays open, shared with no one who would delete or
// rename it, nothing can move it aside and put a link or a folder of its own
// in its place.
#define HOLD_ACCESS (FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES)
#define HOLD_SHARING (FILE_SHARE_READ | FILE_SHARE_WRITE)
#define HOLD_FLAGS (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT)

// The made folder is held from its making until it is deleted: the unzip goes
// into it and the program starts from it, and neither may end up elsewhere.
// The 95 family cannot open a folder, and holds nothing.
static HANDLE madeFolderHold;

typedef LONG(WINAPI *NtCreateFileCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                      ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// On the NT family a folder on a drive is made and opened by one call: between
// a CreateDirectory and an open, any process of the user's (each may rename
// what is in their TEMP) could move the new folder aside and put one of its
// own in its place, for the hold to keep and the unzip to go into. Elsewhere
// (a network TEMP, the 95 family) it is made, then opened.
static bool makeHeldFolder(const char *folder, SECURITY_ATTRIBUTES *security) {
    NtCreateFileCall create =
        (NtCreateFileCall)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtCreateFile");
    HANDLE hold;
    if (create && folder[1] == ':') {
        WCHAR name[MAX_PATH + 4] = {'\\', '?', '?', '\\'};
        int units = MultiByteToWideChar(CP_ACP, 0, folder, -1, name + 4, MAX_PATH);
        UNICODE_STRING text = {(USHORT)((units + 3) * sizeof(WCHAR)), (USHORT)sizeof name, name};
        OBJECT_ATTRIBUTES attributes = {sizeof attributes, 0, &text, OBJ_CASE_INSENSITIVE,
                                        security->lpSecurityDescriptor, 0};
        IO_STATUS_BLOCK status;
        if (units <= 1 || create(&hold, HOLD_ACCESS | SYNCHRONIZE, &attributes, &status, 0, FILE_ATTRIBUTE_NORMAL,
                                 HOLD_SHARING, FILE_CREATE,
                                 FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, 0,
                                 0) < 0)
            return false;
    } else {
        if (!CreateDirectoryA(folder, security)) return false;
        hold = CreateFileA(folder, HOLD_ACCESS, HOLD_SHARING, 0, OPEN_EXISTING, HOLD_FLAGS, 0);
        if (hold == INVALID_HANDLE_VALUE) hold = 0;
    }
    madeFolderHold = hold;
    return true;
}

// Making fails on a name that exists, so the folder is ours alone: nothing
// another process placed there beforehand can be taken over.
//
// The base is made whole first: Windows tidies "..", "/" and doubled
// separators in a path it is handed, but not behind the \\?\ prefix the
// delete uses, so the name kept must be the tidy one to reach the same folder
// both times. A root such as "C:\" already ends in its separator.
bool platformMakeUniqueFolder(const char *base, char *folder) {
    char whole[MAX_PATH];
    char *namePart;
    DWORD wholeLength = GetFullPathNameA(base, MAX_PATH, whole, &namePart);
    if (wholeLength == 0 || wholeLength >= MAX_PATH) return false;
    const char *separator = CharPrevA(whole, whole + wholeLength)[0] == '\\' ? "" : "\\";
    SECURITY_ATTRIBUTES security = {sizeof security, elevatedFolderDescriptor(), FALSE};
    bool made = false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        int length = platformFormat(folder, MAX_PATH, "%s%spalvix-%08lx", whole, separator,
                                    (unsigned long)unpredictableNumber());
        if (length >= MAX_PATH - 14) break;   // leave room for names below it
        if (makeHeldFolder(folder, &security)) {
            made = true;
            break;
        }
        if (!platformFindPath(folder, 0, 0)) break;   // not taken, just impossible
    }
    if (security.lpSecurityDescriptor) LocalFree(security.lpSecurityDescriptor);
    return made;
}

// --- deleting it ------------------------------------------------------------------

// The NT family deletes by wide names, so that a name in any language, made by
// the program, goes too; the 95 family has only the ANSI calls (and no links).
// One walk serves both character types.
template <typename Char, typename FindData> struct TreeCalls {
    HANDLE(WINAPI *findFirst)(const Char *, FindData *);
    BOOL(WINAPI *findNext)(HANDLE, FindData *);
    BOOL(WINAPI *deleteFile)(const Char *);
    BOOL(WINAPI *removeFolder)(const Char *);
    BOOL(WINAPI *setAttributes)(const Char *, DWORD);
    HANDLE(WINAPI *createFile)(const Char *, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);   // NT
    DWORD(WINAPI *getAttributes)(const Char *);                                                         // NT
};

// Deeper than any tree a setup makes or the unzip of a deep tree leaves (a
// level of some 660 bytes of stack, 1 MiB reserved); a deeper one is left
// rather than risk the stack.
#define TREE_DEPTH_LIMIT 1024

static bool isDotName(const char *name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }
static bool isDotName(const WCHAR *name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

static bool isPlainFolder(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
}

// Each folder the walk enters, the first one too and on every attempt, is
// held open as itself and must be a plain folder, not a link: the names the
// walk then deletes lie in that folder, however the tree was changed since the
// last attempt. Wine opens a Unix symbolic link's target even so, and shows
// the link only in the attributes of its name, so those are checked as well
// (on Windows they are the held folder's). The 95 family has no links and
// holds nothing: 0.
template <typename Char, typename FindData>
static HANDLE holdFolder(const TreeCalls<Char, FindData> &calls, const Char *path) {
    if (!calls.createFile) return 0;
    HANDLE folder = calls.createFile(path, HOLD_ACCESS, HOLD_SHARING, 0, OPEN_EXISTING, HOLD_FLAGS, 0);
    BY_HANDLE_FILE_INFORMATION information;
    if (folder != INVALID_HANDLE_VALUE &&
        !(GetFileInformationByHandle(folder, &information) && isPlainFolder(information.dwFileAttributes) &&
          isPlainFolder(calls.getAttributes(path)))) {
        CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
    }
    return folder;
}

// path holds the folder's path with room for capacity units; it is extended
// for each entry and cut back, so the walk needs no other buffer. Only "." and
// ".." are skipped: "...", " " or a name of dots and spaces is an entry like
// any other.
template <typename Char, typename FindData>
static bool deleteBelow(const TreeCalls<Char, FindData> &calls, Char *path, uint32_t length, uint32_t capacity,
                        int depth) {
    if (length + 3 >= capacity) return false;
    HANDLE held = holdFolder(calls, path);
    if (held == INVALID_HANDLE_VALUE) return false;
    path[length] = '\\';
    path[length + 1] = '*';
    path[length + 2] = 0;
    FindData found;
    HANDLE search = calls.findFirst(path, &found);
    bool clean = true;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (isDotName(found.cFileName)) continue;
            uint32_t nameLength = 0;
            while (nameLength < MAX_PATH && found.cFileName[nameLength]) ++nameLength;
            if (length + 1 + nameLength >= capacity || nameLength == MAX_PATH) {
                clean = false;
                continue;
            }
            for (uint32_t i = 0; i <= nameLength; ++i) path[length + 1 + i] = found.cFileName[i];
            DWORD attributes = found.dwFileAttributes;
            // A link of either kind is removed as itself: a folder link with
            // RemoveDirectory, which takes the link away and leaves its
            // target, a file link with DeleteFile. Attributes are not touched
            // on a link, since setting them would reach through it.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                if (!((attributes & FILE_ATTRIBUTE_DIRECTORY) ? calls.removeFolder(path) : calls.deleteFile(path)))
                    clean = false;
                continue;
            }
            if (attributes & FILE_ATTRIBUTE_READONLY) calls.setAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (depth >= TREE_DEPTH_LIMIT ||
                    !deleteBelow(calls, path, length + 1 + nameLength, capacity, depth + 1)) {
                    clean = false;
                    continue;
                }
                path[length + 1 + nameLength] = 0;
                if (!calls.removeFolder(path)) clean = false;
            } else if (!calls.deleteFile(path)) {
                clean = false;
            }
        } while (calls.findNext(search, &found));
        FindClose(search);
    }
    if (held) CloseHandle(held);
    path[length] = 0;
    return clean;
}

template <typename Char, typename FindData>
static bool deleteTreeOnce(const TreeCalls<Char, FindData> &calls, Char *path, uint32_t length, uint32_t capacity) {
    bool clean = deleteBelow(calls, path, length, capacity, 0);
    return calls.removeFolder(path) && clean;
}

// Wide paths with the \\?\ prefix reach past MAX_PATH, where a program may
// well have made its files.
#define WIDE_TREE_CAPACITY 32768
#define DELETE_ATTEMPTS 8
#define DELETE_PAUSE_MS 250

bool platformDeleteTree(const char *folder) {
    // The hold taken when the folder was made would keep it from going; each
    // attempt holds it again while it walks inside.
    if (madeFolderHold) CloseHandle(madeFolderHold);
    madeFolderHold = 0;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    TreeCalls<WCHAR, WIN32_FIND_DATAW> wide;
    wide.findFirst = (HANDLE(WINAPI *)(const WCHAR *, WIN32_FIND_DATAW *))(void *)GetProcAddress(kernel, "FindFirstFileW");
    wide.findNext = (BOOL(WINAPI *)(HANDLE, WIN32_FIND_DATAW *))(void *)GetProcAddress(kernel, "FindNextFileW");
    wide.deleteFile = (BOOL(WINAPI *)(const WCHAR *))(void *)GetProcAddress(kernel, "DeleteFileW");
    wide.removeFolder = (BOOL(WINAPI *)(const WCHAR *))(void *)GetProcAddress(kernel, "RemoveDirectoryW");
    wide.setAttributes = (BOOL(WINAPI *)(const WCHAR *, DWORD))(void *)GetProcAddress(kernel, "SetFileAttributesW");
    wide.createFile = (HANDLE(WINAPI *)(const WCHAR *, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE))(
        void *)GetProcAddress(kernel, "CreateFileW");
    wide.getAttributes = (DWORD(WINAPI *)(const WCHAR *))(void *)GetProcAddress(kernel, "GetFileAttributesW");
    bool nt = (int32_t)GetVersion() >= 0;
    bool useWide = nt && wide.findFirst && wide.findNext && wide.deleteFile && wide.removeFolder &&
                   wide.setAttributes && wide.createFile && wide.getAttributes;
    WCHAR *widePath = useWide ? (WCHAR *)platformAlloc(WIDE_TREE_CAPACITY * sizeof(WCHAR)) : 0;
    uint32_t wideLength = 0;
    if (widePath) {
        const char *rest = folder;
        if (folder[0] && folder[1] == ':' && folder[2] == '\\') {
            widePath[0] = widePath[1] = widePath[3] = '\\';
            widePath[2] = '?';
            wideLength = 4;
        }
        int units = MultiByteToWideChar(CP_ACP, 0, rest, -1, widePath + wideLength, MAX_PATH);
        if (units <= 1) {
            platformFree(widePath);
            widePath = 0;
        } else {
            wideLength += (uint32_t)units - 1;
        }
    }
    // The NT family has links, and its walk holds each folder it enters; with
    // no way to do that the folder is left rather than walked without.
    if (nt && !widePath) return false;
    static const TreeCalls<char, WIN32_FIND_DATAA> ansi = {FindFirstFileA, FindNextFileA, DeleteFileA, RemoveDirectoryA,
                                                           SetFileAttributesA, 0, 0};
    char ansiPath[MAX_PATH + 1];
    uint32_t ansiLength = (uint32_t)lstrlenA(folder);
    if (ansiLength >= MAX_PATH) {
        platformFree(widePath);
        return false;
    }
    lstrcpynA(ansiPath, folder, MAX_PATH + 1);

    bool clean = false;
    for (int attempt = 0; attempt < DELETE_ATTEMPTS && !clean; ++attempt) {
        if (attempt) Sleep(DELETE_PAUSE_MS);
        clean = widePath ? deleteTreeOnce(wide, widePath, wideLength, WIDE_TREE_CAPACITY)
                         : deleteTreeOnce(ansi, ansiPath, ansiLength, MAX_PATH + 1);
        if (!platformFindPath(folder, 0, 0)) clean = true;   // gone, whatever the walk said
    }
    platformFree(widePath);
    return clean;
}
