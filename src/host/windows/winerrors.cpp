// Win32 error codes as DOS reports them (the fault hook's errno values: host/hosterrno.cpp).
#include "host/windows/winsteps.h"

// The step `op` matters only for the device faults and the default: ERROR_CRC is a read fault from
// HostRead but a write fault from any other step, a seek included. ERROR_SUCCESS must stay
// HostDone, since HostTruncate and HostClose pass 0 here when all went well.
HostStatus StatusOfWin32(HostOp op, DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return HostDone;
    case ERROR_WRITE_PROTECT: return HostCritical(CritWriteProtected);
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST: return HostCritical(CritNotReady);
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return HostCritical(op == HostOp::Read ? CritReadFault : CritWriteFault);
    case ERROR_FILE_NOT_FOUND: return HostError(DosFileNotFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME: return HostError(DosPathNotFound);
    case ERROR_TOO_MANY_OPEN_FILES: return HostError(DosTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_BUSY:
    case ERROR_DELETE_PENDING:
    case ERROR_CANNOT_MAKE:
    case ERROR_PRIVILEGE_NOT_HELD: return HostError(DosAccessDenied);
    case ERROR_INVALID_HANDLE: return HostError(DosInvalidHandle);
    case ERROR_INVALID_DRIVE: return HostError(DosInvalidDrive);
    case ERROR_NOT_SAME_DEVICE: return HostError(DosNotSameDevice);
    default: return StepDefaultStatus(op);
  }
}

// HostWrite asks this before StatusOfWin32, whose switch has no case for these four codes. A yes
// becomes HostDone with a short count: of 512 bytes wanted with 200 taken before the disk filled,
// `put` stays 200, so its caller must compare the two.
bool IsDiskFullWin32(DWORD err) {
  return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL || err == ERROR_FILE_TOO_LARGE ||
         err == ERROR_NOT_ENOUGH_QUOTA;
}
