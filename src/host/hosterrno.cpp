// errno values as DOS reports them, the same on every backend. The run-time of one host
// may lack a value another has (Windows's has no ENOMEDIUM or EDQUOT); such a value is
// mapped where it exists.
#include "host/hosterrno.h"

#include <cerrno>

HostStatus StepDefaultStatus(HostOp op) {
  switch (op) {
    case HostOp::Read: return HostError(RtDiskReadError);
    case HostOp::Write:
    case HostOp::Close:
    case HostOp::Sync: return HostError(RtDiskWriteError);  // disk full, size limit, closed pipe
    case HostOp::Seek:
    case HostOp::Stat: return HostError(DosSeekError);
    default: return HostError(DosAccessDenied);  // the name step was refused
  }
}

HostStatus StatusOfErrno(HostOp op, int err) {
  switch (err) {
    case 0: return HostDone;
    case EROFS: return HostCritical(CritWriteProtected);
    case EIO: return HostCritical(op == HostOp::Read ? CritReadFault : CritWriteFault);
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENXIO: return HostCritical(CritNotReady);
    case ENOENT: return HostError(DosFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return HostError(DosPathNotFound);
    case EMFILE:
    case ENFILE: return HostError(DosTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return HostError(DosAccessDenied);
    case EBADF: return HostError(DosInvalidHandle);
    case EXDEV: return HostError(DosNotSameDevice);
    default: return StepDefaultStatus(op);
  }
}

bool IsDiskFullErrno(int err) {
#ifdef EDQUOT
  if (err == EDQUOT) return true;
#endif
  return err == ENOSPC || err == EFBIG;
}
