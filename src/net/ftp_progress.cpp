#include "net/ftp_progress.h"

namespace {

// One per thread: transfers run on the caller's thread, and so does the
// host's function.
thread_local FtpProgress tProgress = nullptr;
thread_local void* tContext = nullptr;

}  // namespace

extern "C" VEXOR_API void VEXOR_CDECL VFtpSetProgress(FtpProgress progress, void* context) {
  tProgress = progress;
  tContext = context;
}

namespace ftp {

void ReportProgress(int64_t bytes) {
  if (tProgress != nullptr) tProgress(tContext, bytes);
}

}  // namespace ftp
