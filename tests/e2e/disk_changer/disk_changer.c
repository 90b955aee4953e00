/* disk_changer: puts a "disk" into a drive of the Wine session, as the end-to-end
 * tests of spanned sets need it.
 *
 *   disk_changer LETTER UNIX_FOLDER   the drive becomes a removable drive showing
 *                                     that folder, labelled by its .windows-label
 *   disk_changer LETTER               the drive is removed again
 *
 * Wine's mount manager reads a drive's label once, when it learns of the drive,
 * and keeps it; re-pointing the dosdevices symlink alone changes the files but
 * not the label. Defining the drive through the mount manager (as Wine's own
 * configuration tool does) sets the symlink and reads the label afresh.
 * Exit code 0 on success. */
#include <windows.h>
#include <winioctl.h>
#include <stdio.h>
#include <string.h>

/* The mount manager's Wine extension for defining a drive by a Unix path. */
#define MOUNT_MANAGER_TYPE ((ULONG)'m')
#define DEFINE_UNIX_DRIVE CTL_CODE(MOUNT_MANAGER_TYPE, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

struct UnixDrive {
    ULONG size;
    ULONG type;              /* a DRIVE_* value; DRIVE_NO_ROOT_DIR removes the drive */
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDevice;
    WCHAR letter;
    USHORT mountPointOffset; /* from the start of the record; 0 = none */
    USHORT deviceOffset;
    USHORT labelOffset;
};

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || strlen(argv[1]) != 1) {
        fputs("usage: disk_changer LETTER [UNIX_FOLDER]\n", stderr);
        return 2;
    }
    char buffer[sizeof(struct UnixDrive) + 4096];
    struct UnixDrive *drive = (struct UnixDrive *)buffer;
    memset(buffer, 0, sizeof buffer);
    drive->size = sizeof(struct UnixDrive);
    drive->letter = (WCHAR)(unsigned char)argv[1][0];
    drive->type = DRIVE_NO_ROOT_DIR;
    if (argc == 3) {
        size_t length = strlen(argv[2]);
        if (length + 1 > sizeof buffer - sizeof(struct UnixDrive)) {
            fputs("disk_changer: folder path too long\n", stderr);
            return 2;
        }
        memcpy(buffer + sizeof(struct UnixDrive), argv[2], length + 1);
        drive->mountPointOffset = sizeof(struct UnixDrive);
        drive->size += (ULONG)length + 1;
        drive->type = DRIVE_REMOVABLE;
    }
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (manager == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "disk_changer: cannot open the mount manager (%lu)\n", GetLastError());
        return 1;
    }
    DWORD returned = 0;
    BOOL done = DeviceIoControl(manager, DEFINE_UNIX_DRIVE, drive, drive->size, NULL, 0, &returned, NULL);
    DWORD error = GetLastError();
    CloseHandle(manager);
    if (!done) {
        fprintf(stderr, "disk_changer: the mount manager refused (%lu)\n", error);
        return 1;
    }
    return 0;
}
