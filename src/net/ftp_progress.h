// A host's view of a transfer while it runs: the FTP transfers of a thread
// report the bytes moved so far to a function the host names. It runs on
// that thread, inside RetrieveFile and SendFile.
#pragma once

#include <cstdint>

#include "platform/api.h"

using FtpProgress = void(VEXOR_CDECL*)(void* context, int64_t bytes);

extern "C" {
// Names the function (null: none) that the calling thread's transfers call
// after every block with the bytes moved so far, and once with 0 as a
// transfer begins.
VEXOR_API void VEXOR_CDECL VFtpSetProgress(FtpProgress progress, void* context);
}

namespace ftp {
// Calls the calling thread's progress function, if it has one.
void ReportProgress(int64_t bytes);
}  // namespace ftp
